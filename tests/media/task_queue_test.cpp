/*
 * Tests a counter that wakes its waiters at zero, a serial queue that runs tasks one at a time on
 * a shared scheduler, a capacity-bounded queue tied to an owner, and a driver that posts work for
 * a shared node. Most tests hold a task at a gate made from a promise's shared future. This lets
 * them observe a queue while one task is running, then release it. The SerialQueue fixture's tasks
 * record their id under a mutex and keep a high-water mark of how many ran at once, so a test can
 * check both order and overlap.
 */
#include "media/task_queue.hpp"

#include <gtest/gtest.h>

#include <future>
#include <latch>
#include <numeric>

#include "media/remove_task_scheduler.hpp"
#include "media_fakes.hpp"

namespace {

using namespace media_test;
using namespace std::chrono_literals;

TEST(TaskCounter, DoneWakesEveryWaiter) {
  TaskCounter counter;
  counter.add();
  // Each waiter counts down before it calls wait_zero. After ready.wait() a thread may or may not
  // be inside wait_zero yet, and it must return either way.
  std::latch ready(3);
  std::vector<std::future<void>> waiters;
  for (int i = 0; i < 3; ++i)
    waiters.push_back(std::async(std::launch::async, [&] {
      ready.count_down();
      counter.wait_zero();
    }));
  ready.wait();
  // Takes the count from the single add() back to zero, which has to release all three waiters and
  // not just one.
  counter.done();
  for (auto& w : waiters) ASSERT_EQ(w.wait_for(5s), std::future_status::ready) << "a waiter was not woken";
}

// Runs tasks on two workers and records order and overlap.
class SerialQueue : public ::testing::Test {
 protected:
  // Two workers, so a queue that let its tasks overlap could push max_running above 1.
  TaskScheduler scheduler{2};
  std::mutex mutex;
  std::vector<int> order;
  std::atomic<int> running{0};
  std::atomic<int> max_running{0};

  std::function<void()> task(int id) {
    return [this, id] {
      // Raises max_running to now when now is larger. A failed exchange reloads seen with the
      // current maximum, so the loop ends once any thread has stored a value at least as large.
      // Example: running becomes 2 while max_running is 1, and the exchange stores 2.
      const int now = ++running;
      int seen = max_running;
      while (now > seen && !max_running.compare_exchange_weak(seen, now)) {
      }
      {
        std::lock_guard lock(mutex);
        order.push_back(id);
      }
      --running;
    };
  }
};

TEST_F(SerialQueue, RunsTasksOneAtATimeInOrder) {
  // With 0 as the second argument, every one of the 20 adds is expected to succeed.
  TaskQueue2 queue(&scheduler, 0);
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(queue.add_task(task(i)));
  queue.wait_idle();
  std::vector<int> expected(20);
  std::iota(expected.begin(), expected.end(), 0);
  EXPECT_EQ(order, expected);
  EXPECT_EQ(max_running, 1);
  EXPECT_EQ(queue.pending_count(), 0u);
}

TEST_F(SerialQueue, FullQueueRefusesAndWaitIdleCoversRunningTask) {
  TaskQueue2 queue(&scheduler, 2);
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  std::promise<void> entered;
  ASSERT_TRUE(queue.add_task([&] {
    entered.set_value();
    gate.wait();
  }));
  // From here on the gated task occupies the queue's running slot.
  entered.get_future().wait();  // the first task is running, none waits
  EXPECT_TRUE(queue.add_task(task(1)));
  EXPECT_TRUE(queue.add_task(task(2)));
  // The running task does not count against the capacity of 2. Tasks 1 and 2 fill it and task 3 is
  // refused, yet pending_count includes the running task and gives 3.
  EXPECT_FALSE(queue.add_task(task(3)));
  EXPECT_EQ(queue.pending_count(), 3u);
  auto idle = std::async(std::launch::async, [&] { queue.wait_idle(); });
  // wait_idle has to stay blocked while the gated task still runs, not just while tasks wait.
  EXPECT_EQ(idle.wait_for(20ms), std::future_status::timeout);
  release.set_value();
  ASSERT_EQ(idle.wait_for(5s), std::future_status::ready) << "wait_idle never returned";
  // Task 3 was refused, so it never shows in the order.
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST_F(SerialQueue, ThrowingTaskDoesNotWedgeTheQueue) {
  TaskQueue2 queue(&scheduler, 0);
  queue.add_task([] { throw std::runtime_error("boom"); });
  queue.add_task(task(7));
  queue.wait_idle();
  // The exception ends only its own task; the next task still runs.
  EXPECT_EQ(order, std::vector<int>{7});
}

// A node whose work can be held at a gate.
struct Node {
  std::atomic<int> runs{0};
  std::atomic<bool> skip{false};
  // A default-constructed shared_future is not valid, so a node without a gate runs at once.
  std::shared_future<void> gate;
};
struct RunNode {
  void operator()(Node& node) const {
    if (node.gate.valid()) node.gate.wait();
    ++node.runs;
  }
};
struct SkipNode {
  // Tells the driver to post nothing for this node while skip is set.
  bool operator()(Node& node) const { return node.skip; }
};
using Driver = IRemoveTaskScheduler<Node, RunNode, SkipNode>;

// One capacity case: the queue's capacity, the tasks added while the first is held, and how many
// of them must be accepted.
struct QueueCapacityCase {
  std::uint32_t capacity;
  int added;
  int accepted;
};

class TaskQueueCapacity : public ::testing::TestWithParam<QueueCapacityCase> {};

// An owner whose pool never runs anything until the test lets it.
struct GateOwner : ITaskScheduler {
  // closed_ starts at 0 so the queue accepts tasks. close() sets it to 1, after which adds are
  // refused.
  explicit GateOwner(TaskScheduler* s) : ITaskScheduler(s) { closed_ = 0; }
  // Blocks until every task counted in pending_ has ended, so no task outlives the owner.
  ~GateOwner() override { pending_.wait_zero(); }
  // Empty: the owner posts no work of its own, and only what the queue hands to the scheduler
  // runs.
  void schedule_tasks() override {}
  void close() { closed_ = 1; }
  // Ends the owner's work before a queue declared after it goes.
  void drain() {
    close();
    // Closing first keeps new tasks out while the wait for the running ones lasts.
    pending_.wait_zero();
  }
};

TEST_P(TaskQueueCapacity, RefusesBeyondCapacity) {
  const auto& c = GetParam();
  TaskScheduler scheduler(1);
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  GateOwner owner(&scheduler);
  TaskQueue queue(&owner, c.capacity);
  std::promise<void> entered;
  queue.add_task([&] {
    entered.set_value();
    gate.wait();
  });
  entered.get_future().wait();
  int accepted = 0;
  // Counts successful adds while the first task holds the single worker. With capacity 50, 51 adds
  // give 50. With 0, all 200 are accepted.
  for (int i = 0; i < c.added; ++i) accepted += queue.add_task([] {}) ? 1 : 0;
  EXPECT_EQ(accepted, c.accepted);
  release.set_value();
  // The queue is declared after the owner and is destroyed before it. Draining here ends the tasks
  // before the queue goes.
  owner.drain();
}

INSTANTIATE_TEST_SUITE_P(Cases, TaskQueueCapacity,
                         ::testing::Values(QueueCapacityCase{0, 200, 200}, QueueCapacityCase{50, 51, 50}));

TEST(TaskQueue, ClosedOwnerRefusesAndTaskNeverRuns) {
  TaskScheduler scheduler(1);
  GateOwner owner(&scheduler);
  TaskQueue queue(&owner, 0);
  owner.close();
  bool ran = false;
  // The add fails on the closed owner, and the lambda is expected to be dropped without running.
  EXPECT_FALSE(queue.add_task([&] { ran = true; }));
  EXPECT_FALSE(ran);
}

TEST(RemoveTaskScheduler, PostedTaskKeepsReleasedNodeUntilItEnds) {
  TaskScheduler scheduler(2);
  std::promise<void> release;
  auto node = std::make_shared<Node>();
  node->gate = release.get_future().share();
  std::weak_ptr<Node> watch = node;
  Driver driver(&scheduler, node);
  driver.schedule_tasks();  // posted, held at the gate
  // Drops the test's own reference; only the driver and the posted task can still hold the node.
  node.reset();
  EXPECT_FALSE(watch.expired()) << "the posted task must keep the node";
  release.set_value();
  ASSERT_TRUE(eventually([&] { return driver.pending_count() == 0; }));
  // With no task pending and the node released, this call is expected to mark the driver finished.
  driver.schedule_tasks();
  EXPECT_TRUE(driver.finished());
  EXPECT_TRUE(watch.expired());
}

TEST(RemoveTaskScheduler, SkippedNodeGetsNoTaskAndAtMostTwoWait) {
  TaskScheduler scheduler(1);
  std::promise<void> release;
  auto node = std::make_shared<Node>();
  node->gate = release.get_future().share();
  {
    Driver driver(&scheduler, node);
    node->skip = true;
    driver.schedule_tasks();
    // A skipped node gets no task at all.
    EXPECT_EQ(driver.pending_count(), 0u);
    node->skip = false;
    // Ten calls, yet at most one running and two waiting tasks may exist, so runs stays between 1
    // and 3.
    for (int i = 0; i < 10; ++i) driver.schedule_tasks();
    // One running at the gate (or about to), two waiting behind it.
    release.set_value();
  }
  EXPECT_LE(node->runs, 3);
  EXPECT_GE(node->runs, 1);
}

TEST(RemoveTaskScheduler, DestructionWaitsForRunningTaskAndDropsWaitingOnes) {
  TaskScheduler scheduler(2);
  std::promise<void> release;
  std::promise<void> entered;
  auto node = std::make_shared<Node>();
  node->gate = release.get_future().share();
  auto driver = std::make_unique<Driver>(&scheduler, node);
  driver->schedule_tasks();
  driver->schedule_tasks();  // waits behind the first
  // The test goes on once the driver reports one pending task.
  ASSERT_TRUE(eventually([&] { return driver->pending_count() == 1; }));
  Driver* const closing = driver.get();
  auto destroyed = std::async(std::launch::async, [&] { driver.reset(); });
  // The task is released only once the destruction has closed the driver,
  // however late its thread gets going.
  EXPECT_TRUE(eventually([&] { return closing->closed(); })) << "the destruction never closed the driver";
  // Destruction must block while the running task is held at the gate.
  EXPECT_EQ(destroyed.wait_for(20ms), std::future_status::timeout);
  release.set_value();
  ASSERT_EQ(destroyed.wait_for(5s), std::future_status::ready) << "driver destruction never returned";
  // Only the task that was running finishes; the waiting one is dropped.
  EXPECT_EQ(node->runs, 1) << "the waiting task must not run";
}

}  // namespace
