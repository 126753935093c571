#pragma once
// The environment-map pass: the binder of the "Env Map" shaders and the
// execute function that draws the sky box behind a camera's scene.
//
// Vertex b0: projection x camera view (64 bytes, no depth remap); pixel t0/s0:
// the environment cube map and its sampler. The shaders put the box on the far
// plane, so it fills only pixels nothing else was drawn on.

#include <glm/mat4x4.hpp>
#include <memory>

#include "backend/graph/device_context.hpp"
#include "backend/passes/ambient_binder.hpp"
#include "backend/passes/camera.hpp"
#include "backend/passes/pass_resources.hpp"

namespace corvan::backend {

class IDescriptorSet;
class Mesh;
class Sampler;
class Texture;

class EnvMapBinder {
 public:
  // Uses only the creation operations of `context` and keeps no reference to it.
  explicit EnvMapBinder(IDeviceContext<0>& context);
  ~EnvMapBinder();
  EnvMapBinder(const EnvMapBinder&) = delete;
  EnvMapBinder& operator=(const EnvMapBinder&) = delete;

  // The texture must not be empty; an empty sampler leaves the one bound before.
  void set_env_texture(const std::shared_ptr<Texture>& texture, const std::shared_ptr<Sampler>& sampler);
  void attach_context(IDeviceContext<1>& context);
  void detach_context();
  // Sixteen floats, column by column.
  void set_mvp(const float* matrix);
  void bind(IDeviceContext<1>& context);

 private:
  passes::StageSets sets;
};

// Projection x view of the camera for the sky box (no depth remap).
glm::mat4 env_map_matrix(const Camera& camera);

// The pass body: one matrix write, the two sets and one draw of `mesh`.
ExecFunction create_env_map_exec(const Camera& camera, const std::shared_ptr<EnvMapBinder>& binder,
                                 const std::shared_ptr<Mesh>& mesh);

}  // namespace corvan::backend
