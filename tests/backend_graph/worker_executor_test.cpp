#include "backend/graph/worker_executor.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace corvan::backend {
namespace {

constexpr auto kTimeout = std::chrono::seconds(10);

// Collects the order in which jobs ran, and on which thread.
struct Trace {
  std::mutex mutex;
  std::vector<int> order;
  std::vector<std::thread::id> threads;

  void add(int value) {
    std::lock_guard lock(mutex);
    order.push_back(value);
    threads.push_back(std::this_thread::get_id());
  }
};

void wait_or_fail(std::future<void>& done, const char* what) {
  ASSERT_EQ(done.wait_for(kTimeout), std::future_status::ready) << what << " did not run within the time-out";
}

TEST(WorkerExecutor, RunsOnOneOtherThreadInPostingOrder) {
  auto worker = WorkerExecutor::create();
  EXPECT_TRUE(worker->is_running());
  Trace trace;
  std::promise<void> last;
  auto done = last.get_future();
  for (int i = 0; i < 50; ++i) worker->post([&trace, i] { trace.add(i); });
  worker->post([&last] { last.set_value(); });
  wait_or_fail(done, "the last job");

  ASSERT_EQ(trace.order.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(trace.order[i], i);
  for (auto id : trace.threads) {
    EXPECT_EQ(id, trace.threads.front());
    EXPECT_NE(id, std::this_thread::get_id());
  }
}

TEST(WorkerExecutor, PostFromAJobQueuesBehindIt) {
  auto worker = WorkerExecutor::create();
  Trace trace;
  std::promise<void> last;
  auto done = last.get_future();
  worker->post([&] {
    worker->post([&] {
      trace.add(2);
      last.set_value();
    });
    trace.add(1);
  });
  wait_or_fail(done, "the inner job");
  EXPECT_EQ(trace.order, (std::vector<int>{1, 2}));
}

TEST(WorkerExecutor, JobsFromTwoThreadsNeverOverlap) {
  auto worker = WorkerExecutor::create();
  std::atomic<int> running{0};
  std::atomic<bool> overlapped{false};
  std::atomic<int> finished{0};
  std::promise<void> all;
  auto done = all.get_future();
  auto job = [&] {
    if (running.fetch_add(1) != 0) overlapped = true;
    std::this_thread::yield();
    running.fetch_sub(1);
    if (finished.fetch_add(1) + 1 == 200) all.set_value();
  };
  std::thread a([&] {
    for (int i = 0; i < 100; ++i) worker->post(job);
  });
  std::thread b([&] {
    for (int i = 0; i < 100; ++i) worker->post(job);
  });
  a.join();
  b.join();
  wait_or_fail(done, "200 jobs");
  EXPECT_FALSE(overlapped.load());
}

TEST(WorkerExecutor, AThrowingJobDoesNotStopTheWorker) {
  auto worker = WorkerExecutor::create();
  std::promise<void> after;
  auto done = after.get_future();
  worker->post([] { throw std::runtime_error("job failure"); });
  worker->post([] { throw 42; });
  worker->post([&after] { after.set_value(); });
  wait_or_fail(done, "the job after two failures");
}

TEST(WorkerExecutor, TeardownRunsEveryQueuedJob) {
  Trace trace;
  {
    auto worker = WorkerExecutor::create();
    std::promise<void> release;
    auto gate = release.get_future().share();
    // The first job holds the worker so that three more are still queued
    // when teardown starts.
    worker->post([gate] { gate.wait(); });
    for (int i = 0; i < 3; ++i) worker->post([&trace, i] { trace.add(i); });
    std::thread opener([&release] { release.set_value(); });
    worker.reset();
    opener.join();
  }
  EXPECT_EQ(trace.order, (std::vector<int>{0, 1, 2}));
}

}  // namespace
}  // namespace corvan::backend
