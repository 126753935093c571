/*
 * Keeps one time system for actions and one for sequences and calls them in that fixed order, so
 * within a frame every action advances before any sequence does. Each system fills its component
 * list from the scene only through gather, at init and at reset.
 */
#pragma once
// The action system's two time systems: actions first, then sequences.

#include <memory>

#include "engine/actions/time_system.hpp"
#include "engine/systems/frame_systems.hpp"

namespace corvan::engine {

class ActionSystem::Impl {
 public:
  explicit Impl(const SceneHandle& scene)
      : scene_(scene),
        actions_(std::make_unique<action::TimeSystem<ActionComponent>>(scene)),
        sequences_(std::make_unique<action::TimeSystem<ActionSeqComponent>>(scene)) {}
  // Releases sequences before actions, the same order member destruction would take.
  ~Impl() {
    sequences_.reset();
    actions_.reset();
  }

  void init() {
    actions_->gather();
    sequences_->gather();
  }
  void reset() {
    // Regathering after the clear picks up objects added to or removed from the scene since init.
    actions_->components.clear();
    sequences_->components.clear();
    actions_->gather();
    sequences_->gather();
  }
  // Each system measures its own dt, so the two read the clock separately.
  void update() {
    actions_->update();
    sequences_->update();
  }

  action::TimeSystem<ActionComponent>& actions() { return *actions_; }
  action::TimeSystem<ActionSeqComponent>& sequences() { return *sequences_; }

 private:
  SceneHandle scene_;
  std::unique_ptr<action::TimeSystem<ActionComponent>> actions_;
  std::unique_ptr<action::TimeSystem<ActionSeqComponent>> sequences_;
};

}  // namespace corvan::engine
