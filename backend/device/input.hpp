#pragma once
// The input vocabulary of every window, surface and UI callback.

#include <cstdint>

namespace corvan::input {

// Letters and digits first, in the order of their virtual keys. Consumers
// rely on the numbers: modifier states come from the pairs 41/42, 43/44 and
// 45/46, where the right-hand code also stands for the key as key messages
// report it.
enum class Key_code : std::uint32_t {
  A = 0,
  B,
  C,
  D,
  E,
  F,
  G,
  H,
  I,
  J,
  K,
  L,
  M,
  N,
  O,
  P,
  Q,
  R,
  S,
  T,
  U,
  V,
  W,
  X,
  Y,
  Z,
  Digit0 = 26,
  Digit1,
  Digit2,
  Digit3,
  Digit4,
  Digit5,
  Digit6,
  Digit7,
  Digit8,
  Digit9,
  Up = 36,
  Down = 37,
  Left = 38,
  Right = 39,
  Space = 40,
  LeftShift = 41,
  RightShift = 42,
  LeftControl = 43,
  RightControl = 44,
  LeftAlt = 45,
  RightAlt = 46,
  Enter = 47,
  Backspace = 48,
  Tab = 49,
  Insert = 50,
  Home = 51,
  PageUp = 52,
  Delete = 53,
  End = 54,
  PageDown = 55,
  Escape = 56,
  F1 = 57,
  F2,
  F3,
  F4,
  F5,
  F6,
  F7,
  F8,
  F9,
  F10,
  F11,
  F12,
};

enum class Key_action : std::uint32_t {
  Press = 0,
  Release = 1,
  Repeat = 2,  // the key was already down: auto-repeat
};

// The middle button has no code.
enum class Mouse_Code : std::uint32_t {
  Left = 0,
  Right = 1,
};

}  // namespace corvan::input
