#pragma once
// The back-end root and the render back end: the one object through which the
// engine, the UI and the application reach rendering. Each frame the engine
// hands in its draw commands (materials, transforms, meshes), may ask which
// mesh lies under a point of a camera's view, and calls render_frame once.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "backend/device/command_list.hpp"
#include "backend/passes/camera.hpp"
#include "backend/scene/light.hpp"
#include "backend/scene/mesh_primitives.hpp"
#include "backend/scene/obj_service.hpp"
#include "backend/scene/screen.hpp"
#include "backend/scene/transform_pipe.hpp"
#include "foundation/image.hpp"

namespace corvan::backend {

class Device;
class DeviceDX11;
class IVideoPlayer;
class Material;
class MaterialManager;
class Texture;

// The scene's one sky box: a cube-map texture and the handle its caller gave.
struct EnvBox {
  std::shared_ptr<Texture> texture;
  std::int32_t handle = 0;
};

using PickCallback = std::function<void(std::optional<unsigned int>&&)>;

class RenderBackend {
 public:
  // Loads "resources/materials.json" beside the executable and
  // builds the render system, the picking system and the object services.
  explicit RenderBackend(Device& device);
  ~RenderBackend();
  RenderBackend(RenderBackend&&) noexcept;
  RenderBackend& operator=(RenderBackend&&) noexcept;

  IObjService<Camera>& cam_service();
  IObjService<Light>& light_service();
  screen_::IScreenService& screen_service();
  IObjService<TransformPipe>& transform_service();
  IObjService<IVideoPlayer>& player_service();

  // Draw-command intake, per drawn object: its material, then its transform
  // and meshes. The meshes and transforms that follow a material are drawn
  // with it; those handed in before any material of the frame are skipped
  // (logged once per frame).
  void material_commands(const Material& material);
  void add_instance_commands(const Instance& instance);
  // Skeletons are not drawn: logs "Set Skeleton not set in mat commandlist".
  void set_skeleton();
  template <class SkeletonRecord>
  void set_skeleton(const SkeletonRecord&) {
    set_skeleton();
  }
  void add_mesh_commands(const std::shared_ptr<MeshWrapper>& mesh);

  // The texture must be a cube map, else std::invalid_argument
  // "Env Box Create Texture {} Target not Cube Map". Replaces an earlier box;
  // the address stays valid for the back end's life, the box in it until
  // remove_env_box.
  EnvBox* add_env_box(const std::shared_ptr<Texture>& texture);
  // Empties the environment box while it holds `texture` (its owner went); a
  // box set since with another texture stays.
  void remove_env_box(const std::shared_ptr<Texture>& texture) noexcept;

  // Asks which mesh draw lies under `point` (pixels, y from the top) of a view
  // of `size` seen by `camera`. The callback runs once, on the main thread,
  // inside the third render_frame from now, with the index of the mesh draw
  // among those handed in during the frame after the next render_frame, or
  // empty when nothing is there. A newer request replaces a pending one.
  void select_point(const Camera& camera, const utils::ImgSize& size, const std::array<float, 2>& point,
                    PickCallback callback);

  // Advances a pending pick by one step, then renders the frame: video
  // uploads, screens, pipes, cameras. Waits first while the GPU is more than
  // one frame behind, so queued work never grows past two frames.
  void render_frame();

 private:
  void advance_pick();
  void finish_pick(std::optional<unsigned int>&& result);

  struct State;
  std::unique_ptr<State> state;
};

class BackendContext {
 public:
  BackendContext(std::unique_ptr<DeviceDX11> device, std::unique_ptr<RenderBackend> backend,
                 std::unique_ptr<MaterialManager> materials);
  // Destroys the material manager, then the render back end, then the device.
  ~BackendContext();
  BackendContext(const BackendContext&) = delete;
  BackendContext& operator=(const BackendContext&) = delete;

  DeviceDX11* device() { return device_.get(); }
  RenderBackend& render_backend() { return *backend_; }
  MaterialManager& material_manager() { return *materials_; }

 private:
  std::unique_ptr<DeviceDX11> device_;
  std::unique_ptr<RenderBackend> backend_;
  std::unique_ptr<MaterialManager> materials_;
};

// The device with its worker thread, the render back end over it and a
// material manager; what was built is destroyed again when a step throws.
std::unique_ptr<BackendContext> create_backend();

}  // namespace corvan::backend
