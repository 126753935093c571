/*
 * Maps Win32 error codes and HRESULTs to fixed English texts held in a static table, and builds
 * the message-lookup calls on that table. system_message does the lookup. FormatMessageA copies
 * the text with a trailing CRLF into a caller buffer or a malloc'd block, and LocalFree releases
 * that block. _com_error::ErrorMessage keeps the text in the error object and falls back to a hex
 * form for codes the table lacks.
 */
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/com.hpp"
#include "platform/win32_error.hpp"

namespace {

// One table row: the exact code to match and its NUL-terminated text, which lives for the whole
// run.
struct MessageEntry {
  std::uint32_t code;
  const char* text;
};

// The texts of the codes the system meets, as the system words them.
constexpr std::array kMessages{
    MessageEntry{0x00000000u, "The operation completed successfully."},
    MessageEntry{0x00000001u, "Incorrect function."},
    MessageEntry{2, "The system cannot find the file specified."},
    MessageEntry{3, "The system cannot find the path specified."},
    MessageEntry{5, "Access is denied."},
    MessageEntry{6, "The handle is invalid."},
    MessageEntry{8, "Not enough memory resources are available to process this command."},
    MessageEntry{87, "The parameter is incorrect."},
    MessageEntry{122, "The data area passed to a system call is too small."},
    MessageEntry{126, "The specified module could not be found."},
    MessageEntry{127, "The specified procedure could not be found."},
    MessageEntry{193, "%1 is not a valid Win32 application."},
    MessageEntry{1400, "Invalid window handle."},
    MessageEntry{1410, "Class already exists."},
    MessageEntry{1411, "Class does not exist."},
    MessageEntry{1418, "Thread does not have a clipboard open."},
    MessageEntry{1113, "No mapping for the Unicode character exists in the target multi-byte code page."},
    MessageEntry{0x80004001u, "Not implemented"},
    MessageEntry{0x80004002u, "No such interface supported"},
    MessageEntry{0x80004003u, "Invalid pointer"},
    MessageEntry{0x80004004u, "Operation aborted"},
    MessageEntry{0x80004005u, "Unspecified error"},
    MessageEntry{0x8000FFFFu, "Catastrophic failure"},
    MessageEntry{0x8000000Bu, "The operation attempted to access data outside the valid range"},
    MessageEntry{0x8000000Eu, "A method was called at an unexpected time."},
    MessageEntry{0x80010106u, "Cannot change thread mode after it is set."},
    MessageEntry{0x800401F0u, "CoInitialize has not been called."},
    MessageEntry{0x800401D0u, "OpenClipboard Failed"},
    MessageEntry{0x80070002u, "The system cannot find the file specified."},
    MessageEntry{0x80070003u, "The system cannot find the path specified."},
    MessageEntry{0x80070005u, "Access is denied."},
    MessageEntry{0x80070006u, "The handle is invalid."},
    MessageEntry{0x8007000Eu, "Not enough memory resources are available to complete this operation."},
    MessageEntry{0x80070057u, "The parameter is incorrect."},
    MessageEntry{0x887A0001u, "The application made a call that is invalid. Either the parameters of the call or the state of some object was incorrect."},
    MessageEntry{0x887A0002u, "The object was not found. If calling IDXGIFactory::EnumAdaptes, there is no adapter with the specified ordinal."},
    MessageEntry{0x887A0003u, "The caller did not supply a sufficiently large buffer."},
    MessageEntry{0x887A0004u, "The specified device interface or feature level is not supported on this system."},
    MessageEntry{0x887A0005u, "The GPU device instance has been suspended. Use GetDeviceRemovedReason to determine the appropriate action."},
    MessageEntry{0x887A0006u, "The GPU will not respond to more commands, most likely because of an invalid command passed by the calling application."},
    MessageEntry{0x887A0007u, "The GPU will not respond to more commands, most likely because some other application submitted invalid commands."},
    MessageEntry{0x887A000Au, "The GPU was busy at the moment when the call was made, and the call was neither executed nor scheduled."},
    MessageEntry{0x887A0020u, "An internal issue prevented the driver from carrying out the specified operation."},
    MessageEntry{0x887A0022u, "The requested functionality is not supported by the device or the driver."},
    MessageEntry{0x887C0001u, "There are too many unique instances of a particular type of state object."},
    MessageEntry{0x887C0002u, "The file was not found."},
};

}  // namespace

namespace platform {
// Scans the table in order and returns the text of the first row whose code equals `code`, so row
// order does not matter; a code absent from the table yields an empty string. A Win32 code and its
// HRESULT form (5 and 0x80070005) each match only their own row. Texts come back exactly as
// stored, inserts such as %1 included.
std::string system_message(DWORD code) {
  for (const auto& entry : kMessages)
    if (entry.code == code) return entry.text;
  return {};
}
}  // namespace platform

// Answers only system-message requests. Without FORMAT_MESSAGE_FROM_SYSTEM, or with a null buffer,
// it fails with ERROR_INVALID_PARAMETER; a code absent from the table fails with 317. The returned
// count excludes the terminating zero.
DWORD FormatMessageA(DWORD flags, LPCVOID, DWORD message_id, DWORD, LPSTR buffer, DWORD size, void*) {
  if (!(flags & FORMAT_MESSAGE_FROM_SYSTEM) || buffer == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const std::string text = platform::system_message(message_id);
  if (text.empty()) {
    SetLastError(317);  // ERROR_MR_MID_NOT_FOUND
    return 0;
  }
  // The text ends in CRLF as system messages do: for code 5 the line is "Access is denied." plus
  // CRLF, 19 characters, and it needs 20 bytes with its terminator.
  const std::string line = text + "\r\n";
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER, `buffer` is really the address of a char pointer, which
  // receives a malloc'd copy to be released with LocalFree.
  if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
    auto* copy = static_cast<char*>(std::malloc(line.size() + 1));
    if (copy == nullptr) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return 0;
    }
    std::memcpy(copy, line.c_str(), line.size() + 1);
    *reinterpret_cast<char**>(buffer) = copy;
    return static_cast<DWORD>(line.size());
  }
  // A caller buffer must hold the line and its zero; if it is too short, nothing is written and 0
  // is returned.
  if (size < line.size() + 1) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(buffer, line.c_str(), line.size() + 1);
  return static_cast<DWORD>(line.size());
}

// Releases the FormatMessageA copy with std::free, the partner of its malloc; a null argument does
// nothing, and null is always returned as the success value.
HGLOBAL LocalFree(HGLOBAL memory) {
  std::free(memory);
  return nullptr;
}

// Resolves the text on the first call and keeps it in text_, so later calls return the same
// pointer, which stays valid while this object lives. A code not in the table becomes, say,
// "Unknown error 0x887A0099"; 40 bytes is ample, because that text is at most 24 characters plus
// the zero.
const char* _com_error::ErrorMessage() const {
  if (text_.empty()) {
    text_ = platform::system_message(static_cast<DWORD>(hr_));
    if (text_.empty()) {
      char unknown[40];
      std::snprintf(unknown, sizeof unknown, "Unknown error 0x%08X", static_cast<unsigned>(hr_));
      text_ = unknown;
    }
  }
  return text_.c_str();
}
