/*
 * Turns HRESULT results into log lines and exceptions. The check functions return at once on
 * success codes. On failure they log the code's text and, for DXGI_ERROR_DEVICE_REMOVED, the
 * device's removal reason, then throw std::bad_alloc for E_OUTOFMEMORY or a winrt hresult error
 * for anything else. hr_text supplies readable text for every code it is given.
 */
#include "backend/device/errors.hpp"

#include <spdlog/logger.h>

#include <boost/stacktrace.hpp>
#include <cstdio>
#include <iostream>
#include <new>

#include "backend/device/adapter.hpp"
#include "foundation/loggers.hpp"
#include "platform/d3d11.hpp"
#include "platform/win32_error.hpp"
#include "platform/winrt.hpp"

namespace corvan::backend {

namespace {

void log_removal_reason() {
  // The reason comes from the process-wide device record. Nothing is logged when no device is
  // recorded or when the device reports S_OK.
  const winrt::com_ptr<ID3D11Device> device = global_device_ref();
  if (!device) return;
  const HRESULT reason = device->GetDeviceRemovedReason();
  if (reason != S_OK) device_logger()->error("Device Removed Reason {}", hr_text(reason));
}

void log_failure(HRESULT code) {
  device_logger()->error("HR Error {}", hr_text(code));
  if (code == DXGI_ERROR_DEVICE_REMOVED) log_removal_reason();
}

[[noreturn]] void throw_code(HRESULT code) {
  // Mapping out-of-memory to std::bad_alloc lets ordinary allocation handlers catch it alongside
  // other allocation failures.
  if (code == E_OUTOFMEMORY) throw std::bad_alloc();
  winrt::throw_hresult(code);
}

}  // namespace

std::string hr_text(HRESULT code) {
  char* buffer = nullptr;
  // With ALLOCATE_BUFFER, FormatMessageA allocates `buffer` itself. The text is copied into a
  // std::string before LocalFree releases it.
  const DWORD length =
      FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, static_cast<DWORD>(code), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                     reinterpret_cast<LPSTR>(&buffer), 0, nullptr);
  if (length > 0 && buffer != nullptr) {
    std::string text(buffer, length);
    LocalFree(buffer);
    // Strips one trailing line break, either "\r\n" or a lone "\n", so a message ending in
    // "text\r\n" becomes "text" and fits on one log line.
    if (text.size() > 1 && text.back() == '\n') {
      text.pop_back();
      if (!text.empty() && text.back() == '\r') text.pop_back();
    }
    return text;
  }
  if (buffer != nullptr) LocalFree(buffer);
  char fallback[32];
  const auto value = static_cast<std::uint32_t>(code);
  // Codes without system text get a fallback. For example, 0x80040205 falls in the range and
  // becomes "IDispatch error #5"; any other code is printed in hex.
  if (value >= 0x80040201u && value <= 0x8004FFFFu) {
    std::snprintf(fallback, sizeof fallback, "IDispatch error #%d", static_cast<int>(value - 0x80040200u));
  } else {
    std::snprintf(fallback, sizeof fallback, "Unknown error 0x%0lX", static_cast<unsigned long>(value));
  }
  return fallback;
}

void check_hr(HRESULT code) {
  // Any non-negative HRESULT is success, so S_FALSE passes as well as S_OK.
  if (code >= 0) return;
  log_failure(code);
  throw_code(code);
}

void check_hr_with_trace(HRESULT code, std::string_view message) {
  if (code >= 0) return;
  device_logger()->error(spdlog::string_view_t(message.data(), message.size()));
  log_failure(code);
  // The stack trace is taken only for a removed device. It is written both to standard output and
  // to the device log.
  if (code == DXGI_ERROR_DEVICE_REMOVED) {
    const boost::stacktrace::stacktrace trace;
    const std::string text = trace.empty() ? std::string() : boost::stacktrace::to_string(trace);
    std::cout << text << std::endl;
    device_logger()->error("{}", text);
  }
  throw_code(code);
}

void log_backend_error(std::string_view message) {
  logger()->error(spdlog::string_view_t(message.data(), message.size()));
}

void log_error(const char* message) { device_logger()->error(message); }

}  // namespace corvan::backend
