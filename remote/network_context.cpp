/*
 * Owns the io_context that the HTTP clients share and runs it on a std::async task. A work guard
 * keeps run() from returning while the context has no work, so the task lasts until the destructor
 * releases the guard.
 */
#include "remote/network_context.hpp"

#include <spdlog/logger.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <future>

namespace corvan::network::client {

namespace {
constexpr const char* kLoggerName = "CorvanNet";
}

LoggerPtr logger() { return logging::get_or_setup(kLoggerName, true); }

LoggerPtr setup_logger(SinkList sinks) { return logging::setup_named(kLoggerName, sinks, true); }

// Declared in this order: the guard refers to the context, the task runs it.
struct NetworkContext::Members {
  boost::asio::io_context context;
  std::future<void> io_task;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_guard{context.get_executor()};
};

NetworkContext::NetworkContext() : members_(std::make_unique<Members>()) { logger()->info("Context initiated"); }

NetworkContext::~NetworkContext() {
  // After the release, run() returns once pending work ends. The std::async future then blocks in
  // its destructor until it has.
  members_->work_guard.reset();
  logger()->info("Context ending");
}

boost::asio::io_context& NetworkContext::io_context() { return members_->context; }

void NetworkContext::start() {
  logger()->info("Context starting");
  members_->io_task = std::async(std::launch::async, [this] { members_->context.run(); });
}

}  // namespace corvan::network::client
