#include "backend/scene/failure_latch.hpp"

#include <spdlog/spdlog.h>

#include <exception>

#include "foundation/loggers.hpp"

namespace corvan::backend {

void FailureLatch::report_current(const void* key, std::string_view where) noexcept {
  try {
    std::string text = "unknown exception";
    try {
      throw;
    } catch (const std::exception& e) {
      text = e.what();
    } catch (...) {
    }
    auto it = last.find(key);
    if (it != last.end() && it->second == text) return;
    logger()->error("{} failed: {}", where, text);
    last[key] = std::move(text);
  } catch (...) {
    // Logging itself failed: nothing more can be done here.
  }
}

}  // namespace corvan::backend
