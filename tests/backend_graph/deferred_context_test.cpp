// The deferred context's calling order, its budget units and its worker jobs.
#include "backend/graph/deferred_context.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "backend/device/errors.hpp"
#include "gpu_fixture.hpp"

namespace corvan::backend::testing {
namespace {

using Step = std::function<void(IDeviceContext<1>&)>;

// Each step wraps one context call, so a case can list the calls to make before the refused one
// and name the refused call itself.
const Step kBegin = [](IDeviceContext<1>& c) { c.begin(); };
const Step kEnd = [](IDeviceContext<1>& c) { c.end(); };
const Step kSubmit = [](IDeviceContext<1>& c) { c.submit(); };
const Step kCallback = [](IDeviceContext<1>& c) { c.submit_with_callback([] {}); };

// The calls in `before` must all succeed; `refused` must throw, and the exception's what() must
// equal `message` exactly.
struct OrderCase {
  const char* name;
  std::vector<Step> before;
  Step refused;
  const char* message;
  bool flow_error;  // InvalidFlowError rather than InvalidConfigError
};

// Every case name is also the test's name, so each must be unique and usable as a gtest name.
const std::vector<OrderCase> kOrderCases = {
    {"begin_twice", {kBegin}, kBegin, "Def Context Begin Already Called", false},
    {"end_without_begin", {}, kEnd, "Def Context End Check 2", false},
    {"end_twice", {kBegin, kEnd}, kEnd, "Def Context End Check", false},
    {"submit_without_begin", {}, kSubmit, "Def Context Submit Check 2", false},
    {"submit_twice", {kBegin, kEnd, kSubmit}, kSubmit, "Def Context Submit Check 1", false},
    {"callback_after_submit", {kBegin, kEnd, kSubmit}, kCallback, "Def Context Submit Callback Check 1", false},
    {"callback_without_begin", {}, kCallback, "Def Context Submit Callback Check 2", false},
    {"submit_without_end", {kBegin}, kSubmit, "Def Context Submit before End", true},
    {"callback_without_end", {kBegin}, kCallback, "Def Context Submit before End", true},
};

class DeferredOrder : public GpuTest, public ::testing::WithParamInterface<OrderCase> {};

// A refused call of either exception type is caught; `flow_error` then says which of the two it
// had to be. Any other exception type escapes the catches and gtest reports it as an error.
TEST_P(DeferredOrder, OutOfOrderCallsAreRefused) {
  const OrderCase& c = GetParam();
  auto context = device.create_deferred_context();
  for (const Step& step : c.before) step(*context);
  try {
    c.refused(*context);
    // Reached only when the refused call returned normally.
    FAIL() << "not refused";
  } catch (const excpt::InvalidFlowError& e) {
    EXPECT_TRUE(c.flow_error);
    EXPECT_STREQ(e.what(), c.message);
  } catch (const excpt::InvalidConfigError& e) {
    EXPECT_FALSE(c.flow_error);
    EXPECT_STREQ(e.what(), c.message);
  }
}

INSTANTIATE_TEST_SUITE_P(Calls, DeferredOrder, ::testing::ValuesIn(kOrderCases),
                         [](const auto& info) { return std::string(info.param.name); });

class DeferredContext : public GpuTest {
 protected:
  // Takes all but one unit, so the test runs with a budget of one.
  std::vector<DeferredBudget::Unit> leave_one_unit() {
    // Callers keep the result in a local for the whole test so the taken units stay out of the
    // budget. If one unit or none is available, nothing is taken.
    std::vector<DeferredBudget::Unit> held;
    DeferredBudget& budget = device.deferred_budget();
    while (budget.available() > 1) held.push_back(budget.take());
    return held;
  }
};

TEST_F(DeferredContext, StateFollowsTheCalls) {
  auto first = device.create_deferred_context();
  // The asserted state values are 3 before begin, 0 while recording, 2 after end and 1 after
  // submit.
  EXPECT_EQ(first->get_state(), 3u);
  first->begin();
  EXPECT_EQ(first->get_state(), 0u);
  first->end();
  EXPECT_EQ(first->get_state(), 2u);
  auto done = first->submit();
  EXPECT_EQ(first->get_state(), 1u);
  get_or_fail(done, "an empty recording");

  auto second = device.create_deferred_context();
  second->begin();
  second->end();
  std::promise<void> called;
  auto callback_done = called.get_future();
  second->submit_with_callback([&called] { called.set_value(); });
  // Unlike plain submit, submit_with_callback leaves the state at 2, the value it had after end.
  EXPECT_EQ(second->get_state(), 2u);
  get_or_fail(callback_done, "the callback");
}

TEST_F(DeferredContext, TheCallbackRunsOnTheWorkerAfterTheUnitCameBack) {
  auto held = leave_one_unit();
  auto context = device.create_deferred_context();
  context->begin();
  // begin took the last unit, so nothing is left while recording.
  EXPECT_EQ(device.deferred_budget().available(), 0u);
  context->end();
  std::promise<std::uint64_t> available;
  auto seen = available.get_future();
  std::thread::id worker_thread;
  // The callback writes worker_thread before set_value, so the read after the future is ready sees
  // that write.
  context->submit_with_callback([&] {
    worker_thread = std::this_thread::get_id();
    available.set_value(device.deferred_budget().available());
  });
  // A value of 1 means the recording's unit was back in the budget before the callback ran.
  EXPECT_EQ(get_or_fail(seen, "the callback"), 1u);
  EXPECT_NE(worker_thread, std::this_thread::get_id());
}

TEST_F(DeferredContext, WithABudgetOfOneASecondBeginWaitsForTheFirstExecution) {
  auto held = leave_one_unit();
  auto first = device.create_deferred_context();
  first->begin();
  first->end();

  std::atomic<bool> second_begun{false};
  std::promise<void> begun;
  auto begun_future = begun.get_future();
  auto second = device.create_deferred_context();
  // The second begin runs on its own thread because, with no unit free, it blocks the caller.
  std::thread recorder([&] {
    second->begin();
    second_begun = true;
    begun.set_value();
  });
  // The second begin cannot have a unit before the first recording ran.
  EXPECT_EQ(begun_future.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  EXPECT_FALSE(second_begun.load());
  auto done = first->submit();
  get_or_fail(done, "the first recording");
  // The first execution returned its unit, so the blocked begin can now finish.
  get_or_fail(begun_future, "the second begin");
  recorder.join();
  second->end();
  auto second_done = second->submit();
  get_or_fail(second_done, "the second recording");
}

TEST_F(DeferredContext, AbandonedAndFailingRecordingsGiveTheirUnitBack) {
  auto held = leave_one_unit();
  {
    auto abandoned = device.create_deferred_context();
    abandoned->begin();
  }
  // Destroying a context while it is still recording gives its unit back without end or submit.
  EXPECT_EQ(device.deferred_budget().available(), 1u);

  // A callback that throws ends neither the worker nor the unit.
  auto throwing = device.create_deferred_context();
  throwing->begin();
  throwing->end();
  throwing->submit_with_callback([] { throw std::runtime_error("callback failure"); });

  auto next = device.create_deferred_context();
  std::promise<void> begun;
  auto begun_future = begun.get_future();
  // If the throwing callback had kept the unit, this begin would block and the wait below would
  // time out.
  std::thread recorder([&] {
    next->begin();
    begun.set_value();
  });
  get_or_fail(begun_future, "a begin after a failing callback");
  recorder.join();
  next->end();
  auto done = next->submit();
  get_or_fail(done, "the recording after a failing callback");

  // The device mutex is free again: an immediate read goes through.
  auto texture = make_texture("after", {2, 2});
  EXPECT_EQ(read_level(texture).meta.size, (utils::ImgSize{2, 2}));
}

TEST_F(DeferredContext, RecordingOperationsOutsideARecordingAreRefused) {
  auto context = device.create_deferred_context();
  EXPECT_THROW(context->draw_mesh(0), excpt::InvalidFlowError);
  EXPECT_THROW(context->set_uniform(0, 1), excpt::InvalidFlowError);
  context->begin();
  // Inside a recording, reads of mesh data are refused with std::runtime_error. The flow error
  // type is used only outside a recording.
  EXPECT_THROW(context->read_mesh_attribute(0, {}, 0, 4, 12, 0), std::runtime_error);
  EXPECT_THROW(context->read_mesh_indices(0, {}, 4, 12), std::runtime_error);
  // Mesh id 12345 was never created, so the lookup fails with out_of_range.
  EXPECT_THROW(context->draw_mesh(12345), std::out_of_range);
  // These calls are accepted while recording. The custom task below must never run, even after
  // submit.
  context->set_active_texture();
  context->bind_sampler();
  context->reserved_1();
  context->run_custom_task([] { FAIL() << "a custom task ran"; });
  context->end();
  auto done = context->submit();
  get_or_fail(done, "the recording");
  // After submit the context is no longer recording, so recording calls are refused again.
  EXPECT_THROW(context->draw_mesh(0), excpt::InvalidFlowError);
}

}  // namespace
}  // namespace corvan::backend::testing
