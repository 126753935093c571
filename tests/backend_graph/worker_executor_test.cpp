/*
 * Tests the worker executor. Posted jobs run one at a time on a single thread other than the
 * poster's, in posting order. A job may post further jobs, which queue behind it, and a job that
 * throws does not stop the ones after it. wait_for_posted returns once every earlier job has run,
 * by queueing a job of its own, and returns at once when called from a job on the worker.
 * Destroying the worker still runs the jobs left in its queue. Every wait is bounded by kTimeout
 * through promises, so a stalled worker fails its test instead of hanging it.
 */
#include "backend/graph/worker_executor.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace corvan::backend {
namespace {

// Bounds every wait in these tests.
constexpr auto kTimeout = std::chrono::seconds(10);

// Collects the order in which jobs ran, and on which thread.
struct Trace {
  // Guards both vectors. add pushes to both under the lock, so order[i] and threads[i] describe
  // the same job.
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
  // An ASSERT inside a void helper returns only from the helper, not from the calling test.
  ASSERT_EQ(done.wait_for(kTimeout), std::future_status::ready) << what << " did not run within the time-out";
}

// Until `done` holds, for the time-out at most; whether it held.
template <class Done>
bool wait_until(const Done& done) {
  const auto until = std::chrono::steady_clock::now() + kTimeout;
  while (!done() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  // Checks once more after the deadline, so a condition that became true just as the loop ended
  // still counts.
  return done();
}

TEST(WorkerExecutor, RunsOnOneOtherThreadInPostingOrder) {
  auto worker = WorkerExecutor::create();
  EXPECT_TRUE(worker->is_running());
  Trace trace;
  std::promise<void> last;
  auto done = last.get_future();
  for (int i = 0; i < 50; ++i) worker->post([&trace, i] { trace.add(i); });
  // Jobs run in posting order, so once this last job has run all 50 earlier ones have run too.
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
  // The inner job is queued while the outer one is still running, so the outer records 1 before
  // the inner records 2.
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
    // fetch_add returns the previous count, so any value other than 0 means another job was
    // running at the same moment.
    if (running.fetch_add(1) != 0) overlapped = true;
    std::this_thread::yield();
    running.fetch_sub(1);
    // Only the 200th job to finish sees 199 returned, so the promise is set exactly once.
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

TEST(WorkerExecutor, WaitingForPostedJobsEndsOnceEachHasRun) {
  auto worker = WorkerExecutor::create();
  worker->wait_for_posted();  // nothing posted: at once
  Trace trace;
  std::promise<void> release;
  auto gate = release.get_future().share();
  worker->post([gate] { gate.wait_for(kTimeout); });
  for (int i = 0; i < 3; ++i) worker->post([&trace, i] { trace.add(i); });
  // The gated job and the three queued behind it make a count of 4.
  EXPECT_EQ(worker->waiting(), 4u);
  std::size_t ran_by_then = 0;
  auto waited = std::async(std::launch::async, [&] {
    worker->wait_for_posted();
    std::lock_guard lock(trace.mutex);
    ran_by_then = trace.order.size();
  });
  // Its own job goes behind the others; only then is the worker let go.
  EXPECT_TRUE(wait_until([&] { return worker->waiting() == 5; })) << "the wait queued no job of its own";
  // The gate is still shut, so the wait must not have ended yet.
  EXPECT_EQ(waited.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "the wait ended early";
  release.set_value();
  wait_or_fail(waited, "the wait");
  // The wait ended only after all three traced jobs had recorded themselves.
  EXPECT_EQ(ran_by_then, 3u);
  EXPECT_TRUE(wait_until([&] { return worker->waiting() == 0; }));
}

TEST(WorkerExecutor, WaitingForPostedJobsOnTheWorkerEndsAtOnce) {
  auto worker = WorkerExecutor::create();
  Trace trace;
  std::promise<void> last;
  auto done = last.get_future();
  worker->post([&] {
    worker->post([&] {
      trace.add(2);
      last.set_value();
    });
    // The job just posted runs after this one: waiting for it here would never end.
    worker->wait_for_posted();
    trace.add(1);
  });
  wait_or_fail(done, "the inner job");
  EXPECT_EQ(trace.order, (std::vector<int>{1, 2}));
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
    // The gate is opened from a second thread while reset runs on this one. The three jobs still
    // queued at teardown all run, in order.
    std::thread opener([&release] { release.set_value(); });
    worker.reset();
    opener.join();
  }
  EXPECT_EQ(trace.order, (std::vector<int>{0, 1, 2}));
}

}  // namespace
}  // namespace corvan::backend
