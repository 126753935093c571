#pragma once
// What a command from the phone does to the camera-positions widget: "jump_"
// commands press an arrow key (index 0 and 1) or slide to a stored position
// (index 2 and up), "slow_" commands set the slow-motion direction or press
// an arrow key ("Prev", "Next").

#include <cstddef>
#include <list>
#include <string>
#include <vector>

#include "remote/present_client.hpp"
#include "widgets/camera_move/camera_motion.hpp"

namespace corvan::k5 {

// The widget's side of a command.
class IRemoteTarget {
 public:
  virtual ~IRemoteTarget() = default;
  virtual void press_arrow(bool right) = 0;
  virtual std::size_t position_count() const = 0;
  virtual void slide_to_position(std::size_t index) = 0;
  virtual void set_direction(int direction) = 0;
};

void execute_remote_command(const pres_client::RemoteCommand& command, IRemoteTarget& target);

// "Prev", "Next", then every position's name.
std::list<std::string> camera_labels(const std::vector<CameraPosition>& positions);
// "Stop" and the twelve directions, in the order the phone shows them.
std::list<std::string> slow_motion_remote_labels();

// One press of the left or right arrow key for the window with the keyboard
// focus: key down, then key up, so no key is left held.
void press_arrow_key(bool right);

}  // namespace corvan::k5
