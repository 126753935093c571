#pragma once
// A real back end in the engine's slot from construction to destruction, so
// members of a fixture that derives from it can use the device.

#include <memory>

#include "backend/graph/device.hpp"
#include "backend/graph/device_context.hpp"
#include "backend/scene/material_manager.hpp"
#include "backend/scene/render_backend.hpp"
#include "engine/scene/backend_slot.hpp"

namespace corvan::k5::testing {

class BackendScope {
 public:
  BackendScope() {
    auto root = backend::create_backend();
    engine::set_backend(root);
  }
  ~BackendScope() { engine::reset_backend(); }
  BackendScope(const BackendScope&) = delete;
  BackendScope& operator=(const BackendScope&) = delete;

  static backend::Device& device() { return *engine::get_backend()->device(); }
  static backend::MaterialManager& manager() { return engine::get_backend()->material_manager(); }
  static backend::RenderBackend& render() { return engine::get_backend()->render_backend(); }
  static std::shared_ptr<backend::IDeviceContext<0>> immediate() { return device().create_immediate_context(); }
};

}  // namespace corvan::k5::testing
