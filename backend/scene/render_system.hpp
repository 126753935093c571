#pragma once
// Everything a frame is made of: the object stores, the screens' state
// objects and the pipes' data objects, one renderer per camera, pipe and
// screen, the scene's lights, the frame's material command lists and the
// environment box; submit_render turns them into one frame.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "backend/passes/camera.hpp"
#include "backend/scene/cam_render_container.hpp"
#include "backend/scene/failure_latch.hpp"
#include "backend/scene/light.hpp"
#include "backend/scene/material_command_lists.hpp"
#include "backend/scene/obj_store.hpp"
#include "backend/scene/pipe_filter_pass.hpp"
#include "backend/scene/render_backend.hpp"
#include "backend/scene/screen.hpp"
#include "backend/scene/screen_renderer.hpp"
#include "backend/scene/shader_resources.hpp"
#include "backend/scene/transform_pipe.hpp"
#include "backend/scene/video_player.hpp"

namespace corvan::backend {

class Device;

class RenderSystemImpl {
 public:
  struct Stores {
    ObjStore<Light> lights;
    ObjStore<Camera> cameras;
    ObjStore<Screen> screens;
    ObjStore<TransformPipe> pipes;
    ObjStore<VideoPlayerImpl> players;
    std::optional<EnvBox> env_box;
    std::map<std::uint32_t, std::unique_ptr<transform_pipe::DataRef>> pipe_data;
    std::map<std::uint32_t, std::unique_ptr<screen::ImplRef>> screen_state;
  };

  RenderSystemImpl(Device& device, std::shared_ptr<PipelineResources> pipelines);
  ~RenderSystemImpl();
  RenderSystemImpl(const RenderSystemImpl&) = delete;
  RenderSystemImpl& operator=(const RenderSystemImpl&) = delete;

  std::pair<std::uint32_t, Camera&> create_camera();
  std::pair<std::uint32_t, Light&> create_light();
  std::pair<std::uint32_t, Screen&> create_screen();
  std::pair<std::uint32_t, Screen&> create_named_screen(std::string_view name);
  std::pair<std::uint32_t, Screen&> create_screen_with_icon(std::string_view name, utils::Image<> icon);
  std::pair<std::uint32_t, TransformPipe&> create_pipe();

  // Each drops the object's renderer (and, for a light, every entry that
  // refers to it) before the record goes. Unknown ids change nothing. Asked
  // during submit_render, they take effect at the frame's end.
  void erase_camera(std::uint32_t id) noexcept;
  void erase_light(std::uint32_t id) noexcept;
  void erase_screen(std::uint32_t id) noexcept;
  void erase_pipe(std::uint32_t id) noexcept;
  void erase_player(std::uint32_t id) noexcept;

  EnvBox& add_env_box(const EnvBox& box);
  // Empties the environment box while it holds `texture`; a box set since
  // with another texture stays.
  void remove_env_box(const Texture* texture) noexcept;
  // False, and logged, for a draw before the frame's first material.
  bool add_mesh_commands(const std::shared_ptr<MeshWrapper>& mesh);
  bool add_instance_commands(const Instance& instance);
  void set_skeleton() { command_lists.set_skeleton(); }
  void add_material(const Material& material) { command_lists.add_material(material); }

  // One frame: video uploads, screens, pipes, cameras. A failing renderer is
  // logged once and the rest of the frame still runs; the command lists are
  // emptied in every case.
  void submit_render();

  Device& device() { return device_; }
  Stores& stores() { return stores_; }
  ObjStore<VideoPlayerImpl>& players() { return stores_.players; }
  const std::vector<std::shared_ptr<CamRenderContainer>>& cameras() const { return cam_containers; }
  const std::vector<std::shared_ptr<PipeFilterPass>>& pipes() const { return pipe_passes; }
  const std::vector<std::shared_ptr<ScreenRenderer>>& screens() const { return screen_renderers; }

 private:
  std::pair<std::uint32_t, Screen&> add_screen(std::unique_ptr<screen::ImplRef> state);
  std::shared_ptr<CamRenderContainer> find_container(std::uint32_t camera_id) const;
  std::shared_ptr<PipeFilterPass> find_pipe_for_screen(std::uint32_t screen_id) const;
  using Eraser = void (RenderSystemImpl::*)(std::uint32_t) noexcept;
  bool erase_after_frame(Eraser erase, std::uint32_t id) noexcept;
  void end_frame() noexcept;
  void note_skipped_draw();
  template <class Step>
  void guarded(const void* renderer, const char* where, Step&& step) noexcept;

  Device& device_;
  std::shared_ptr<PipelineResources> pipeline_resources;
  PipelineGetter pipeline_getter;
  Stores stores_;
  std::vector<LightEntry> light_list;
  MaterialCommandLists command_lists;
  std::vector<std::shared_ptr<CamRenderContainer>> cam_containers;
  std::vector<std::shared_ptr<PipeFilterPass>> pipe_passes;
  std::vector<std::shared_ptr<ScreenRenderer>> screen_renderers;
  FailureLatch failures;
  bool skipped_this_frame = false;
  bool skipped_last_frame = false;
  bool in_frame = false;
  std::vector<std::pair<Eraser, std::uint32_t>> erased_in_frame;
};

}  // namespace corvan::backend
