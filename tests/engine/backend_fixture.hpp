#pragma once
// A real back end in the engine's slot for each test, emptied afterwards.

#include <gtest/gtest.h>

#include <memory>

#include "backend/graph/device.hpp"
#include "backend/graph/device_context.hpp"
#include "backend/scene/render_backend.hpp"
#include "engine/scene/backend_slot.hpp"

namespace corvan::engine::testing {

class BackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto root = backend::create_backend();
    set_backend(root);
  }
  void TearDown() override { reset_backend(); }

  static backend::RenderBackend& render() { return get_backend()->render_backend(); }
  static backend::Device& device() { return *get_backend()->device(); }
  std::shared_ptr<backend::IDeviceContext<0>> immediate() { return device().create_immediate_context(); }
};

}  // namespace corvan::engine::testing
