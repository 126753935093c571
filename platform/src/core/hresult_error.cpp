
/*
 * Builds winrt-style exceptions from HRESULTs: codes that have their own exception type are thrown
 * as that type, and any other code as hresult_error carrying the table text from _com_error.
 */
#include "platform/utf.hpp"
#include "platform/win32_error.hpp"
#include "platform/winrt.hpp"

namespace {
// Widens byte by byte, each char becoming one wide character; the table texts are ASCII.
std::wstring widen(const std::string& text) { return std::wstring(text.begin(), text.end()); }
}  // namespace

namespace winrt {

hresult_error::hresult_error(hresult code) : code_(code), message_(widen(_com_error(code).ErrorMessage())) {}

hresult_error::hresult_error(hresult code, std::wstring message) : code_(code), message_(std::move(message)) {}

std::string hresult_error::message_utf8() const {
  std::string out;
  // Each wide character is encoded as its own code point.
  for (wchar_t c : message_) platform::utf::append_utf8(out, static_cast<char32_t>(c));
  return out;
}

void throw_hresult(hresult code) {
  switch (static_cast<std::uint32_t>(code.value)) {
    case 0x80070005u: throw hresult_access_denied();
    case 0x8001010Eu: throw hresult_wrong_thread();
    case 0x80004001u: throw hresult_not_implemented();
    case 0x80070057u: throw hresult_invalid_argument();
    case 0x8000000Bu: throw hresult_out_of_bounds();
    case 0x80004002u: throw hresult_no_interface();
    case 0x80040111u: throw hresult_class_not_available();
    case 0x8000000Cu: throw hresult_changed_state();
    case 0x8000000Eu: throw hresult_illegal_method_call();
    case 0x8000000Du: throw hresult_illegal_state_change();
    case 0x80000018u: throw hresult_illegal_delegate_assignment();
    case 0x800704C7u: throw hresult_canceled();
    default: throw hresult_error(code);
  }
}

// Turns the thread's last Win32 error into an HRESULT; error 5 becomes 0x80070005 and is thrown as
// hresult_access_denied.
void throw_last_error() { throw_hresult(HRESULT_FROM_WIN32(GetLastError())); }

}  // namespace winrt
