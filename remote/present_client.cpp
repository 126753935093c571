/*
 * Connects a user to the remote-control service, publishes label lists and polls the service for
 * commands. The constructor builds the HTTPS client on ClientCore's network context and then
 * starts that context. sync_lists posts the lists and starts the polling task if none is running.
 * That task posts a poll every period and queues any command parsed from the reply, and
 * take_commands hands the queue over. One mutex serialises every exchange on the shared client;
 * another guards only the queue.
 */
#include "remote/present_client.hpp"

#include <spdlog/logger.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <future>
#include <limits>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "foundation/json_file.hpp"
#include "foundation/quoted.hpp"
#include "remote/network_context.hpp"

namespace corvan::pres_client {

namespace {
constexpr const char* kLoggerName = "PresClient";
constexpr std::string_view kRefreshListTarget = "/k5/refresh_list";
constexpr std::string_view kPopCommandTarget = "/k5/pop_current_control";
}  // namespace

LoggerPtr logger() { return logging::get_or_setup(kLoggerName, true); }

LoggerPtr setup_logger(SinkList sinks) { return logging::setup_named(kLoggerName, sinks, true); }

namespace impl {

namespace {

// A number is truncated toward zero and a boolean counts as 0 or 1; a value
// that does not fit a 32-bit index makes the reply malformed.
std::int32_t to_index(const nlohmann::json& value) {
  using Limits = std::numeric_limits<std::int32_t>;
  // For example, true gives 1, 7 gives 7, 3.9 gives 3 and -2.7 gives -2. 3000000000 or NaN throws
  // out_of_range. Null, a string or an object throws invalid_argument.
  if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number <= static_cast<std::uint64_t>(Limits::max())) return static_cast<std::int32_t>(number);
  } else if (value.is_number_integer()) {
    const auto number = value.get<std::int64_t>();
    if (number >= Limits::min() && number <= Limits::max()) return static_cast<std::int32_t>(number);
  } else if (value.is_number_float()) {
    const double number = std::trunc(value.get<double>());
    if (std::isfinite(number) && number >= Limits::min() && number <= Limits::max()) {
      return static_cast<std::int32_t>(number);
    }
  } else {
    throw std::invalid_argument("Remote Command Index Is Not A Number");
  }
  // Reached only by numbers that failed their range check; every other kind has returned or thrown
  // above.
  throw std::out_of_range("Remote Command Index Out Of Range");
}

}  // namespace

}  // namespace impl

// Null, {} and [] carry no command; anything else must be one.
std::optional<RemoteCommand> parse_reply(const std::string& reply) {
  const auto parsed = utils::parse_json(reply, "The reply", utils::JsonTail::refused);
  if (parsed.empty()) return std::nullopt;
  return RemoteCommand{impl::to_index(parsed.at("index")), parsed.at("command").get<std::string>()};
}

namespace impl {

struct ClientCore {
  // Members initialise in declaration order, so context, host and port exist before client is
  // built from them. client is destroyed before context.
  ClientCore(std::string_view user_name, const ServiceEndpoint& endpoint)
      : user(user_name),
        host(endpoint.host),
        port(endpoint.port),
        client(network::client::create_client(context.io_context(), host, port, true, network::client::kHttpVersion11,
                                              endpoint.options)) {}

  void push(RemoteCommand command) {
    std::lock_guard lock(commands_mutex);
    commands.push_back(std::move(command));
  }

  std::deque<RemoteCommand> take() {
    std::deque<RemoteCommand> taken;
    std::lock_guard lock(commands_mutex);
    // Swapping under the lock hands over every queued command and empties the queue in one step,
    // so no command is taken twice or lost.
    taken.swap(commands);
    return taken;
  }

  const std::string user;
  const std::string host;
  const std::string port;
  // Guarded apart from the exchanges, so taking never waits for a request.
  std::mutex commands_mutex;
  std::deque<RemoteCommand> commands;
  network::client::NetworkContext context;
  std::unique_ptr<network::client::IHttpClient> client;
};

class PresentClient final : public IPresentClient {
 public:
  PresentClient(std::string_view user, std::int64_t period_ms, const ServiceEndpoint& endpoint)
      : core_(user, endpoint), period_ms_(period_ms) {
    // create_client returns null when either connection cycle failed. The context starts only once
    // a client exists.
    if (!core_.client) {
      logger()->error("Presentation Client Cannot connect to {} {}", core_.host, core_.port);
      throw std::runtime_error("Presentation Client Connection Error");
    }
    core_.context.start();
    logger()->info("Presentation Client Created Successfully");
  }

  ~PresentClient() override {
    {
      // running_ is cleared under wake_mutex_ so the poll task cannot check its predicate, miss
      // the change and then sleep through the notification.
      std::lock_guard lock(wake_mutex_);
      running_ = false;
    }
    wake_.notify_all();
    if (poll_task_.valid()) poll_task_.wait();
  }

  void sync_lists(const std::list<std::string>& cam_positions,
                  const std::list<std::string>& slowmo_positions) override {
    // Keeps this post from overlapping a poll, since both go through one connection object holding
    // a single stream.
    std::lock_guard lock(mutex_);
    const nlohmann::json body = {
        {"cam_positions", cam_positions}, {"slowmo_positions", slowmo_positions}, {"username", core_.user}};
    const std::string reply = core_.client->post(kRefreshListTarget, body);
    logger()->info("Sync with remote: {}", utils::quoted_excerpt(reply));
    // A poll task that is still running goes on; one that ended is replaced.
    if (!poll_task_.valid() || poll_task_.wait_for(std::chrono::seconds(0)) == std::future_status::ready) init();
  }

  void reserved_c() override {}

  std::deque<RemoteCommand> take_commands() override { return core_.take(); }

 private:
  void init() {
    running_ = true;
    // The task uses core_ and period_ms_ through this. The destructor waits for the task before
    // they go.
    poll_task_ = std::async(std::launch::async, [this] { poll_loop(); });
    logger()->info("Lauching Async Mobile Connect");
  }

  void poll_loop() noexcept {
    try {
      // The period runs from the start of each poll. With 1000 ms and a 300 ms poll, the wait
      // lasts 700 ms; a poll longer than the period is followed at once by the next.
      auto start = std::chrono::steady_clock::now();
      while (running_) {
        {
          std::lock_guard lock(mutex_);
          // mutex_ is released before the wait, so sync_lists can post while the task sleeps.
          poll_once();
        }
        std::unique_lock wait_lock(wake_mutex_);
        wake_.wait_until(wait_lock, start + std::chrono::milliseconds(period_ms_), [this] { return !running_; });
        start = std::chrono::steady_clock::now();
      }
    } catch (const std::exception& error) {
      logger()->error("Remote Polling Ended: {}", error.what());
    } catch (...) {
      logger()->error("Remote Polling Ended: {}", "unknown error");
    }
  }

  void poll_once() {
    const std::string reply = core_.client->post(kPopCommandTarget, nlohmann::json{{"username", core_.user}});
    if (auto command = parse_reply(reply)) core_.push(std::move(*command));
  }

  ClientCore core_;
  const std::int64_t period_ms_;
  std::mutex mutex_;
  std::future<void> poll_task_;
  std::atomic<bool> running_{true};
  // Lets destruction end the wait between polls at once.
  std::mutex wake_mutex_;
  std::condition_variable wake_;
};

}  // namespace impl

std::unique_ptr<IPresentClient> create_present_client(std::string_view user, std::int64_t period_ms,
                                                      const ServiceEndpoint& endpoint) {
  return std::make_unique<impl::PresentClient>(user, period_ms, endpoint);
}

}  // namespace corvan::pres_client
