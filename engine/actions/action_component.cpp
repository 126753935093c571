/*
 * Plays timed tasks on a timeline. ActionComponent moves its elapsed time forward by play speed
 * times dt on each update, and gives each active task its progress fraction. ActionSeqComponent
 * schedules whole ActionComponents on its own timeline and plays each one when its start callback
 * fires. Entries are added first, then play() is called, then update() runs each frame; reset()
 * returns an action to stopped.
 */
#include "engine/actions/action_component.hpp"

#include <algorithm>

namespace corvan::engine {

namespace {

template <class T>
void add_entry(ActionTimeline<T>& timeline, const std::shared_ptr<T>& task, double start, double duration) {
  // latest_end holds the furthest end of any entry: entries (start 0, duration 2) and (start 1,
  // duration 3) give 4.
  timeline.latest_end = std::max(timeline.latest_end, start + duration);
  timeline.insert(ActionEntry<T>{duration, start, task});
}

template <class T>
std::vector<ActionEntry<T>> entries_of(const ActionTimeline<T>& timeline) {
  std::vector<ActionEntry<T>> entries;
  // Active entries come before pending ones in the result.
  entries.reserve(timeline.active.size() + timeline.pending.size());
  entries.insert(entries.end(), timeline.active.begin(), timeline.active.end());
  entries.insert(entries.end(), timeline.pending.begin(), timeline.pending.end());
  return entries;
}

// Puts a timeline into the playing state; a completed one starts over, its
// running entries back to pending without callbacks.
template <class T>
void start_playing(std::int32_t& state, double& elapsed, ActionTimeline<T>& timeline) {
  if (state == ActionComponent::kCompleted) {
    elapsed = 0.0;
    timeline.time = 0.0;
    timeline.deactivate_all();
  }
  state = ActionComponent::kPlaying;
}

}  // namespace

ActionComponent::ActionComponent() {
  // These callbacks forward the timeline's start, reset and complete events to the matching hooks
  // on each task.
  timeline_.on_start.emplace_back([](const std::shared_ptr<ActionTask>& task) { task->on_start(); });
  timeline_.on_reset.emplace_back([](const std::shared_ptr<ActionTask>& task) { task->on_reset(); });
  timeline_.on_complete.emplace_back([](const std::shared_ptr<ActionTask>& task) { task->on_complete(); });
}

std::shared_ptr<IComponent> ActionComponent::clone() const { return std::make_shared<ActionComponent>(*this); }

void ActionComponent::add_task(const std::shared_ptr<ActionTask>& task, double start, double duration) {
  add_entry(timeline_, task, start, duration);
}

std::vector<ActionEntry<ActionTask>> ActionComponent::get_entries() const { return entries_of(timeline_); }

void ActionComponent::play() { start_playing(state_, elapsed_, timeline_); }

void ActionComponent::reset() {
  state_ = kStopped;
  elapsed_ = 0.0;
  timeline_.time = 0.0;
  timeline_.deactivate_all();
  // Each entry left in pending after deactivate_all gets the on_reset callbacks.
  for (const auto& entry : timeline_.pending) {
    for (const auto& callback : timeline_.on_reset) callback(entry.task);
  }
}

void ActionComponent::drive_active() {
  // Progress is the fraction of the entry's span that has passed: elapsed 1.5, start 1 and
  // duration 2 give 0.25.
  for (const auto& entry : timeline_.active) entry.task->step((elapsed_ - entry.start) / entry.duration);
}

void ActionComponent::update(double dt) {
  if (state_ != kPlaying) return;
  // At play speed 2, a dt of 0.1 adds 0.2.
  elapsed_ += play_speed_ * dt;
  // Completion is judged against duration_, not latest_end, and the timeline does not advance on
  // the completing frame.
  if (elapsed_ > duration_) {
    state_ = kCompleted;
    // The tasks still running are driven to where the action ends, so an
    // animation that lasts as long as its action reaches its end pose.
    drive_active();
    return;
  }
  timeline_.advance(play_speed_ * dt);
  drive_active();
}

ActionSeqComponent::ActionSeqComponent() {
  // When an entry starts, its action is played, so a completed action starts over.
  timeline_.on_start.emplace_back([](const std::shared_ptr<ActionComponent>& action) { action->play(); });
}

std::shared_ptr<IComponent> ActionSeqComponent::clone() const { return std::make_shared<ActionSeqComponent>(*this); }

void ActionSeqComponent::add_action(const std::shared_ptr<ActionComponent>& action, double start, double duration) {
  add_entry(timeline_, action, start, duration);
}

std::vector<ActionEntry<ActionComponent>> ActionSeqComponent::get_entries() const { return entries_of(timeline_); }

void ActionSeqComponent::play() { start_playing(state_, elapsed_, timeline_); }

void ActionSeqComponent::update(double dt) {
  if (state_ != ActionComponent::kPlaying) return;
  // The sequence ignores play speed and completes on the first update where elapsed passes
  // latest_end.
  elapsed_ += dt;
  timeline_.advance(dt);
  if (elapsed_ > timeline_.latest_end) state_ = ActionComponent::kCompleted;
}

}  // namespace corvan::engine
