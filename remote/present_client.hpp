#pragma once
// The client that lets a phone drive the presentation: it publishes the label
// lists to the remote-control service, polls it for commands on a task of its
// own and queues them for the main thread.

#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/loggers.hpp"
#include "remote/http_client.hpp"

namespace corvan::pres_client {

struct RemoteCommand {
  std::int32_t index = 0;
  std::string command;

  friend bool operator==(const RemoteCommand&, const RemoteCommand&) = default;
};

class IPresentClient {
 public:
  virtual ~IPresentClient() = default;
  // Publishes the camera-position and slow-motion labels, then starts polling.
  virtual void sync_lists(const std::list<std::string>& cam_positions,
                          const std::list<std::string>& slowmo_positions) = 0;
  virtual void reserved_a() {}
  virtual void reserved_b() {}
  virtual void reserved_c() = 0;
  // Every command queued since the last call, oldest first.
  virtual std::deque<RemoteCommand> take_commands() = 0;
};

// The command a reply to a command poll carries: none for null, {} and [];
// any other reply must be {"index", "command"}, and anything else throws (the
// polling ends with that error).
std::optional<RemoteCommand> parse_reply(const std::string& reply);

// The remote-control service.
inline constexpr std::string_view kServiceHost = "k5-remote.corvan.example";
inline constexpr std::string_view kServicePort = "443";

struct ServiceEndpoint {
  std::string host{kServiceHost};
  std::string port{kServicePort};
  network::client::ClientOptions options;
};

// Connects to the service (throws std::runtime_error "Presentation Client
// Connection Error" when it cannot be reached); polling starts with sync_lists.
std::unique_ptr<IPresentClient> create_present_client(std::string_view user, std::int64_t period_ms,
                                                      const ServiceEndpoint& endpoint = {});

// The "PresClient" logger, made on a colour console on first use.
LoggerPtr logger();
LoggerPtr setup_logger(SinkList sinks);

}  // namespace corvan::pres_client
