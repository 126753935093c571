#include "engine/scene/component_service.hpp"

#include <spdlog/spdlog.h>

#include <stdexcept>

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
  if (auto* handle = dynamic_cast<CompServiceHandle*>(component.get())) {
    handle->get_service = [anchor = std::weak_ptr<ComponentService*>(anchor_)]() -> std::weak_ptr<ComponentService> {
      const auto alive = anchor.lock();
      if (!alive) return {};
      return (*alive)->weak_from_this();
    };
  }
  const std::type_index key(typeid(*component));
  return store_.insert(std::pair(key, std::move(component)));
}

std::weak_ptr<IGameObject> ComponentService::get_owner() const { return owner_(); }

}  // namespace corvan::engine
