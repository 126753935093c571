#include "media/task_scheduler.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <latch>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "media/media_manager.hpp"
#include "media/media_manager_impl.hpp"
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
  std::mutex mutex;
  std::vector<std::int64_t> starts;
  std::promise<void> enough;
  TaskScheduler scheduler(2);  // destroyed first: the timed task may run until then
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
  std::atomic<int> ticks{0};
  TaskScheduler scheduler(1);  // destroyed first: the timed task may run until then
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

// The threads of this process, by id.
std::set<pid_t> thread_ids() {
  std::set<pid_t> ids;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
    ids.insert(static_cast<pid_t>(std::stol(entry.path().filename().string())));
  return ids;
}

// The threads that came with the object `make` returns. A thread made first
// lets a runtime start what it starts with the first thread of a process
// (ThreadSanitizer its own thread), so that only the object's threads are new.
template <class Make>
auto with_new_threads(const Make& make, std::vector<pid_t>& made) {
  std::thread([] {}).join();
  const std::set<pid_t> before = thread_ids();
  auto object = make();
  for (pid_t id : thread_ids())
    if (!before.contains(id)) made.push_back(id);
  return object;
}

// What the kernel tells of a thread of this process. A thread goes to sleep
// once before each wake, so its count of sleeps (voluntary context switches)
// counts its wakes; being preempted, which only the machine's load decides,
// is not counted.
struct ThreadReading {
  char state = '?';  // 'S' asleep, 'R' running or ready to run
  std::uint64_t sleeps = 0;
};

ThreadReading read_thread(pid_t id) {
  const std::string folder = "/proc/self/task/" + std::to_string(id);
  ThreadReading reading;
  std::ifstream stat_file(folder + "/stat");
  const std::string stat((std::istreambuf_iterator<char>(stat_file)), std::istreambuf_iterator<char>());
  // The thread's name, in parentheses, may hold anything; the state follows the last ')'.
  if (const std::size_t name_end = stat.rfind(')'); name_end != std::string::npos && name_end + 2 < stat.size())
    reading.state = stat[name_end + 2];
  std::ifstream status_file(folder + "/status");
  for (std::string line; std::getline(status_file, line);)
    if (line.starts_with("voluntary_ctxt_switches:")) reading.sleeps = std::stoull(line.substr(line.find(':') + 1));
  return reading;
}

std::uint64_t sleeps_of(const std::vector<pid_t>& ids) {
  std::uint64_t sum = 0;
  for (pid_t id : ids) sum += read_thread(id).sleeps;
  return sum;
}

// Waits for a moment at which all the threads sleep at once: each is seen
// asleep twice with no sleep counted in between, so it slept all the time
// from its first reading to its second, and those times share a moment.
bool all_asleep_at_once(const std::vector<pid_t>& ids) {
  return eventually([&] {
    std::vector<ThreadReading> first;
    for (pid_t id : ids) first.push_back(read_thread(id));
    for (std::size_t i = 0; i < ids.size(); ++i) {
      const ThreadReading second = read_thread(ids[i]);
      if (first[i].state != 'S' || second.state != 'S' || second.sleeps != first[i].sleeps) return false;
    }
    return true;
  });
}

// A worker without work sleeps until work comes: no timer wakes it, no poll.
TEST(TaskScheduler, IdleWorkersDoNotWake) {
  std::vector<pid_t> workers;
  auto scheduler = with_new_threads([] { return std::make_unique<TaskScheduler>(2); }, workers);
  ASSERT_GE(workers.size(), scheduler->thread_count());
  ASSERT_TRUE(all_asleep_at_once(workers)) << "a worker never slept";
  const std::uint64_t idle_before = sleeps_of(workers);
  std::this_thread::sleep_for(100ms);  // long enough for any poll or timed wake to show
  EXPECT_EQ(sleeps_of(workers), idle_before) << "an idle worker woke";

  // The same reading sees a worker wake for work and sleep again.
  const std::uint64_t work_before = sleeps_of(workers);
  std::promise<void> ran;
  scheduler->post([&] { ran.set_value(); });
  ASSERT_EQ(ran.get_future().wait_for(5s), std::future_status::ready);
  ASSERT_TRUE(all_asleep_at_once(workers));
  EXPECT_GT(sleeps_of(workers), work_before);
}

// Idle, the engine's only timed work is its update every kUpdatePeriodNs:
// between updates every worker sleeps. A polling ticker never would, or
// would wake many times per update.
TEST(MediaManager, IdleEngineWorkersWakeOnlyForTheUpdate) {
  // The timer, the hand-over of the update and the locks they share wake a
  // worker a few times per update at most, whatever the machine's load (two
  // in all per update on a quiet machine, four under sanitizers and load); a
  // ticker polling every half millisecond would wake it ten times.
  constexpr std::uint64_t kWakesPerWorkerAndUpdate = 6;
  std::vector<pid_t> workers;
  auto manager = with_new_threads([] { return std::make_unique<MediaManager>(); }, workers);
  ASSERT_GE(workers.size(), manager->impl().thread_count());
  ASSERT_TRUE(all_asleep_at_once(workers)) << "a worker never slept";
  const auto start = std::chrono::steady_clock::now();
  const std::uint64_t before = sleeps_of(workers);
  std::this_thread::sleep_for(200ms);
  const std::uint64_t woke = sleeps_of(workers) - before;
  const std::int64_t window_ns = std::chrono::nanoseconds(std::chrono::steady_clock::now() - start).count();
  // Each update is due a period after the previous one ended.
  const auto updates = static_cast<std::uint64_t>(window_ns / MediaManager::kUpdatePeriodNs + 1);
  EXPECT_LE(woke, kWakesPerWorkerAndUpdate * workers.size() * updates)
      << "wakes of the workers in " << window_ns / 1'000'000 << " ms, " << updates << " updates at most";
}

}  // namespace
