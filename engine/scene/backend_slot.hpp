#pragma once
// The engine's one back-end root, filled at start-up and emptied at shut-down;
// every component and engine service reaches the render back end through it.

#include <memory>

namespace corvan::backend {
class BackendContext;
}

namespace corvan::engine {

// Takes over `backend` (leaving it empty) and destroys the root held before.
// Given the slot itself, does nothing.
void set_backend(std::unique_ptr<backend::BackendContext>& backend);
// The held root; null when the slot is empty.
backend::BackendContext* get_backend();
std::unique_ptr<backend::BackendContext>& backend_slot();
// Empties the slot first, then destroys the root it held.
void reset_backend();

}  // namespace corvan::engine
