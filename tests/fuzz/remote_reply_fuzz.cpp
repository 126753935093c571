// The remote-control service's reply to a command poll.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "fuzz/fuzz_support.hpp"
#include "remote/present_client.hpp"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  corvan::fuzz::quiet_logs();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    corvan::pres_client::parse_reply(std::string(corvan::fuzz::as_text(data, size)));
  } catch (const std::exception&) {
    // A malformed reply ends the polling with this error, logged.
  }
  return 0;
}
