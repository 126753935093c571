/*
 * Forwards init, reset and update to an Impl that holds both time systems.
 */
#include "engine/actions/action_system_impl.hpp"

namespace corvan::engine {

// The getter holds the scene by reference, so the scene must outlive this system.
ActionSystem::ActionSystem(Scene& scene) : impl_(std::make_unique<Impl>([&scene]() -> Scene& { return scene; })) {}
ActionSystem::~ActionSystem() = default;

void ActionSystem::init() { impl_->init(); }
void ActionSystem::reset() { impl_->reset(); }
void ActionSystem::update() { impl_->update(); }

}  // namespace corvan::engine
