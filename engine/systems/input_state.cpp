/*
 * Rolls the input snapshot to a new frame: mouse buttons, position and wheel copy their current
 * values into the previous fields, while key and pad lists drop released entries and clear their
 * change marks.
 */
#include "engine/systems/input_state.hpp"

#include <algorithm>

namespace corvan::engine {

namespace {
// Released entries go; the others stay, in order, no longer marked changed.
template <class Pair>
void roll(std::vector<Pair>& entries) {
  std::erase_if(entries, [](const Pair& entry) { return entry.released; });
  for (auto& entry : entries) entry.changed = false;
}
}  // namespace

void Mouse::update() {
  for (auto& button : buttons) button.previous_pressed = button.pressed;
  previous_position = position;
}

void KeyBoard::update() {
  roll(keys);
  key_flag = false;
}

void MouseWheel::update() {
  previous_offset = offset;
  previous_wheel = wheel;
}

void GamePad::update() { roll(buttons); }

void InputState::update() {
  mouse.update();
  keyboard.update();
  wheel.update();
  for (auto& [id, pad] : game_pads) pad.update();
}

// A function-local static, so it is made on the first call and shared by every caller.
InputState& input_state() {
  static InputState state;
  return state;
}

}  // namespace corvan::engine
