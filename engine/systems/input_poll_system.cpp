/*
 * Sets the engine clock to steady time; init creates the input snapshot, update rolls it to a new
 * frame.
 */
#include "engine/scene/engine_clock.hpp"
#include "engine/systems/frame_systems.hpp"
#include "engine/systems/input_state.hpp"

namespace corvan::engine {

void InputPollSystem::init() {
  engine_clock_set(steady_now_ms());
  input_state();
}

void InputPollSystem::update() {
  engine_clock_set(steady_now_ms());
  input_state().update();
}

}  // namespace corvan::engine
