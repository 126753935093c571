/*
 * Tests init_runtime and shutdown_runtime, counting apartments through the testing hook. A
 * repeated start enters COM only once, and a stop with nothing to undo still succeeds. A start
 * refused because the thread already sits in a single-threaded apartment throws, and the stop
 * after it leaves that apartment alone.
 */
#include "foundation/com_runtime.hpp"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>

#include "platform/com.hpp"
#include "platform/testing_core.hpp"

using platform::testing::apartment_depth;

namespace {

// Each case runs on a thread of its own, so it starts outside any apartment,
// and leaves the runtime stopped.
template <class F>
void on_fresh_thread(F&& body) {
  // `body` is captured by reference; the wait and get below keep the call alive until it has run.
  auto done = std::async(std::launch::async, [&] {
    body();
    corvan::hal::shutdown_runtime();
  });
  ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  done.get();
}

TEST(ComRuntime, StartsOnceAndStopsOnce) {
  on_fresh_thread([] {
    EXPECT_TRUE(corvan::hal::init_runtime());
    EXPECT_TRUE(corvan::hal::init_runtime());
    EXPECT_EQ(apartment_depth(), 1) << "a second start initialised COM again";
    EXPECT_TRUE(corvan::hal::shutdown_runtime());
    EXPECT_EQ(apartment_depth(), 0);
    EXPECT_TRUE(corvan::hal::shutdown_runtime());
    EXPECT_EQ(apartment_depth(), 0);
  });
}

TEST(ComRuntime, StopWithoutStartAndRestart) {
  on_fresh_thread([] {
    EXPECT_TRUE(corvan::hal::shutdown_runtime());
    EXPECT_EQ(apartment_depth(), 0);
    corvan::hal::init_runtime();
    corvan::hal::shutdown_runtime();
    EXPECT_TRUE(corvan::hal::init_runtime());
    EXPECT_EQ(apartment_depth(), 1);
  });
}

TEST(ComRuntime, RefusedStartThrowsAndLeavesNothingToStop) {
  on_fresh_thread([] {
    // The thread joins a single-threaded apartment first, so the runtime's start is refused.
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    try {
      corvan::hal::init_runtime();
      FAIL() << "a thread of a single-threaded apartment entered the multithreaded one";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "Com Runtime Init Failed");
    }
    EXPECT_TRUE(corvan::hal::shutdown_runtime());
    // The test's own apartment is still entered; the test undoes it itself below.
    EXPECT_EQ(apartment_depth(), 1) << "stopping undid an apartment it did not enter";
    CoUninitialize();
  });
}

}  // namespace
