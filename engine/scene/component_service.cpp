#include "engine/scene/component_service.hpp"

#include <spdlog/spdlog.h>

#include <stdexcept>
#include <utility>

#include "engine/components/translation_component.hpp"
#include "engine/scene/game_object.hpp"
#include "engine/scene/logger.hpp"
#include "engine/scene/type_name.hpp"

namespace corvan::engine {

CompServiceHandle::CompServiceHandle() : get_service([] { return std::weak_ptr<ComponentService>(); }) {}

std::weak_ptr<IGameObject> CompServiceHandle::get_owner() const {
  if (!get_service) return {};
  const auto service = get_service().lock();
  if (!service) return {};
  return service->get_owner();
}

ComponentService::ComponentService(const OwnerQuery& owner)
    : anchor_(std::make_shared<ComponentService*>(this)), owner_(owner) {}

ComponentService::ComponentService(const OwnerQuery& owner, const ComponentService& source) : ComponentService(owner) {
  for (const auto& [type, component] : source.store_) {
    auto copy = component->clone();
    if (!copy) {
      logger()->warn("Component {} left out of the copy", type_name(typeid(*component)));
      continue;
    }
    add_component(std::move(copy));
  }
}

ComponentService::~ComponentService() {
  logger()->debug("Component Service Delete");
  owner_ = nullptr;
  store_.clear();
}

ComponentService::Store::iterator ComponentService::add_component(std::shared_ptr<IComponent> component) {
  if (!component) throw std::invalid_argument("Empty component cannot be added");
  auto* handle = dynamic_cast<CompServiceHandle*>(component.get());
  CompServiceHandle::ServiceQuery linked_before;
  if (handle) {
    linked_before = std::exchange(
        handle->get_service, [anchor = std::weak_ptr<ComponentService*>(anchor_)]() -> std::weak_ptr<ComponentService> {
          const auto alive = anchor.lock();
          if (!alive) return {};
          return (*alive)->weak_from_this();
        });
  }
  const std::type_index key(typeid(*component));
  const auto* transform =
      key == typeid(TranslationComponent) ? static_cast<const TranslationComponent*>(component.get()) : nullptr;
  const auto stored = store_.insert(std::pair(key, std::move(component)));
  // Linked here, a transform is placed by this object's parent, and may now
  // place the transforms of its children: where the chain that places it
  // comes back to it, it would never be placed. It goes back to where it was.
  if (transform && placement_loops(*transform)) {
    handle->get_service = std::move(linked_before);
    store_.erase(stored);
    throw std::invalid_argument("Transform cannot be added where the transforms that place it lead back to it");
  }
  return stored;
}

// A transform added to a service is walked up from at once, and a service
// made with an empty query belongs to no object.
std::weak_ptr<IGameObject> ComponentService::get_owner() const {
  return owner_ ? owner_() : std::weak_ptr<IGameObject>();
}

}  // namespace corvan::engine
