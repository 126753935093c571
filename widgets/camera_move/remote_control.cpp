/*
 * Makes the presentation client through the factory, sends it the camera and slow-motion labels,
 * and later hands each fetched command to the widget. Every failure leaves the client null, which
 * connected() and execute_commands read as disconnected.
 */
#include "widgets/camera_move/remote_control.hpp"

#include <exception>

#include "foundation/log.hpp"

namespace corvan::k5 {

RemoteControl::RemoteControl()
    : factory_([](std::string_view user, std::int64_t period_ms) {
        return pres_client::create_present_client(user, period_ms);
      }) {}

void RemoteControl::connect(std::string_view user, const std::vector<CameraPosition>& positions) {
  if (user.empty()) {
    log_info("No AUthentication User");
    return;
  }
  try {
    client_ = factory_(user, poll_period_ms);
  } catch (const std::exception&) {
    log_error("Error Connecting Pres Client");
    client_.reset();
    return;
  }
  if (!client_) return;
  try {
    client_->sync_lists(camera_labels(positions), slow_motion_remote_labels());
  } catch (const std::exception&) {
    // A client that cannot take the labels is dropped rather than kept half set up.
    client_.reset();
  }
}

void RemoteControl::execute_commands(IRemoteTarget& target) {
  if (!client_) return;
  for (const pres_client::RemoteCommand& command : client_->take_commands()) execute_remote_command(command, target);
}

}  // namespace corvan::k5
