#pragma once
// The back end's own failure kinds and the check of Direct3D result codes.

#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/win32_types.hpp"

namespace corvan::backend {

namespace excpt {
// An argument, configuration or call that the back end cannot use.
class InvalidConfigError : public std::runtime_error {
 public:
  explicit InvalidConfigError(const char* message) : std::runtime_error(message) {}
};
// A Direct3D or DXGI object that cannot be created or obtained.
class ResourceAllocationError : public std::runtime_error {
 public:
  explicit ResourceAllocationError(const char* message) : std::runtime_error(message) {}
};
// A staging resource that cannot be mapped for CPU access.
class MemoryAccessError : public std::runtime_error {
 public:
  explicit MemoryAccessError(const char* message) : std::runtime_error(message) {}
};
}  // namespace excpt

// The system's text for a result code, or the fallback texts "IDispatch error #%d"
// and "Unknown error 0x%0lX" for codes without one.
std::string hr_text(HRESULT code);

// Success codes return at once. A failure is logged on the "device" logger
// (with the removal reason of the process-wide device when it was removed) and
// thrown through winrt::throw_hresult.
void check_hr(HRESULT code);
// As check_hr, logging `message` first on the "device" logger and writing a stack trace to standard
// output (and the "device" log) when the device was removed.
void check_hr_with_trace(HRESULT code, std::string_view message);

// Logs `message` at error level on the "backend" logger.
void log_backend_error(std::string_view message);
// Logs `message` at error level on the "device" logger.
void log_error(const char* message);

// Logs `message` on the "backend" logger and throws it as `Error`.
template <class Error>
[[noreturn]] void fail(const char* message) {
  log_backend_error(message);
  throw Error(message);
}
template <class Error>
[[noreturn]] void fail(const std::string& message) {
  log_backend_error(message);
  throw Error(message.c_str());
}

}  // namespace corvan::backend
