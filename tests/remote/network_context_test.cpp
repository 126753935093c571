/*
 * Checks NetworkContext's lifetime. Destruction must return whether or not the context was
 * started, and a started context runs posted work on its own thread while another context ends.
 * Setting up the logger again returns the "CorvanNet" logger already registered.
 */
#include "remote/network_context.hpp"

#include <gtest/gtest.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/null_sink.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <chrono>
#include <future>
#include <thread>

#include "network_test.hpp"

namespace {

using corvan::network::client::NetworkContext;
using namespace std::chrono_literals;

using NetworkContextTest = corvan::testing::NetworkTest;

// Destruction must return once the guard is gone, started or not.
TEST_F(NetworkContextTest, EndsWithOrWithoutStart) {
  for (const bool started : {false, true}) {
    SCOPED_TRACE(started ? "started" : "never started");
    // Running in another task turns a hanging destructor into a timeout instead of a stuck test.
    auto ended = std::async(std::launch::async, [started] {
      NetworkContext context;
      if (started) context.start();
    });
    ASSERT_EQ(ended.wait_for(5s), std::future_status::ready) << "destroying the context did not return";
  }
  // Counted over both passes: each context is created and ends, but only one started.
  EXPECT_EQ(net_log().count_containing("Context initiated", spdlog::level::info), 2u);
  EXPECT_EQ(net_log().count_containing("Context starting", spdlog::level::info), 1u);
  EXPECT_EQ(net_log().count_containing("Context ending", spdlog::level::info), 2u);
}

TEST_F(NetworkContextTest, RunsPostedWorkOnItsTaskWhileAnotherContextEnds) {
  NetworkContext kept;
  kept.start();
  {
    NetworkContext ended;
    ended.start();
  }
  std::promise<std::thread::id> ran;
  boost::asio::post(kept.io_context(), [&ran] { ran.set_value(std::this_thread::get_id()); });
  auto ran_on = ran.get_future();
  ASSERT_EQ(ran_on.wait_for(5s), std::future_status::ready) << "the running context did not run posted work";
  // The work must have run on the context's own thread, not on the test's.
  EXPECT_NE(ran_on.get(), std::this_thread::get_id());
}

TEST_F(NetworkContextTest, LaterSetUpKeepsTheRegisteredLogger) {
  const auto first = corvan::network::client::logger();
  // A second setup with a null sink returns the registered logger instead of replacing it.
  const auto again = corvan::network::client::setup_logger({std::make_shared<spdlog::sinks::null_sink_mt>()});
  EXPECT_EQ(first, again);
  EXPECT_EQ(first->name(), "CorvanNet");
}

}  // namespace
