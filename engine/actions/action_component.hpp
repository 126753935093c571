#pragma once
// Components that play timelines: an action plays tasks, an action sequence
// plays whole actions at given times.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/actions/action_task.hpp"
#include "engine/actions/action_timeline.hpp"
#include "engine/scene/component.hpp"

namespace corvan::engine {

class ActionComponent : public IComponent, public CompServiceHandle {
 public:
  enum State : std::int32_t { kStopped = 0, kPlaying = 1, kCompleted = 3 };

  ActionComponent();

  // Copies every field; the entries share their tasks with the source.
  std::shared_ptr<IComponent> clone() const override;

  void set_name(std::string name) { name_ = std::move(name); }
  const std::string& get_name() const { return name_; }
  void set_duration(double milliseconds) { duration_ = milliseconds; }
  double get_duration() const { return duration_; }
  void set_play_speed(double speed) { play_speed_ = speed; }
  double get_play_speed() const { return play_speed_; }
  std::int32_t get_state() const { return state_; }
  double get_elapsed() const { return elapsed_; }

  void add_task(const std::shared_ptr<ActionTask>& task, double start, double duration);
  // Active entries, then pending ones.
  std::vector<ActionEntry<ActionTask>> get_entries() const;

  // Plays on from where the action stands; a completed action starts over.
  void play();
  // Stops and rewinds; every task hears `on_reset`.
  void reset();
  // Advances a playing action by `dt` ms times the play speed and drives the
  // active tasks.
  void update(double dt);

  const ActionTimeline<ActionTask>& timeline() const { return timeline_; }

 private:
  void drive_active();

  ActionTimeline<ActionTask> timeline_;
  std::int32_t state_ = kStopped;
  double duration_ = 0.0;
  double elapsed_ = 0.0;
  double play_speed_ = 1.0;
  std::string name_;
};

class ActionSeqComponent : public IComponent {
 public:
  using State = ActionComponent::State;
  // The name a sequence has until it is given one.
  static constexpr std::string_view kDefaultName = "Default Action Seq";

  ActionSeqComponent();

  std::shared_ptr<IComponent> clone() const override;

  void set_name(std::string name) { name_ = std::move(name); }
  const std::string& get_name() const { return name_; }
  // The end of the latest action.
  double get_duration() const { return timeline_.latest_end; }
  std::int32_t get_state() const { return state_; }
  double get_elapsed() const { return elapsed_; }

  void add_action(const std::shared_ptr<ActionComponent>& action, double start, double duration);
  std::vector<ActionEntry<ActionComponent>> get_entries() const;

  // Starts the sequence (a completed one from its beginning).
  void play();
  void update(double dt);

  const ActionTimeline<ActionComponent>& timeline() const { return timeline_; }

 private:
  ActionTimeline<ActionComponent> timeline_;
  std::int32_t state_ = ActionComponent::kStopped;
  double elapsed_ = 0.0;
  std::string name_{kDefaultName};
};

}  // namespace corvan::engine
