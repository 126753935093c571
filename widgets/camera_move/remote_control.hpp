#pragma once
// The camera-positions widget's connection to the phone: the presentation
// client, made when the presenter connects, and the commands it has fetched,
// executed once per frame on the main thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "remote/present_client.hpp"
#include "widgets/camera_move/camera_motion.hpp"
#include "widgets/camera_move/remote_commands.hpp"

namespace corvan::k5 {

class RemoteControl {
 public:
  using ClientFactory =
      std::function<std::unique_ptr<pres_client::IPresentClient>(std::string_view user, std::int64_t period_ms)>;
  static constexpr std::int64_t poll_period_ms = 200;

  // Connects to the remote-control service.
  RemoteControl();
  // Connects through `factory` instead (a test's local service).
  explicit RemoteControl(ClientFactory factory) : factory_(std::move(factory)) {}

  bool connected() const { return client_ != nullptr; }
  // Makes the client and sends it the labels of `positions` and of the slow
  // moves once. Stays disconnected when the user name is empty, the service
  // cannot be reached or the labels cannot be sent.
  void connect(std::string_view user, const std::vector<CameraPosition>& positions);
  // Ends the client's polling.
  void disconnect() { client_.reset(); }
  // Every command fetched since the last call, oldest first.
  void execute_commands(IRemoteTarget& target);

 private:
  ClientFactory factory_;
  std::unique_ptr<pres_client::IPresentClient> client_;
};

}  // namespace corvan::k5
