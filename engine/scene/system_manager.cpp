/*
 * Stores systems keyed by exact dynamic type and gives each a callback to its manager; a missed
 * lookup throws.
 */
#include "engine/scene/system_manager.hpp"

#include <stdexcept>

#include "engine/scene/type_name.hpp"

namespace corvan::engine {

SystemHandle::SystemHandle() : get_manager([]() -> SystemManager* { return nullptr; }) {}

SystemManager::Store::iterator SystemManager::add_system(std::unique_ptr<System> system) {
  if (!system) throw std::invalid_argument("Empty system cannot be added");
  system->get_manager = [this] { return this; };
  // A derived system is found only under its own type, never under a base type.
  const std::type_index key(typeid(*system));
  return systems_.insert(std::pair(key, std::move(system)));
}

void SystemManager::throw_missing(const std::type_info& type) {
  throw std::runtime_error(type_name(type) + " not in manager ");
}

}  // namespace corvan::engine
