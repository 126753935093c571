#pragma once
// A timeline of timed entries on a clock of its own: entries start when the
// clock enters their interval (start, start + duration] and complete when it
// leaves it.

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace corvan::engine {

template <class T>
struct ActionEntry {
  double duration = 0.0;  // ms
  double start = 0.0;     // ms on the timeline's clock
  std::shared_ptr<T> task;

  bool active_at(double time) const { return start < time && time <= start + duration; }
};

template <class T>
class ActionTimeline {
 public:
  using Entry = ActionEntry<T>;
  using Callback = std::function<void(const std::shared_ptr<T>&)>;

  std::vector<Callback> on_start;
  std::vector<Callback> on_reset;
  std::vector<Callback> on_complete;
  // Inactive entries by start (equal starts in order of insertion).
  std::vector<Entry> pending;
  // Active entries in the order they became active.
  std::vector<Entry> active;
  double latest_end = 0.0;
  double time = 0.0;

  // Inserts after every pending entry whose start is not greater.
  void insert(const Entry& entry) {
    const auto place = std::upper_bound(pending.begin(), pending.end(), entry.start,
                                        [](double start, const Entry& other) { return start < other.start; });
    pending.insert(place, entry);
  }

  // One step at the current time: entries active now start, entries active
  // before but not now complete; then the clock moves on by `dt`.
  double advance(double dt) {
    const double now = time;
    move_if(pending, [now](const Entry& entry) { return entry.active_at(now); });
    for (const auto& entry : moving_) run(on_start, entry.task);
    active.insert(active.end(), moving_.begin(), moving_.end());

    move_if(active, [now](const Entry& entry) { return !entry.active_at(now); });
    for (const auto& entry : moving_) run(on_complete, entry.task);
    for (const auto& entry : moving_) insert(entry);
    moving_.clear();

    time = now + dt;
    return time;
  }

  // Every active entry back into `pending`, in the order of the active list.
  void deactivate_all() {
    for (const auto& entry : active) insert(entry);
    active.clear();
  }

 private:
  static void run(const std::vector<Callback>& callbacks, const std::shared_ptr<T>& task) {
    for (const auto& callback : callbacks) callback(task);
  }

  // Moves the entries matching `test` out of `from` into `moving_`, both
  // keeping their order. The scratch list keeps its storage between frames.
  template <class Test>
  void move_if(std::vector<Entry>& from, Test test) {
    moving_.clear();
    auto kept = from.begin();
    for (auto it = from.begin(); it != from.end(); ++it) {
      if (test(*it)) {
        moving_.push_back(std::move(*it));
      } else {
        if (kept != it) *kept = std::move(*it);
        ++kept;
      }
    }
    from.erase(kept, from.end());
  }

  std::vector<Entry> moving_;
};

}  // namespace corvan::engine
