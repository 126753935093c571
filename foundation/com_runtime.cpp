#include "foundation/com_runtime.hpp"

#include <memory>
#include <stdexcept>

#include "platform/com.hpp"

namespace corvan::hal {

namespace {
// Its life is the apartment's: made by entering, destroyed by leaving.
struct ApartmentToken {
  ApartmentToken() {
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) throw std::runtime_error("Com Runtime Init Failed");
  }
  ~ApartmentToken() { CoUninitialize(); }
  ApartmentToken(const ApartmentToken&) = delete;
  ApartmentToken& operator=(const ApartmentToken&) = delete;
};

// Start and stop run on the main thread only, so no lock guards it.
std::unique_ptr<ApartmentToken> token;
}  // namespace

bool init_runtime() {
  if (!token) token = std::make_unique<ApartmentToken>();
  return true;
}

bool shutdown_runtime() {
  token.reset();
  return true;
}

}  // namespace corvan::hal
