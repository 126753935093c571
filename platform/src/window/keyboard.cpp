/*
 * Builds keyboard message ids and lParam bits, packs a character from the display into
 * MSG::lPrivate, and sends SendInput keystrokes to the current display's inject_key.
 * TranslateMessage reads a key-down, takes its character from lPrivate or else from the virtual
 * key, and puts WM_CHAR or WM_SYSCHAR at the front of the calling thread's queue.
 */
#include "window/keyboard.hpp"

#include "platform/win32_input.hpp"
#include "window/display_backend.hpp"
#include "window/message_queue.hpp"

namespace platform::window {

namespace {
// This flag means the display supplied the character, so key_private(0) says "no character" rather
// than asking for the fallback.
constexpr DWORD character_known = 0x80000000u;
// 21 bits, enough for every Unicode code point up to 0x10FFFF.
constexpr DWORD character_bits = 0x001FFFFFu;

std::uint32_t character_of_virtual_key(WPARAM virtual_key) {
  // Letters always give lower case; Shift and Caps Lock are not taken into account.
  if (virtual_key >= 'A' && virtual_key <= 'Z') return static_cast<std::uint32_t>(virtual_key - 'A' + 'a');
  if (virtual_key >= '0' && virtual_key <= '9') return static_cast<std::uint32_t>(virtual_key);
  if (virtual_key >= VK_NUMPAD0 && virtual_key <= VK_NUMPAD9)
    return static_cast<std::uint32_t>(virtual_key - VK_NUMPAD0 + '0');
  switch (virtual_key) {
    case VK_SPACE:
      return ' ';
    case VK_RETURN:
      return '\r';
    case VK_BACK:
      return '\b';
    case VK_TAB:
      return '\t';
    case VK_ESCAPE:
      return 0x1B;
    case VK_MULTIPLY:
      return '*';
    case VK_ADD:
      return '+';
    case VK_SUBTRACT:
      return '-';
    case VK_DECIMAL:
      return '.';
    case VK_DIVIDE:
      return '/';
    case VK_OEM_1:
      return ';';
    case VK_OEM_PLUS:
      return '=';
    case VK_OEM_COMMA:
      return ',';
    case VK_OEM_MINUS:
      return '-';
    case VK_OEM_PERIOD:
      return '.';
    case VK_OEM_2:
      return '/';
    case VK_OEM_3:
      return '`';
    case VK_OEM_4:
      return '[';
    case VK_OEM_5:
      return '\\';
    case VK_OEM_6:
      return ']';
    case VK_OEM_7:
      return '\'';
    default:
      return 0;
  }
}
}  // namespace

UINT key_message(const KeyStroke& stroke, bool control_down) {
  const bool system = (stroke.alt_down && !control_down) || stroke.virtual_key == VK_F10;
  if (stroke.key_up) return system ? WM_SYSKEYUP : WM_KEYUP;
  return system ? WM_SYSKEYDOWN : WM_KEYDOWN;
}

LPARAM key_lparam(const KeyStroke& stroke) {
  // For a key-up with scan code 0x1E: 1 | 0x1E0000 | 1<<30 | 1<<31 = 0xC01E0001.
  DWORD bits = 1;  // repeat count
  bits |= (stroke.scan_code & 0xFFu) << 16;
  if (stroke.extended) bits |= 1u << 24;
  if (stroke.alt_down) bits |= 1u << 29;
  if (stroke.was_down || stroke.key_up) bits |= 1u << 30;
  if (stroke.key_up) bits |= 1u << 31;
  return static_cast<LPARAM>(bits);
}

DWORD key_private(std::uint32_t character) { return character_known | (character & character_bits); }

}  // namespace platform::window

using namespace platform::window;

BOOL TranslateMessage(const MSG* message) {
  if (message == nullptr || (message->message != WM_KEYDOWN && message->message != WM_SYSKEYDOWN)) return FALSE;
  const std::uint32_t character = (message->lPrivate & character_known) ? (message->lPrivate & character_bits)
                                                                        : character_of_virtual_key(message->wParam);
  // This covers both a known character of 0 and an unmapped virtual key.
  if (character == 0) return FALSE;
  const bool alt_down = (static_cast<DWORD>(message->lParam) & (1u << 29)) != 0;
  MSG typed{};
  typed.hwnd = message->hwnd;
  // A system key-down without Alt, such as F10, gives WM_CHAR.
  typed.message = message->message == WM_SYSKEYDOWN && alt_down ? WM_SYSCHAR : WM_CHAR;
  typed.wParam = character;
  typed.lParam = message->lParam;
  typed.time = message->time;
  typed.pt = message->pt;
  // Goes to the calling thread's queue, ahead of everything else, so the next take returns the
  // character right after its key-down.
  current_queue()->post_next(typed);
  return TRUE;
}

UINT SendInput(UINT count, LPINPUT inputs, int size) {
  if (inputs == nullptr || size != static_cast<int>(sizeof(INPUT))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  UINT injected = 0;
  // Stops at the first input it cannot handle. Inputs before it stay injected, and the count
  // returned says how many went through.
  for (; injected < count; ++injected) {
    const INPUT& input = inputs[injected];
    if (input.type != INPUT_KEYBOARD || (input.ki.dwFlags & (KEYEVENTF_UNICODE | KEYEVENTF_SCANCODE))) {
      SetLastError(ERROR_NOT_SUPPORTED);
      break;
    }
    if (!display().inject_key(input.ki.wVk, (input.ki.dwFlags & KEYEVENTF_KEYUP) != 0)) {
      SetLastError(ERROR_NOT_SUPPORTED);
      break;
    }
  }
  return injected;
}
