#include "engine/scene/backend_slot.hpp"

#include "backend/scene/render_backend.hpp"

namespace corvan::engine {

namespace {
std::unique_ptr<backend::BackendContext> slot;
}

void set_backend(std::unique_ptr<backend::BackendContext>& backend) {
  if (&backend == &slot) return;
  auto previous = std::move(slot);
  slot = std::move(backend);
}

backend::BackendContext* get_backend() { return slot.get(); }

std::unique_ptr<backend::BackendContext>& backend_slot() { return slot; }

void reset_backend() {
  // Empty first, so nothing destroyed with the root finds it still set.
  auto previous = std::move(slot);
  previous.reset();
}

}  // namespace corvan::engine
