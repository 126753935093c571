#pragma once
// Sub-systems: per-frame work over a list of scene objects or component
// tuples, gathered by a scene query at `init`, on `refresh` and, when a
// period is given, again whenever that period has passed.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "engine/scene/engine_clock.hpp"
#include "engine/systems/scene_query.hpp"

namespace corvan::engine {

class ISubSystem {
 public:
  virtual ~ISubSystem() = default;
  virtual void init() = 0;
  virtual void refresh() = 0;
  virtual void update() = 0;
};

template <class P>
class SubSystem : public P, public ISubSystem {
 public:
  using List = typename P::List;

  SubSystem(const SceneHandle& scene, std::optional<std::chrono::milliseconds> period)
      : scene_(scene), period_(period), last_query_ns_(steady_now_ns()) {}

  // Gathers the list and tells `on_list_changed`.
  void init() override {
    requery();
    on_list_changed(list_);
  }
  // Empties the list, gathers it again and tells `on_list_changed`; the
  // period is not restarted.
  void refresh() override {
    list_.clear();
    requery();
    on_list_changed(list_);
  }
  // Processes the list, then gathers it again when the period has passed.
  void update() override {
    process(list_);
    if (!period_) return;
    const std::int64_t now = steady_now_ns();
    if (now - last_query_ns_ < static_cast<std::int64_t>(period_->count()) * 1'000'000) return;
    requery();
    last_query_ns_ = now;
  }

  const List& list() const { return list_; }

 protected:
  virtual void process(List& list) = 0;
  virtual void on_list_changed(List& /*list*/) {}

 private:
  // The new list is built completely beside the old one (whose storage is
  // reused from the last query, so a steady scene allocates nothing) before
  // it replaces it; the old elements are released only after that.
  void requery() {
    Scene& scene = scene_();
    spare_.clear();
    P::query_into(scene, spare_);
    list_.swap(spare_);
    spare_.clear();
  }

  List list_;
  SceneHandle scene_;
  std::optional<std::chrono::milliseconds> period_;
  std::int64_t last_query_ns_;
  List spare_;
};

}  // namespace corvan::engine
