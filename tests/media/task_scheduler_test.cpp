#include "media/task_scheduler.hpp"

#include <gtest/gtest.h>
#include <time.h>

#include <future>
#include <latch>

#include "media/media_manager.hpp"
#include "media/task_queue.hpp"
#include "media_fakes.hpp"

namespace {

using namespace media_test;
using namespace std::chrono_literals;

TEST(TaskScheduler, ThreadCountWorkersRunTogether) {
  for (unsigned threads : {1u, 2u}) {
    TaskScheduler scheduler(threads);
    EXPECT_EQ(scheduler.thread_count(), threads);
    std::latch together(threads);
    std::promise<void> done;
    std::atomic<unsigned> finished{0};
    for (unsigned i = 0; i < threads; ++i)
      scheduler.post([&] {
        together.arrive_and_wait();  // returns only when all workers are inside at once
        if (++finished == threads) done.set_value();
      });
    ASSERT_EQ(done.get_future().wait_for(5s), std::future_status::ready) << threads << " workers did not meet";
  }
}

TEST(TaskScheduler, PeriodicRunsStartAtLeastPeriodAfterPreviousEnd) {
  TaskScheduler scheduler(2);
  std::mutex mutex;
  std::vector<std::int64_t> starts;
  std::promise<void> enough;
  scheduler.schedule_periodic(
      [&] {
        std::lock_guard lock(mutex);
        starts.push_back(now_ns());
        if (starts.size() == 4) enough.set_value();
        if (starts.size() <= 4) std::this_thread::sleep_for(3ms);  // the work itself takes 3 ms
      },
      5'000'000);
  ASSERT_EQ(enough.get_future().wait_for(5s), std::future_status::ready);
  std::lock_guard lock(mutex);
  for (std::size_t i = 1; i < 4; ++i) EXPECT_GE(starts[i] - starts[i - 1], 8'000'000) << "run " << i;
}

TEST(TaskScheduler, DestructionRunsQueuedSerialTasksToTheEnd) {
  std::atomic<int> ran{0};
  auto scheduler = std::make_unique<TaskScheduler>(1);
  TaskQueue2 queue(scheduler.get(), 0);
  for (int i = 0; i < 50; ++i) queue.add_task([&] { ++ran; });
  scheduler->schedule_periodic([&] { ran += 1000; }, 1'000'000'000);
  scheduler.reset();
  EXPECT_EQ(ran, 50) << "queued tasks run to the end; the timed task is released unrun";
  EXPECT_EQ(queue.pending_count(), 0u);
}

TEST(TaskScheduler, PostedWorkRunsOnOneWorkerBesideTimedTasks) {
  TaskScheduler scheduler(1);
  std::atomic<int> ticks{0};
  scheduler.schedule_periodic([&] { ++ticks; }, 1'000'000);
  std::promise<void> ran;
  scheduler.post([&] { ran.set_value(); });
  EXPECT_EQ(ran.get_future().wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(eventually([&] { return ticks >= 2; }));
}

TEST(TaskScheduler, ThrowingTaskLeavesTheWorkerRunning) {
  TaskScheduler scheduler(1);
  scheduler.post([] { throw std::logic_error("filter failure"); });
  std::promise<void> ran;
  scheduler.post([&] { ran.set_value(); });
  EXPECT_EQ(ran.get_future().wait_for(5s), std::future_status::ready);
}

double process_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

TEST(MediaManager, IdleEngineUsesAlmostNoCpu) {
  MediaManager manager;
  const double before = process_cpu_seconds();
  std::this_thread::sleep_for(200ms);  // measuring idle time, not waiting for a thread
  const double used = process_cpu_seconds() - before;
  // A polling ticker would burn a whole core (about 0.2 s here).
  EXPECT_LT(used, 0.05) << "CPU seconds used while idle";
}

}  // namespace
