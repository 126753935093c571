/*
 * Exercises a DeviceDX11: the API it reports, the objects it makes, its refusal to make swap
 * chains for surfaces that are not Direct3D 11, its startup log, and its per-device worker
 * executor and deferred-context budget. Most tests share the one device from
 * test_device::device(). The budget tests first take all but one unit from that device, so a
 * second deferred context must wait until the first has executed. Async waits with timeouts turn a
 * leaked unit or a blocked call into a failure instead of a hang.
 */
#include "backend/graph/device.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "backend/device/surface_context.hpp"
#include "backend/device/swap_chain.hpp"
#include "backend/graph/deferred_context.hpp"
#include "backend/graph/render_graph.hpp"
#include "backend/graph/render_pass.hpp"
#include "backend/graph/worker_executor.hpp"
#include "device_fixture.hpp"
#include "support/log_capture.hpp"

using namespace corvan::backend;
using namespace std::chrono_literals;

namespace {

TEST(Device, ReportsItsApiAndMakesItsObjects) {
  DeviceDX11& device = test_device::device();
  EXPECT_TRUE(device.is_running());
  EXPECT_EQ(device.api_kind(), 1);
  EXPECT_EQ(device.api_info().version, 11);
  EXPECT_EQ(device.api_info().name, "Direct X");
  EXPECT_FALSE(device.reserved_a());
  EXPECT_FALSE(device.reserved_b());
  EXPECT_TRUE(device.create_immediate_context());
  // Each call makes a new context, so two calls never compare equal.
  EXPECT_NE(device.create_immediate_context(), device.create_immediate_context());
  const auto deferred = device.create_deferred_context();
  ASSERT_TRUE(deferred);
  EXPECT_EQ(deferred->get_state(), 3u);
  EXPECT_TRUE(device.create_render_graph());
  EXPECT_TRUE(device.create_render_pass_system());
}

TEST(Device, SwapChainNeedsADirect3DSurface) {
  corvan::test::LogCapture device_log(corvan::backend::device_logger());
  // A null surface is refused with the same log line as a foreign surface kind.
  EXPECT_FALSE(test_device::device().create_swap_chain(nullptr));
  EXPECT_EQ(device_log.lines(),
            (std::vector<corvan::test::LogLine>{{spdlog::level::err, "device", "Surface Context Not Dx11 Derived"}}));
}

// A surface of another implementation: the device makes no swap chain for it.
class OtherSurface : public ISurfaceContext {
 public:
  void reserved_a() override {}
  void request_close() override {}
  void reserved_b() override {}
  void reserved_c() override {}
  bool is_closed() const override { return false; }
  void add_input_callbacks(const SurfaceInputcallbacks&) override {}
  std::uint32_t add_input_callbacks_id(const SurfaceInputcallbacks&) override { return 0; }
  void remove_input_callbacks(const std::uint32_t&) override {}
  void set_resize_callback(const std::function<void(SurfaceSize)>&) override {}
  void set_close_callback(const std::function<bool()>&) override {}
  SurfaceSize client_size() const override { return {64, 64}; }
  void set_full_screen(bool) override {}
  bool is_full_screen() const override { return false; }
  void set_borderless(bool) override {}
  bool is_borderless() const override { return false; }
  void notify_resize(const SurfaceSize&) override {}
};

TEST(Device, OtherSurfaceKindsGetNoSwapChain) {
  OtherSurface other;
  corvan::test::LogCapture device_log(corvan::backend::device_logger());
  // The check depends on the surface's type: this surface reports a valid 64 x 64 size and is
  // still refused with one error line.
  EXPECT_FALSE(test_device::device().create_swap_chain(&other));
  EXPECT_EQ(device_log.lines(),
            (std::vector<corvan::test::LogLine>{{spdlog::level::err, "device", "Surface Context Not Dx11 Derived"}}));
}

TEST(Device, ConstructionLogsTheBudget) {
  corvan::test::LogCapture device_log(corvan::backend::device_logger());
  // A separate local device is built so that its constructor logs into this capture; the shared
  // device was built before the capture existed.
  const DeviceDX11 device;
  const unsigned threads = std::thread::hardware_concurrency();
  EXPECT_TRUE(device_log.contains("HW Concurrency " + std::to_string(threads), spdlog::level::info));
  // The expected maximum is derived from the same thread count through budget_for.
  EXPECT_TRUE(device_log.contains("Max Def Context " + std::to_string(DeferredBudget::budget_for(threads)),
                                  spdlog::level::info));
}

TEST(Device, TwoDevicesHaveTheirOwnWorkerAndBudget) {
  DeviceDX11& first = test_device::device();
  DeviceDX11 second;
  EXPECT_NE(&first.worker_executor(), &second.worker_executor());
  EXPECT_NE(&first.deferred_budget(), &second.deferred_budget());

  std::promise<std::thread::id> ran_first, ran_second;
  // Each task records the id of the thread it runs on; different ids show that each device has its
  // own worker thread.
  first.worker_executor().post([&] { ran_first.set_value(std::this_thread::get_id()); });
  second.worker_executor().post([&] { ran_second.set_value(std::this_thread::get_id()); });
  auto a = ran_first.get_future();
  auto b = ran_second.get_future();
  ASSERT_EQ(a.wait_for(10s), std::future_status::ready);
  ASSERT_EQ(b.wait_for(10s), std::future_status::ready);
  EXPECT_NE(a.get(), b.get());

  std::vector<DeferredBudget::Unit> all;
  while (second.deferred_budget().available() > 0) all.push_back(second.deferred_budget().take());
  EXPECT_EQ(first.deferred_budget().available(), first.deferred_budget().max_count());
}

// Leaves one unit of the shared device's budget, as on a 2-core machine.
class BudgetOfOne : public ::testing::Test {
 protected:
  void SetUp() override {
    while (budget.available() > 1) held.push_back(budget.take());
    ASSERT_EQ(budget.available(), 1u);
  }

  // Fails (instead of hanging) when no unit comes free in time.
  void expect_unit_free(const char* after) {
    // The record-and-submit runs on another thread because, with no free unit, creating or
    // beginning would block the test thread; the 10 s wait reports a leak instead.
    auto begin = std::async(std::launch::async, [this] {
      const auto context = device.create_deferred_context();
      context->begin();
      context->end();
      context->submit().wait();
    });
    ASSERT_EQ(begin.wait_for(10s), std::future_status::ready) << "a budget unit leaked " << after;
    begin.get();
    // After the submit has completed, the single unit is back.
    EXPECT_EQ(budget.available(), 1u) << after;
  }

  DeviceDX11& device = test_device::device();
  DeferredBudget& budget = device.deferred_budget();
  std::vector<DeferredBudget::Unit> held;
};

TEST_F(BudgetOfOne, SecondContextWaitsForTheFirstsExecution) {
  std::promise<void> release_worker;
  auto gate = release_worker.get_future().share();
  // While the worker blocks on gate, the first context's submitted work cannot run, so its unit
  // stays taken.
  device.worker_executor().post([gate] { gate.wait(); });  // hold the worker until released
  const auto first = device.create_deferred_context();
  first->begin();
  first->end();
  auto done = first->submit();
  // Runs on its own thread because it must block until the first context's unit comes back.
  auto second = std::async(std::launch::async, [this] {
    const auto context = device.create_deferred_context();
    context->begin();
    context->end();
    context->submit().wait();
  });
  EXPECT_EQ(second.wait_for(100ms), std::future_status::timeout) << "the second begin did not wait";
  // Releasing the worker lets the first context execute and return its unit, which unblocks the
  // second.
  release_worker.set_value();
  ASSERT_EQ(done.wait_for(10s), std::future_status::ready);
  ASSERT_EQ(second.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(budget.available(), 1u);
}

TEST_F(BudgetOfOne, AbandonedAndFailedRecordingsGiveTheirUnitBack) {
  {
    const auto abandoned = device.create_deferred_context();
    // The context is dropped after begin, without end or submit.
    abandoned->begin();
  }
  expect_unit_free("after a context dropped before submit");
  {
    const auto ended = device.create_deferred_context();
    ended->begin();
    ended->end();
  }
  expect_unit_free("after a context dropped after end");
  {
    const auto failing = device.create_deferred_context();
    failing->begin();
    // A second begin without end throws; the context is then dropped, and its unit must still be
    // returned.
    EXPECT_ANY_THROW(failing->begin());
  }
  expect_unit_free("after a failed second begin");
  {
    std::promise<void> called;
    const auto context = device.create_deferred_context();
    context->begin();
    context->end();
    // The callback signals completion, and the test waits on it before the context goes out of
    // scope.
    context->submit_with_callback([&called] { called.set_value(); });
    ASSERT_EQ(called.get_future().wait_for(10s), std::future_status::ready);
  }
  expect_unit_free("after a submit with callback");
}

}  // namespace
