#pragma once
// The I/O context the HTTP clients are built on, kept running on a task of its
// own, and the "CorvanNet" logger of the network client.

#include <memory>

#include "foundation/loggers.hpp"

namespace boost::asio {
class io_context;
}

namespace corvan::network::client {

// The registered "CorvanNet" logger, set up without sinks when start-up has not.
LoggerPtr logger();
// Returns the registered "CorvanNet" logger unchanged, or creates it on the
// sinks (a colour console when there are none).
LoggerPtr setup_logger(SinkList sinks);

class NetworkContext {
 public:
  NetworkContext();
  // Releases the work guard, then waits for the I/O task to end.
  ~NetworkContext();
  NetworkContext(const NetworkContext&) = delete;
  NetworkContext& operator=(const NetworkContext&) = delete;

  boost::asio::io_context& io_context();
  // Runs the I/O context on a task of its own; called at most once.
  void start();

 private:
  struct Members;
  std::unique_ptr<Members> members_;
};

}  // namespace corvan::network::client
