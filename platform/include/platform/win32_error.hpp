#pragma once
// System error texts: FormatMessageA and _com_error for the codes the system meets.

#include <string>

#include "platform/win32_types.hpp"

#define FORMAT_MESSAGE_ALLOCATE_BUFFER 0x00000100
#define FORMAT_MESSAGE_IGNORE_INSERTS 0x00000200
#define FORMAT_MESSAGE_FROM_STRING 0x00000400
#define FORMAT_MESSAGE_FROM_HMODULE 0x00000800
#define FORMAT_MESSAGE_FROM_SYSTEM 0x00001000
#define FORMAT_MESSAGE_ARGUMENT_ARRAY 0x00002000
#define LANG_NEUTRAL 0x00
#define SUBLANG_DEFAULT 0x01
#define MAKELANGID(p, s) ((static_cast<WORD>(s) << 10) | static_cast<WORD>(p))

// Writes the text of `message_id` (an HRESULT or Win32 error code) followed by
// CR LF, as the system does. With FORMAT_MESSAGE_ALLOCATE_BUFFER, `buffer` is a
// `char**` that receives a LocalAlloc'd string. Returns the length, 0 for an unknown code.
DWORD FormatMessageA(DWORD flags, LPCVOID source, DWORD message_id, DWORD language_id, LPSTR buffer, DWORD size,
                     void* arguments);
HGLOBAL LocalFree(HGLOBAL memory);

namespace platform {
// The message text of a code without a trailing line end; empty when unknown.
std::string system_message(DWORD code);
}  // namespace platform

class _com_error {
 public:
  explicit _com_error(HRESULT hr) noexcept : hr_(hr) {}
  HRESULT Error() const noexcept { return hr_; }
  // The system's text for the code, or "Unknown error 0x%08X" as the system does.
  const char* ErrorMessage() const;

 private:
  HRESULT hr_;
  mutable std::string text_;
};
