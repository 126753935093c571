#pragma once
// Keyboard messages: their lParam, the character a key produces, and the
// hand-over of that character from the display to TranslateMessage.

#include <cstdint>

#include "platform/win32_window.hpp"

namespace platform::window {

struct KeyStroke {
  WORD virtual_key = 0;
  unsigned scan_code = 0;
  bool extended = false;  // right-hand Ctrl/Alt, the navigation block, keypad Enter and divide
  bool alt_down = false;  // Alt is held: a system key
  bool was_down = false;  // auto-repeat on a key-down; always true on a key-up
  bool key_up = false;
};

// WM_KEYDOWN/UP or WM_SYSKEYDOWN/UP, as the system picks it: system keys are
// those pressed with Alt (and without Ctrl), and F10.
UINT key_message(const KeyStroke& stroke, bool control_down);
LPARAM key_lparam(const KeyStroke& stroke);

// MSG::lPrivate of a key-down from the display: the character its key
// produced (0: none). Without it, TranslateMessage falls back to the
// character the virtual key gives on a plain US keyboard.
DWORD key_private(std::uint32_t character);

}  // namespace platform::window
