/*
 * Binds the sky-box pass's resources and builds its body for each frame. An EnvMapBinder owns a
 * vertex and a pixel register set, and set_env_texture fills the pixel set. The execute function
 * attaches both sets to the pass's deferred context, writes the matrix into the vertex set, binds
 * the sets at slots 0 and 1, detaches them, then draws the cube.
 */
#include "backend/passes/env_map_binder.hpp"

#include <glm/gtc/type_ptr.hpp>

#include "backend/device/mesh_manager.hpp"
#include "backend/device/sampler_manager.hpp"
#include "backend/graph/descriptor_set.hpp"
#include "backend/passes/pass_matrices.hpp"
#include "backend/passes/pass_resources.hpp"

namespace corvan::backend {

EnvMapBinder::EnvMapBinder(IDeviceContext<0>& context) : sets(context) {
  // A zero matrix is written at construction, so the vertex block holds 64 defined bytes before
  // the first frame's set_mvp.
  const glm::mat4 zero(0.0f);
  set_mvp(glm::value_ptr(zero));
}

EnvMapBinder::~EnvMapBinder() = default;

void EnvMapBinder::set_env_texture(const std::shared_ptr<Texture>& texture, const std::shared_ptr<Sampler>& sampler) {
  passes::bind_texture_and_sampler(*sets.pixel, 0, texture, sampler);
}

void EnvMapBinder::attach_context(IDeviceContext<1>& context) { sets.attach_context(context); }

void EnvMapBinder::detach_context() { sets.detach_context(); }

void EnvMapBinder::set_mvp(const float* matrix) {
  sets.vertex->set_block_data(0, static_cast<const void*>(matrix), 16 * sizeof(float));
}

void EnvMapBinder::bind(IDeviceContext<1>& context) {
  context.bind_descriptor_set(0, sets.vertex);
  context.bind_descriptor_set(1, sets.pixel);
}

glm::mat4 env_map_matrix(const Camera& camera) {
  return pass_perspective(pass_aspect(camera.dimension.width, camera.dimension.height)) * camera_view(camera);
}

ExecFunction create_env_map_exec(const Camera& camera, const std::shared_ptr<EnvMapBinder>& binder,
                                 const std::shared_ptr<Mesh>& mesh) {
  // The camera is captured by value, so the body uses the camera as it was when the pass was
  // recorded.
  return [binder, camera, mesh](IDeviceContext<1>& context) {
    const glm::mat4 mvp = env_map_matrix(camera);
    {
      // The binder stays attached only while the matrix is written and the sets are bound; the
      // draw runs after the guard's scope has closed.
      passes::AttachGuard<EnvMapBinder> attached(*binder, context);
      binder->set_mvp(glm::value_ptr(mvp));
      binder->bind(context);
    }
    context.draw_mesh(mesh->id);
  };
}

}  // namespace corvan::backend
