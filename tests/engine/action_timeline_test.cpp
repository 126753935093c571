/*
 * Checks how ActionComponent places tasks on its timeline, using RecordingTask, which appends each
 * callback to a log the fixture shares with every task it makes. An entry starts at the step whose
 * time before the step (its "old time") lies in (start, start + duration], and completes at the
 * first step whose old time has left that range. Progress is measured at the time after the step.
 * Further tests cover ordering by start, play and reset, negative speed, clone, and a sequence
 * whose members are whole actions.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/actions/action_component.hpp"

namespace corvan::engine {
namespace {

using Log = std::vector<std::string>;

// Logs "start", "reset", "complete" and "update" lines under its own name, and keeps every
// progress value it was given for later checks.
class RecordingTask : public ActionTask {
 public:
  RecordingTask(Log* log, std::string name) : log_(log) { set_name(std::move(name)); }
  void on_start() override { log_->push_back("start " + get_name()); }
  void on_reset() override { log_->push_back("reset " + get_name()); }
  void on_complete() override { log_->push_back("complete " + get_name()); }
  void update(double progress) override {
    progresses.push_back(progress);
    log_->push_back("update " + get_name());
  }
  std::vector<double> progresses;

 private:
  Log* log_;
};

// Lists entry names in the order get_entries returns them, so tests can compare the timeline's
// order to a plain list.
std::vector<std::string> task_names(const std::vector<ActionEntry<ActionTask>>& entries) {
  std::vector<std::string> names;
  for (const auto& entry : entries) names.push_back(entry.task->get_name());
  return names;
}

class ActionTest : public ::testing::Test {
 protected:
  // Adds the task to the action before returning it, so every task made here already sits on the
  // timeline.
  std::shared_ptr<RecordingTask> task(const std::string& name, double start, double duration) {
    auto made = std::make_shared<RecordingTask>(&log, name);
    action.add_task(made, start, duration);
    return made;
  }
  void run(int steps, double dt) {
    for (int i = 0; i < steps; ++i) action.update(dt);
  }
  // Leaves out "update" lines, since these repeat at every step while the test only cares when
  // tasks start, reset and complete.
  Log starts_and_completions() const {
    Log out;
    for (const auto& line : log)
      if (line.rfind("update", 0) != 0) out.push_back(line);
    return out;
  }

  Log log;
  ActionComponent action;
};

TEST_F(ActionTest, NewActionCompletesAtItsFirstUpdateWithoutStartingTasks) {
  task("a", 0, 10);
  action.play();
  // No duration has been set, so the first step already ends the action before any task has
  // started.
  action.update(16);
  EXPECT_EQ(action.get_state(), ActionComponent::kCompleted);
  EXPECT_TRUE(log.empty());
}

TEST_F(ActionTest, EntryStartsAtTheFirstStepPastItsStartAndEndsAfterItsEnd) {
  auto a = task("a", 0, 1000);
  action.set_duration(5000);
  action.play();
  action.update(16);  // old time 0: not yet inside (0, 1000]
  EXPECT_TRUE(log.empty());
  action.update(16);  // old time 16
  EXPECT_EQ(log, (Log{"start a", "update a"}));
  run(61, 16);  // up to the step whose old time is 992
  // The last progress comes from old time 992 plus the 16 step: (992 + 16) / 1000 = 1.008.
  EXPECT_NEAR(a->progresses.back(), 1.008, 1e-9);
  action.update(16);  // old time 1008: outside, completes
  EXPECT_EQ(starts_and_completions(), (Log{"start a", "complete a"}));
}

TEST_F(ActionTest, EntryBetweenTwoStepTimesNeverRuns) {
  // Its range (20, 25] holds none of the old times 0, 16, 32 and 48, so the task never starts.
  task("short", 20, 5);
  action.set_duration(1000);
  action.play();
  run(4, 16);
  EXPECT_TRUE(log.empty());
}

TEST_F(ActionTest, EqualStartsStartInOrderOfAddition) {
  task("first", 20, 100);
  task("second", 20, 100);
  task("early", 0, 100);
  task("third", 20, 100);
  // Entries are kept sorted by start, and entries with the same start stay in the order they were
  // added.
  EXPECT_EQ(task_names(action.get_entries()), (std::vector<std::string>{"early", "first", "second", "third"}));

  action.set_duration(1000);
  action.play();
  run(2, 16);
  // Old time 16 lies in (0, 100] but not yet in (20, 120], so only "early" has started.
  EXPECT_EQ(starts_and_completions(), (Log{"start early"}));
  action.update(16);  // old time 32
  EXPECT_EQ(starts_and_completions(), (Log{"start early", "start first", "start second", "start third"}));
}

TEST_F(ActionTest, CompletionLeavesActiveEntriesRunningAndDrivesThemToTheEnd) {
  auto a = task("a", 0, 100);
  action.set_duration(100);
  action.play();
  run(10, 16);  // elapsed 160 > 100 at the seventh update
  EXPECT_EQ(action.get_state(), ActionComponent::kCompleted);
  // Completing the action leaves "a" running: no "complete a" line is logged.
  EXPECT_EQ(starts_and_completions(), (Log{"start a"}));
  // The completing update drives the animation past its end, so it rests
  // on its end pose.
  EXPECT_GE(a->progresses.back(), 1.0);
  const auto entries = action.get_entries();
  ASSERT_EQ(entries.size(), 1u);

  // Played again: back to pending without callbacks, then started anew.
  log.clear();
  // On a completed action, play goes back to pending without calling reset on the tasks.
  action.play();
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(action.get_elapsed(), 0.0);
  run(2, 16);
  EXPECT_EQ(starts_and_completions(), (Log{"start a"}));
}

TEST_F(ActionTest, PlayResumesAndResetRewindsWithResetCalls) {
  task("b", 50, 100);
  task("a", 0, 100);
  action.set_duration(1000);
  action.play();
  run(3, 16);
  action.play();  // playing: nothing changes
  // Three steps of 16 give 48, unchanged by the second play.
  EXPECT_EQ(action.get_elapsed(), 48.0);

  action.reset();
  EXPECT_EQ(action.get_state(), ActionComponent::kStopped);
  EXPECT_EQ(action.get_elapsed(), 0.0);
  EXPECT_EQ(action.timeline().time, 0.0);
  // Reset calls on_reset on every entry, including "b", which was still pending (start 50, never
  // reached), and goes in entry order.
  EXPECT_EQ(starts_and_completions(), (Log{"start a", "reset a", "reset b"}));
  EXPECT_EQ(task_names(action.get_entries()), (std::vector<std::string>{"a", "b"}));

  action.update(16);  // stopped: nothing
  EXPECT_EQ(action.get_elapsed(), 0.0);
  action.play();
  action.update(16);
  EXPECT_EQ(action.get_elapsed(), 16.0);
}

TEST_F(ActionTest, ActiveEntriesAreListedBeforePendingOnes) {
  task("late", 100, 100);
  task("early", 0, 100);
  action.set_duration(1000);
  action.play();
  run(2, 16);
  EXPECT_EQ(task_names(action.get_entries()), (std::vector<std::string>{"early", "late"}));
  // Only "early" (0, 100] has started by old time 16, so exactly one entry is active.
  EXPECT_EQ(action.timeline().active.size(), 1u);
}

TEST_F(ActionTest, NegativeSpeedRunsBothClocksBackwards) {
  task("a", 0, 50);
  action.set_duration(1000);
  action.set_play_speed(2.0);
  action.play();
  // At speed 2 each step of 10 moves the timeline by 20.
  run(2, 10);  // old times 0, 20: started at 20
  EXPECT_EQ(starts_and_completions(), (Log{"start a"}));
  action.set_play_speed(-1.0);
  run(3, 10);         // old times 40, 30, 20: still inside
  action.update(10);  // old time 10: inside
  action.update(10);  // old time 0: below the start, completes
  EXPECT_EQ(starts_and_completions(), (Log{"start a", "complete a"}));
  // Elapsed time also runs backwards, so it never goes past the 1000 duration and the action keeps
  // playing.
  run(10, 10);
  EXPECT_EQ(action.get_state(), ActionComponent::kPlaying);
}

TEST_F(ActionTest, EntryWithoutDurationNeverRuns) {
  task("zero", 10, 0);
  // A range (10, 10] or (10, 5] holds no time at all, so these entries can never start.
  task("negative", 10, -5);
  action.set_duration(1000);
  action.play();
  run(5, 16);
  EXPECT_TRUE(log.empty());
}

TEST_F(ActionTest, CloneSharesTasksButKeepsItsOwnClock) {
  auto a = task("a", 0, 100);
  action.set_duration(500);
  action.set_name("walk");
  action.set_play_speed(0.5);
  action.play();
  run(2, 16);
  const auto copy = std::static_pointer_cast<ActionComponent>(action.clone());
  EXPECT_EQ(copy->get_name(), "walk");
  EXPECT_EQ(copy->get_play_speed(), 0.5);
  EXPECT_EQ(copy->get_duration(), 500.0);
  EXPECT_EQ(copy->get_elapsed(), action.get_elapsed());
  EXPECT_EQ(copy->get_entries()[0].task, a);
  // With speed 0.5 the copy moves from 16 to 24 while the original stays at 16.
  copy->update(16);
  EXPECT_NE(copy->get_elapsed(), action.get_elapsed());
  copy->reset();
  // The copy shares the task, so its reset writes to the same log.
  EXPECT_EQ(log.back(), "reset a");  // its callables were copied too
}

TEST(ActionSeqTest, SequenceStartsItsActionsAndCompletesAfterItsLatestEnd) {
  auto first = std::make_shared<ActionComponent>();
  auto second = std::make_shared<ActionComponent>();
  ActionSeqComponent sequence;
  EXPECT_EQ(sequence.get_name(), "Default Action Seq");
  sequence.add_action(first, 0, 500);
  sequence.add_action(second, 400, 600);
  // The duration is the latest end, max(0 + 500, 400 + 600) = 1000.
  EXPECT_EQ(sequence.get_duration(), 1000.0);

  sequence.update(100);  // stopped: nothing
  EXPECT_EQ(sequence.get_elapsed(), 0.0);
  sequence.play();
  int steps = 0;
  while (sequence.get_state() != ActionComponent::kCompleted && steps < 100) {
    sequence.update(100);
    ++steps;
    if (steps == 2) {
      // At the second step the old time is 100, inside (0, 500] but not inside (400, 1000].
      EXPECT_EQ(first->get_state(), ActionComponent::kPlaying);
      EXPECT_EQ(second->get_state(), ActionComponent::kStopped);
    }
  }
  // Eleven steps of 100 reach 1100, the first elapsed time above 1000.
  EXPECT_EQ(steps, 11);  // elapsed 1100 > 1000
  EXPECT_EQ(sequence.get_elapsed(), 1100.0);
  // The second action is still playing after its end, because completing the sequence leaves
  // active entries running.
  EXPECT_EQ(second->get_state(), ActionComponent::kPlaying);
  std::vector<std::shared_ptr<ActionComponent>> actions;
  for (const auto& entry : sequence.get_entries()) actions.push_back(entry.task);
  EXPECT_EQ(actions.size(), 2u);
}

}  // namespace
}  // namespace corvan::engine
