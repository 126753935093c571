#pragma once
// The engine's input snapshot, rolled once per frame by the input-poll system.

#include <cstdint>
#include <glm/vec2.hpp>
#include <map>
#include <vector>

namespace corvan::engine {

struct Mouse {
  struct Button {
    bool previous_pressed = false;
    bool pressed = false;
  };
  Button buttons[2];
  glm::vec2 position{0.0f};
  glm::vec2 previous_position{0.0f};

  void update();
};

struct KeyBoard {
  struct key_pair {
    std::int32_t key = 0;
    bool changed = false;
    bool released = false;
  };
  bool active = false;
  bool key_flag = false;  // set for a frame in which a key changed
  std::vector<key_pair> keys;

  void update();
};

struct MouseWheel {
  glm::vec2 offset{0.0f};
  glm::vec2 previous_offset{0.0f};
  bool wheel = false;
  bool previous_wheel = false;

  void update();
};

struct GamePad {
  struct button_pair {
    std::int32_t button = 0;
    bool changed = false;
    bool released = false;
  };
  std::vector<button_pair> buttons;

  void update();
};

struct InputState {
  Mouse mouse;
  KeyBoard keyboard;
  MouseWheel wheel;
  std::map<std::int32_t, GamePad> game_pads;

  // Rolls mouse, keyboard, wheel and every pad (in id order) to a new frame.
  void update();
};

// The one snapshot, made on first use.
InputState& input_state();

}  // namespace corvan::engine
