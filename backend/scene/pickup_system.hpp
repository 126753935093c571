#pragma once
// Colour-ID picking: the mesh draws of one frame are rendered with the
// camera's view and projection into an off-screen 500 x 500 target, each in a
// flat colour that encodes its position in the frame's draw order; one pixel
// under the point is read back later.

#include <cstdint>
#include <memory>
#include <optional>

#include "backend/device/command_list.hpp"
#include "backend/passes/camera.hpp"
#include "foundation/image.hpp"

namespace corvan::backend {

class Device;
class RenderBackend;
struct MeshWrapper;

class PickupSystem {
 public:
  PickupSystem(Device& device, RenderBackend& backend);
  ~PickupSystem();
  PickupSystem(PickupSystem&&) noexcept;
  PickupSystem& operator=(PickupSystem&&) noexcept;

  void set_enabled(bool enabled);
  // While enabled, mesh draws and transforms are collected for the next run.
  void add(const std::shared_ptr<MeshWrapper>& mesh);
  void add_instance(const Instance& instance);
  // Skeletons are not picked.
  void set_skeleton() {}
  // Renders the collected draws as `camera` sees them and empties the list.
  void run(const Camera& camera);
  // Forgets the collected draws and the last run's pass, after a failed run.
  void discard();
  // The index of the mesh draw under (x, y) of a view of `size`, y counted
  // from the bottom row (0) up; empty for the background and for points
  // outside the view. Waits for the last run's pass first.
  std::optional<int> pick(double x, double y, const utils::ImgSize& size);

 private:
  class Impl;
  std::unique_ptr<Impl> impl;
};

}  // namespace corvan::backend
