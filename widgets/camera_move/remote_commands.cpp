/*
 * Turns commands from the phone remote into calls on an IRemoteTarget, builds the label lists the
 * remote shows, and injects arrow-key presses. A "jump_" command selects by number: 0 and 1 press
 * left and right, higher numbers slide to a stored position. A "slow_" command names a button by
 * its label, which is matched against slow_motion_labels.
 */
#include "widgets/camera_move/remote_commands.hpp"

#include <cstdint>
#include <string_view>

#include "foundation/log.hpp"
#include "platform/win32.hpp"

namespace corvan::k5 {

namespace {
constexpr std::string_view jump_prefix = "jump_";
constexpr std::string_view slow_prefix = "slow_";

// The numbers follow camera_labels, "Prev", "Next", then the positions: index 4 slides to position
// 2, while a negative or too large index does nothing.
void execute_jump(std::int32_t index, IRemoteTarget& target) {
  if (index == 0) target.press_arrow(false);
  if (index == 1) target.press_arrow(true);
  // Wide enough that no 32-bit index wraps around into the list.
  const std::int64_t position = static_cast<std::int64_t>(index) - 2;
  if (position >= 0 && static_cast<std::uint64_t>(position) < target.position_count())
    target.slide_to_position(static_cast<std::size_t>(position));
}

// Directions are matched by text, so the order of slow_motion_remote_labels does not matter; an
// unknown label does nothing.
void execute_slow(std::string_view label, IRemoteTarget& target) {
  if (label == "Next") return target.press_arrow(true);
  if (label == "Prev") return target.press_arrow(false);
  for (std::size_t direction = 0; direction < slow_motion_labels.size(); ++direction) {
    if (slow_motion_labels[direction] == label) return target.set_direction(static_cast<int>(direction));
  }
}
}  // namespace

void execute_remote_command(const pres_client::RemoteCommand& command, IRemoteTarget& target) {
  const std::string_view text = command.command;
  if (text.starts_with(jump_prefix)) return execute_jump(command.index, target);
  if (text.starts_with(slow_prefix)) return execute_slow(text.substr(slow_prefix.size()), target);
}

std::list<std::string> camera_labels(const std::vector<CameraPosition>& positions) {
  std::list<std::string> labels = {"Prev", "Next"};
  for (const CameraPosition& position : positions) labels.push_back(position.name);
  return labels;
}

std::list<std::string> slow_motion_remote_labels() {
  return {"Stop",    "Front",  "Back",   "Left",      "Right",          "Up", "Down", "L Front",
          "R Front", "L Back", "R Back", "Clockwise", "Anti-clock wise"};
}

// A key-down and a key-up event are sent together.
void press_arrow_key(bool right) {
  INPUT inputs[2] = {};
  for (INPUT& input : inputs) {
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = right ? VK_RIGHT : VK_LEFT;
  }
  inputs[1].ki.dwFlags = KEYEVENTF_KEYUP;
  const UINT sent = SendInput(2, inputs, sizeof(INPUT));
  if (sent == 1) {
    // The key went down but not up: try the release alone once more.
    if (SendInput(1, &inputs[1], sizeof(INPUT)) == 1) return;
  }
  // Reached when nothing was sent, or when only the key-down went out and the key-up retry failed
  // too.
  if (sent != 2) log_warn("Key Press Not Injected {}", static_cast<std::uint32_t>(GetLastError()));
}

}  // namespace corvan::k5
