#pragma once
// The render back end's object services as the components reach them: through
// the engine's back-end slot on every call, never a kept reference.

#include <cstdint>

#include "backend/scene/render_backend.hpp"
#include "engine/scene/backend_slot.hpp"

namespace corvan::engine::services {

// The render back end of the slot's root; the slot must hold one.
inline backend::RenderBackend& render_backend() { return get_backend()->render_backend(); }

// The record `id` of `service`; the record must exist, which holds from its
// component's construction to its destruction.
template <class Service>
auto& record(Service& service, std::uint32_t id) {
  return service.get(id).value().get();
}

// Erases `id` when the back end is still there and, if `look_up_first`, only
// when the service still holds the record.
template <class ServiceOf>
void erase_if_present(ServiceOf service_of, std::uint32_t id, bool look_up_first) {
  if (!backend_slot()) return;
  auto& service = service_of(render_backend());
  if (look_up_first && !service.get(id)) return;
  service.erase(id);
}

}  // namespace corvan::engine::services
