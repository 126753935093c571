/*
 * Runs the render back end through one heap State that builds, in member order, a frame pacer
 * (DirectX 11 devices only), the pipeline resources, the render system, the picking system and
 * five object services that forward to the render system. Draw commands go to the render system
 * and, while a pick is in its recording step, also to the picking system. render_frame lets the
 * pacer wait, advances a pending pick by one step and submits the render system's frame. A pick
 * moves through three steps over three frames: enable recording, run the pick pass with the
 * camera, then read the index and call back.
 */
#include "backend/scene/render_backend.hpp"

#include <spdlog/spdlog.h>

#include <mutex>
#include <stdexcept>

#include "backend/device/errors.hpp"
#include "backend/device/texture_manager.hpp"
#include "backend/graph/device.hpp"
#include "backend/graph/failure_log.hpp"
#include "backend/graph/shader_loader.hpp"
#include "backend/graph/worker_executor.hpp"
#include "backend/scene/frame_pacer.hpp"
#include "backend/scene/material_manager.hpp"
#include "backend/scene/pickup_system.hpp"
#include "backend/scene/render_system.hpp"
#include "backend/scene/shader_resources.hpp"
#include "foundation/loggers.hpp"
#include "foundation/paths.hpp"

namespace corvan::backend {

namespace {

template <class T>
std::optional<std::reference_wrapper<T>> optional_ref(T* record) {
  if (!record) return std::nullopt;
  return std::ref(*record);
}

// The camera, light, screen and pipe services hand every call to the render
// system; they differ only in the store they read and in how they create and
// erase.
template <class T, class Interface, ObjStore<T> RenderSystemImpl::Stores::*Store,
          std::pair<std::uint32_t, T&> (RenderSystemImpl::*Create)(),
          void (RenderSystemImpl::*Erase)(std::uint32_t) noexcept>
class SystemService : public Interface {
 public:
  // Keeps the render system's address, so it must not outlive it; State declares render_system
  // before the services, so the services are destroyed first.
  explicit SystemService(RenderSystemImpl& system_) : system(&system_) {}
  // Create and Erase are the member pointers bound by each alias below, so every service reaches
  // the same render system by a different route.
  std::pair<std::uint32_t, T&> create() override { return (system->*Create)(); }
  void erase(const std::uint32_t& id) noexcept override { (system->*Erase)(id); }
  // The store is found again on each call, so a record erased at a frame's end reads as empty
  // afterwards.
  std::optional<std::reference_wrapper<T>> get(const std::uint32_t& id) override {
    return optional_ref((system->stores().*Store).find(id));
  }
  std::optional<std::reference_wrapper<const T>> get(const std::uint32_t& id) const override {
    // The explicit const T lets the non-const pointer from find bind as a reference to const.
    return optional_ref<const T>((system->stores().*Store).find(id));
  }

 protected:
  RenderSystemImpl* system;
};

using CamService = SystemService<Camera, IObjService<Camera>, &RenderSystemImpl::Stores::cameras,
                                 &RenderSystemImpl::create_camera, &RenderSystemImpl::erase_camera>;
using LightService = SystemService<Light, IObjService<Light>, &RenderSystemImpl::Stores::lights,
                                   &RenderSystemImpl::create_light, &RenderSystemImpl::erase_light>;
using TransformService = SystemService<TransformPipe, IObjService<TransformPipe>, &RenderSystemImpl::Stores::pipes,
                                       &RenderSystemImpl::create_pipe, &RenderSystemImpl::erase_pipe>;

// Adds the named and icon-bearing ways of making a screen; all three end in the render system's
// add_screen.
class ScreenService final : public SystemService<Screen, screen_::IScreenService, &RenderSystemImpl::Stores::screens,
                                                 &RenderSystemImpl::create_screen, &RenderSystemImpl::erase_screen> {
 public:
  using SystemService::SystemService;
  std::pair<std::uint32_t, Screen&> create_with_icon(std::string_view name, utils::Image<> icon) override {
    return system->create_screen_with_icon(name, std::move(icon));
  }
  std::pair<std::uint32_t, Screen&> create_named(std::string_view name) override {
    return system->create_named_screen(name);
  }
};

// Creates players straight in the render system's store, but erases through the render system, so
// erasure waits for the frame's end and drops the player's failure too.
class PlayerService final : public IObjService<IVideoPlayer> {
 public:
  PlayerService(Device& device_, RenderSystemImpl& system_)
      : device(&device_), system(&system_), players(&system_.players()) {}
  std::pair<std::uint32_t, IVideoPlayer&> create() override {
    // The player is built from the device; the store's VideoPlayerImpl reference binds to the
    // IVideoPlayer half of the pair.
    auto [id, player] = players->emplace(*device);
    return {id, player};
  }
  void erase(const std::uint32_t& id) noexcept override { system->erase_player(id); }
  std::optional<std::reference_wrapper<IVideoPlayer>> get(const std::uint32_t& id) override {
    return optional_ref<IVideoPlayer>(players->find(id));
  }
  std::optional<std::reference_wrapper<const IVideoPlayer>> get(const std::uint32_t& id) const override {
    return optional_ref<const IVideoPlayer>(players->find(id));
  }

 private:
  Device* device;
  RenderSystemImpl* system;
  // Taken once at construction; it points into the render system, which outlives this service.
  ObjStore<VideoPlayerImpl>* players;
};

// A copy of the camera as asked, used only when its record is gone by the time the pick pass runs.
struct PickRequest {
  Camera camera;
  float x = 0.0f;
  float y = 0.0f;  // pixel row counted from the bottom
  utils::ImgSize size;
  PickCallback callback;
};

// Loader, shader resources and pipeline resources are built in that order; a throw anywhere here
// fails the State constructor.
std::shared_ptr<PipelineResources> load_pipelines(Device& device) {
  // The shader description ships beside the program, whatever the working folder.
  const std::string description = k5::paths::executable_folder() + "/resources/materials.json";
  std::unique_ptr<shader_loader::IShaderLoader> loader = shader_loader::create_file_shader_loader(description, device);
  auto shaders = std::make_shared<ShaderResources>(loader);
  return std::make_shared<PipelineResources>(device, shaders);
}

// Frames the GPU may still be working on when the next one begins.
constexpr std::uint32_t kFramesInFlight = 2;

// Any device that is not DeviceDX11 gets no pacer, and render_frame then runs without waiting.
std::unique_ptr<FramePacer> make_pacer(Device& device) {
  auto* dx11 = dynamic_cast<DeviceDX11*>(&device);
  if (!dx11) return nullptr;
  // The fence carries the number of frames whose work has run.
  winrt::com_ptr<ID3D11Fence> fence;
  // The fence starts at 0, so no frame counts as done before its own signal.
  check_hr(dx11->d3d_device()->CreateFence(0, D3D11_FENCE_FLAG_NONE, IID_PPV_ARGS(fence.put())));
  FramePacer::Gpu gpu;
  // The pacer asks in frame order, so the n-th call is frame n.
  gpu.when_queued = [dx11, fence, frames = std::uint64_t{0}](std::function<void()>&& done) mutable {
    // The counter lives in the lambda: the first call is frame 1, the third signals 3, so a fence
    // value of n means frames 1 to n have run.
    const std::uint64_t frame = ++frames;
    auto signal = [dx11, fence, frame] {
      // The device group's immediate context is shared, so the signal holds its mutex.
      std::lock_guard lock(dx11->dev_group().mutex);
      check_hr(dx11->dev_group().context->Signal(fence.get(), frame));
    };
    try {
      // The worker runs jobs in order: this one runs once the frame's command
      // lists have gone on to the GPU's queue.
      dx11->worker_executor().post([signal, done = std::move(done)] {
        try {
          signal();
        } catch (...) {
          log_current_exception("Frame Fence Signal");
        }
        // done runs even when the signal threw, so the pacer always learns the frame ended.
        done();
      });
    } catch (...) {
      // The frame's wait must still end: signal behind what has run so far.
      signal();
      // The post's failure still reaches the pacer's caller after the fence was signalled here.
      throw;
    }
  };
  // With no event handle, SetEventOnCompletion blocks until the fence reaches `frames`.
  gpu.wait_for = [fence](std::uint64_t frames) { check_hr(fence->SetEventOnCompletion(frames, nullptr)); };
  return std::make_unique<FramePacer>(kFramesInFlight, std::move(gpu));
}

}  // namespace

// Member order matters: pipelines precede render_system, which takes them, and the services follow
// render_system, whose address they keep.
struct RenderBackend::State {
  State(Device& device, RenderBackend& backend)
      : pacer(make_pacer(device)),
        pipelines(load_pipelines(device)),
        render_system(device, pipelines),
        pickup(device, backend),
        cameras(render_system),
        lights(render_system),
        screens(render_system),
        pipes(render_system),
        players(device, render_system) {}

  // A pending request is dropped with its callback never called.
  ~State() { pick_request.reset(); }

  std::unique_ptr<FramePacer> pacer;
  std::shared_ptr<PipelineResources> pipelines;
  RenderSystemImpl render_system;
  PickupSystem pickup;
  CamService cameras;
  LightService lights;
  ScreenService screens;
  TransformService pipes;
  PlayerService players;
  // 0 is idle or about to enable recording, 1 is recording the pick's draws, anything else is
  // reading the result.
  std::int32_t pick_state = 0;
  std::optional<PickRequest> pick_request;
};

// The State receives *this so the picking system can reach the back end.
RenderBackend::RenderBackend(Device& device) { state = std::make_unique<State>(device, *this); }
RenderBackend::~RenderBackend() = default;
// A move hands over only the State pointer, so references from the service getters stay valid.
RenderBackend::RenderBackend(RenderBackend&&) noexcept = default;
RenderBackend& RenderBackend::operator=(RenderBackend&&) noexcept = default;

// Each getter returns a member of State, valid as long as this back end keeps it.
IObjService<Camera>& RenderBackend::cam_service() { return state->cameras; }
IObjService<Light>& RenderBackend::light_service() { return state->lights; }
screen_::IScreenService& RenderBackend::screen_service() { return state->screens; }
IObjService<TransformPipe>& RenderBackend::transform_service() { return state->pipes; }
IObjService<IVideoPlayer>& RenderBackend::player_service() { return state->players; }

// Materials go only to the render system; the picking system never receives them.
void RenderBackend::material_commands(const Material& material) { state->render_system.add_material(material); }

// Only what the cameras draw reaches the pick image, so a pick index counts
// the mesh draws that were drawn.
void RenderBackend::add_instance_commands(const Instance& instance) {
  // The picking system gets an instance only when the render system took it (a material came first
  // this frame) and only in step 1, so its indices match the mesh draws that were drawn.
  if (state->render_system.add_instance_commands(instance) && state->pick_state == 1) {
    state->pickup.add_instance(instance);
  }
}

void RenderBackend::set_skeleton() {
  state->render_system.set_skeleton();
  // In step 1 the skeleton call also goes to the picking system, whatever the render system did
  // with it.
  if (state->pick_state == 1) state->pickup.set_skeleton();
}

void RenderBackend::add_mesh_commands(const std::shared_ptr<MeshWrapper>& mesh) {
  // Same rule as instances: a mesh skipped for lack of a material never gets a pick index.
  if (state->render_system.add_mesh_commands(mesh) && state->pick_state == 1) state->pickup.add(mesh);
}

EnvBox* RenderBackend::add_env_box(const std::shared_ptr<Texture>& texture) {
  // A null texture is refused before the target check reads it.
  if (!texture) throw std::invalid_argument("Env Box Create Texture Empty");
  if (texture->target != texture::target_type::cube_map) {
    throw std::invalid_argument(fmt::format("Env Box Create Texture {} Target not Cube Map", texture->id));
  }
  // Every box made here carries handle 1; the returned address points into the render system's
  // stores.
  return &state->render_system.add_env_box(EnvBox{texture, 1});
}

void RenderBackend::remove_env_box(const std::shared_ptr<Texture>& texture) noexcept {
  // Compared by raw pointer, so a box set since with another texture is left alone.
  state->render_system.remove_env_box(texture.get());
}

void RenderBackend::select_point(const Camera& camera, const utils::ImgSize& size, const std::array<float, 2>& point,
                                 PickCallback callback) {
  // Rows from the bottom: the top row of the view is height - 1.
  const float y = static_cast<float>(size.height) - 1.0f - std::floor(point[1]);
  // A pending request is overwritten field by field without restarting its step; the earlier
  // callback is destroyed without being called.
  if (!state->pick_request) {
    state->pick_request = PickRequest{camera, point[0], y, size, std::move(callback)};
    return;
  }
  PickRequest& request = *state->pick_request;
  request.camera = camera;
  request.x = point[0];
  request.y = y;
  request.size = size;
  request.callback = std::move(callback);
}

void RenderBackend::render_frame() {
  FramePacer* pacer = state->pacer.get();
  // begin_frame may block while the GPU is too far behind.
  if (pacer) pacer->begin_frame();
  try {
    // The step runs before the frame's submit, and commands for the next frame arrive after this
    // render_frame, so enabling in step 0 records the frame handed in next.
    advance_pick();
    state->render_system.submit_render();
  } catch (...) {
    // end_frame runs on a throw as well, so every begin_frame is paired.
    if (pacer) pacer->end_frame();
    throw;
  }
  if (pacer) pacer->end_frame();
}

void RenderBackend::advance_pick() {
  if (state->pick_request) {
    PickRequest& request = *state->pick_request;
    switch (state->pick_state) {
      case 0:
        // From now on accepted draws also reach the picking system until the next render_frame.
        state->pickup.set_enabled(true);
        state->pick_state = 1;
        break;
      case 1: {
        // The camera as it is this frame, which is how its picture is drawn.
        const Camera* current = state->render_system.stores().cameras.find(request.camera.id);
        // Recording stops before the pass so draws of the following frame are not added.
        state->pickup.set_enabled(false);
        try {
          state->pickup.run(current ? *current : request.camera);
        } catch (...) {
          // A pass that cannot be made answers "nothing there" at once;
          // staying in this step would fail again in every frame.
          try {
            throw;
          } catch (const std::exception& e) {
            logger()->error("Pick Failed: {}", e.what());
          } catch (...) {
            logger()->error("Pick Failed: {}", "unknown exception");
          }
          // The partial pass is thrown away and the caller gets an empty answer; finish_pick
          // returns the state to 0.
          state->pickup.discard();
          finish_pick(std::nullopt);
          break;
        }
        state->pick_state = 2;
        break;
      }
      default: {
        std::optional<unsigned int> result;
        // A failed read answers "nothing there" rather than leaving the frame.
        try {
          // The y here counts rows from the bottom, as select_point stored it.
          if (auto index = state->pickup.pick(request.x, request.y, request.size)) {
            result = static_cast<unsigned int>(*index);
          }
        } catch (const std::exception& e) {
          logger()->error("Pick Failed: {}", e.what());
        }
        finish_pick(std::move(result));
        break;
      }
    }
  }
}

void RenderBackend::finish_pick(std::optional<unsigned int>&& result) {
  // The callback is moved out and the request and step reset before it runs, so a callback that
  // calls select_point starts a fresh request, and a throw from it leaves the back end idle.
  PickCallback callback = std::move(state->pick_request->callback);
  state->pick_request.reset();
  state->pick_state = 0;
  if (callback) callback(std::move(result));
}

BackendContext::BackendContext(std::unique_ptr<DeviceDX11> device, std::unique_ptr<RenderBackend> backend,
                               std::unique_ptr<MaterialManager> materials)
    : device_(std::move(device)), backend_(std::move(backend)), materials_(std::move(materials)) {}

// The back end holds references to the device, so the device is destroyed last.
BackendContext::~BackendContext() {
  materials_.reset();
  backend_.reset();
  device_.reset();
}

std::unique_ptr<BackendContext> create_backend() {
  std::unique_ptr<Device> created = create_device();
  // The result is taken as a DeviceDX11 by static_cast, which relies on create_device making one.
  std::unique_ptr<DeviceDX11> device(static_cast<DeviceDX11*>(created.release()));
  // If this throws, the unique_ptr destroys the device that was already built.
  auto backend = std::make_unique<RenderBackend>(*device);
  auto materials = std::make_unique<MaterialManager>();
  return std::make_unique<BackendContext>(std::move(device), std::move(backend), std::move(materials));
}

}  // namespace corvan::backend
