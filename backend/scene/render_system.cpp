/*
 * Keeps the stores of cameras, lights, screens, pipes and video players together with one renderer
 * per record, and runs a frame over them in submit_render: video uploads, then screens, then pipe
 * filters, then every camera recording the frame's merged draw commands. Creation adds the record
 * first and its renderer second, erasing the record again if the renderer throws. Erasures asked
 * for during a frame are queued and replayed when it ends, so the frame's loops keep what they
 * use. Each renderer step is guarded: a throw is reported to the failure latch under that
 * renderer's address, and the frame carries on.
 */
#include "backend/scene/render_system.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>

#include "backend/device/sampler_manager.hpp"
#include "backend/graph/device.hpp"
#include "backend/graph/device_context.hpp"
#include "foundation/loggers.hpp"

namespace corvan::backend {

namespace {
// Made once through an immediate context and handed to the command lists as their sampler.
std::shared_ptr<Sampler> make_default_sampler(Device& device) {
  SamplerDesc desc;
  desc.mag_filter = 0;
  desc.min_filter = 0;
  desc.mipmap_mode = 0;
  desc.address_mode_u = 0;
  desc.address_mode_v = 0;
  desc.address_mode_w = 0;
  desc.min_lod = 0.0f;
  desc.max_lod = 0.25f;
  desc.lod_bias = 0.0f;
  desc.border_color = 3;
  return device.create_immediate_context()->create_sampler(desc);
}

// Removes the first renderer whose object has `id`, and its failure; the
// others keep their order.
template <class Renderer, class IdOf>
void drop_renderer(std::vector<std::shared_ptr<Renderer>>& renderers, FailureLatch& failures, std::uint32_t id,
                   IdOf id_of) {
  // Linear search; when no renderer matches the id, nothing changes.
  auto it =
      std::find_if(renderers.begin(), renderers.end(), [&](const auto& renderer) { return id_of(*renderer) == id; });
  if (it == renderers.end()) return;
  // The failure is keyed by the renderer's address, so it is cleared before the erase can free
  // that renderer.
  failures.clear(it->get());
  renderers.erase(it);
}
}  // namespace

// The getter captures its own shared_ptr, so the pipeline cache lives as long as any camera
// container holding the getter.
RenderSystemImpl::RenderSystemImpl(Device& device, std::shared_ptr<PipelineResources> pipelines)
    : device_(device),
      pipeline_resources(pipelines),
      pipeline_getter([cache = pipelines](std::string_view name, const utils::ImgSize& size) {
        return cache->get_or_create(name, size);
      }),
      command_lists(make_default_sampler(device)) {}

// Renderers go first, while the stores and lights they use still exist.
RenderSystemImpl::~RenderSystemImpl() {
  screen_renderers.clear();
  pipe_passes.clear();
  cam_containers.clear();
  for (LightEntry& entry : light_list) {
    // Locking and unlocking each light's mutex waits until no holder still uses the light before
    // the list is destroyed.
    entry.mutex->lock();
    entry.mutex->unlock();
  }
}

std::pair<std::uint32_t, Camera&> RenderSystemImpl::create_camera() {
  // The record comes first so the container can bind to it; if the container throws, the record is
  // erased and the id does not remain.
  auto [id, camera] = stores_.cameras.emplace();
  logger()->info("Camera Created with ID {}", id);
  try {
    auto container = std::make_shared<CamRenderContainer>(camera, device_, pipeline_getter);
    // A new camera picks up every light that already exists.
    for (const LightEntry& entry : light_list) container->add_light(entry);
    cam_containers.push_back(std::move(container));
  } catch (...) {
    stores_.cameras.erase(id);
    throw;
  }
  logger()->info("Camera {} Add", id);
  return {id, camera};
}

std::pair<std::uint32_t, Light&> RenderSystemImpl::create_light() {
  auto [id, light] = stores_.lights.emplace();
  logger()->info("Light Created with ID {}", id);
  light_list.push_back(LightEntry{&light});
  // Every existing camera gets the new light's entry, the one just appended to the list.
  for (const auto& container : cam_containers) container->add_light(light_list.back());
  return {id, light};
}

std::pair<std::uint32_t, Screen&> RenderSystemImpl::add_screen(std::unique_ptr<screen::ImplRef> state) {
  auto [id, screen] = stores_.screens.emplace();
  // The screen points at the state object owned by screen_state; moving the unique_ptr keeps that
  // address.
  screen.impl = state.get();
  screen::ImplRef& state_ref = *state;
  stores_.screen_state[id] = std::move(state);
  logger()->info("Screen Created with ID {}", id);
  try {
    auto renderer = std::make_shared<ScreenRenderer>(screen, state_ref, device_);
    // Screen renderers made here pump window messages while they render.
    renderer->set_pumps_messages(true);
    screen_renderers.push_back(std::move(renderer));
  } catch (...) {
    // On failure the state goes before the record that points at it.
    stores_.screen_state.erase(id);
    stores_.screens.erase(id);
    throw;
  }
  logger()->info("Screen {} Add", id);
  return {id, screen};
}

std::pair<std::uint32_t, Screen&> RenderSystemImpl::create_screen() {
  return add_screen(std::make_unique<screen::ImplRef>());
}

std::pair<std::uint32_t, Screen&> RenderSystemImpl::create_named_screen(std::string_view name) {
  return add_screen(std::make_unique<screen::ImplRef>(std::string(name)));
}

std::pair<std::uint32_t, Screen&> RenderSystemImpl::create_screen_with_icon(std::string_view name,
                                                                            utils::Image<> icon) {
  return add_screen(std::make_unique<screen::ImplRef>(std::string(name), std::move(icon)));
}

std::pair<std::uint32_t, TransformPipe&> RenderSystemImpl::create_pipe() {
  // The data is built before the record, so a throw here leaves no record behind.
  auto data =
      std::make_unique<transform_pipe::DataRef>(device_, pipeline_resources, pipeline_resources->shader_resources());
  auto [id, pipe] = stores_.pipes.emplace();
  pipe.data = data.get();
  stores_.pipe_data[id] = std::move(data);
  try {
    pipe_passes.push_back(std::make_shared<PipeFilterPass>(device_, pipe));
  } catch (...) {
    stores_.pipe_data.erase(id);
    stores_.pipes.erase(id);
    throw;
  }
  logger()->info("Pipe Filter Render {} Add", id);
  return {id, pipe};
}

void RenderSystemImpl::erase_camera(std::uint32_t id) noexcept {
  // Inside a frame the erasure is queued; outside it, an unknown or already erased id does
  // nothing.
  if (erase_after_frame(&RenderSystemImpl::erase_camera, id) || !stores_.cameras.find(id)) return;
  drop_renderer(cam_containers, failures, id, [](const CamRenderContainer& c) { return c.camera->id; });
  stores_.cameras.erase(id);
  logger()->info("Cam Erased {}", id);
}

void RenderSystemImpl::erase_light(std::uint32_t id) noexcept {
  if (erase_after_frame(&RenderSystemImpl::erase_light, id)) return;
  const Light* light = stores_.lights.find(id);
  if (!light) return;
  // Each camera drops the light by address before the list and the store let it go.
  for (const auto& container : cam_containers) container->remove_light(light);
  std::erase_if(light_list, [light](const LightEntry& entry) { return entry.light == light; });
  stores_.lights.erase(id);
}

void RenderSystemImpl::erase_screen(std::uint32_t id) noexcept {
  if (erase_after_frame(&RenderSystemImpl::erase_screen, id) || !stores_.screens.find(id)) return;
  // The renderer goes before the screen's state and record, which it uses.
  drop_renderer(screen_renderers, failures, id, [](ScreenRenderer& r) { return r.screen_record().id; });
  stores_.screen_state.erase(id);
  stores_.screens.erase(id);
  logger()->info("Screen Erased {}", id);
}

void RenderSystemImpl::erase_pipe(std::uint32_t id) noexcept {
  if (erase_after_frame(&RenderSystemImpl::erase_pipe, id) || !stores_.pipes.find(id)) return;
  drop_renderer(pipe_passes, failures, id, [](PipeFilterPass& p) { return p.pipe_record().id; });
  // The pipe's filters go with it.
  stores_.pipe_data.erase(id);
  stores_.pipes.erase(id);
  logger()->info("Pipe Erased {}", id);
}

void RenderSystemImpl::erase_player(std::uint32_t id) noexcept {
  if (erase_after_frame(&RenderSystemImpl::erase_player, id)) return;
  // The failure latch is keyed by the player's address, so it is cleared while that address still
  // holds the player.
  if (const VideoPlayerImpl* player = stores_.players.find(id)) failures.clear(player);
  stores_.players.erase(id);
}

// Filters, window messages and video sources run inside the frame and may
// erase objects: those erasures wait for the frame's end, so the frame's loops
// and the renderer running at that moment keep what they use.
bool RenderSystemImpl::erase_after_frame(Eraser erase, std::uint32_t id) noexcept {
  // Outside a frame the caller erases at once.
  if (!in_frame) return false;
  erased_in_frame.emplace_back(erase, id);
  return true;
}

void RenderSystemImpl::end_frame() noexcept {
  // Cleared first so the replayed erasures run at once instead of being queued again.
  in_frame = false;
  // Erasing may run more erasures (a screen's state object, a filter's
  // destructor): each is done at once now.
  for (std::size_t i = 0; i < erased_in_frame.size(); ++i) {
    // The pair is copied out before the call, so the erasure works on its own copy of the entry.
    const auto [erase, id] = erased_in_frame[i];
    (this->*erase)(id);
  }
  erased_in_frame.clear();
}

EnvBox& RenderSystemImpl::add_env_box(const EnvBox& box) {
  // Replaces any earlier box; the reference points into the stores' optional.
  stores_.env_box = box;
  logger()->info("Env Box with Texture {} Add", box.handle);
  return *stores_.env_box;
}

void RenderSystemImpl::remove_env_box(const Texture* texture) noexcept {
  // Nothing happens when there is no box or it holds another texture.
  if (!stores_.env_box || stores_.env_box->texture.get() != texture) return;
  stores_.env_box.reset();
  logger()->info("Env Box Removed");
}

bool RenderSystemImpl::add_mesh_commands(const std::shared_ptr<MeshWrapper>& mesh) {
  // The command lists refuse draws that come before the frame's first material; those are only
  // counted here.
  if (command_lists.add_mesh(mesh)) return true;
  note_skipped_draw();
  return false;
}

bool RenderSystemImpl::add_instance_commands(const Instance& instance) {
  if (command_lists.add_instance(instance)) return true;
  note_skipped_draw();
  return false;
}

// Logged in the first frame of a run of frames that skip draws.
void RenderSystemImpl::note_skipped_draw() {
  // Example: frames A and B skip draws, C skips none, D skips again: the error is logged in A and
  // in D only.
  if (!skipped_last_frame && !skipped_this_frame) {
    logger()->error("Draws Before the Frame's First Material Skipped");
  }
  skipped_this_frame = true;
}

// The first container of that camera, or empty when it was erased.
std::shared_ptr<CamRenderContainer> RenderSystemImpl::find_container(std::uint32_t camera_id) const {
  for (const auto& container : cam_containers) {
    if (container->camera->id == camera_id) return container;
  }
  return {};
}

std::shared_ptr<PipeFilterPass> RenderSystemImpl::find_pipe_for_screen(std::uint32_t screen_id) const {
  for (const auto& pass : pipe_passes) {
    // The first pipe bound to the screen; empty and a debug line when none is.
    if (pass->pipe_record().screen_id() == screen_id) return pass;
  }
  logger()->debug("No Pipe For Screen {}", screen_id);
  return {};
}

template <class Step>
void RenderSystemImpl::guarded(const void* renderer, const char* where, Step&& step) noexcept {
  try {
    step();
    // A step that succeeds clears the renderer's earlier failure, so a recovered renderer is
    // reported again only if it fails anew.
    failures.clear(renderer);
  } catch (...) {
    failures.report_current(renderer, where);
  }
}

void RenderSystemImpl::submit_render() {
  // end_frame runs when the scope ends, on a throw as well, so in_frame resets and the queued
  // erasures are done.
  struct FrameScope {
    RenderSystemImpl& system;
    ~FrameScope() { system.end_frame(); }
  } frame{*this};
  in_frame = true;

  // Player erasures wait for the frame's end, so the records can be walked directly.
  for (auto& record : stores_.players.records) {
    auto& player = record.second;
    guarded(&player, "Video Player Upload", [&] { player.upload_frame(); });
  }

  // Renderers made during the frame are appended: the loops go by index and
  // hold the renderer they call.
  for (std::size_t i = 0; i < screen_renderers.size(); ++i) {
    // A copy of the pointer keeps the renderer alive even if its slot changes during the call.
    const std::shared_ptr<ScreenRenderer> renderer = screen_renderers[i];
    const std::uint32_t screen_id = renderer->screen_record().id;
    // The pipe is looked up only when the screen asks, by the screen's id.
    const PipeLookup lookup = [this, screen_id] { return find_pipe_for_screen(screen_id); };
    guarded(renderer.get(), "Screen", [&] { renderer->render(lookup); });
  }

  const CameraLookup cameras = [this](std::uint32_t camera_id) { return find_container(camera_id); };
  for (std::size_t i = 0; i < pipe_passes.size(); ++i) {
    const std::shared_ptr<PipeFilterPass> pass = pipe_passes[i];
    const Screen* screen = stores_.screens.find(pass->pipe_record().screen_id());
    // A pipe whose screen is gone is skipped this frame.
    if (!screen) continue;
    guarded(pass.get(), "Pipe", [&] { pass->run_filters(cameras, *screen); });
  }

  std::shared_ptr<CommandList> commands;
  // If merging throws, commands stay null and no camera records this frame.
  guarded(&command_lists, "Command Lists", [&] { commands = command_lists.merge(); });
  if (commands) {
    // The cameras get no environment texture while no box is set.
    const std::shared_ptr<Texture> env = stores_.env_box ? stores_.env_box->texture : nullptr;
    for (std::size_t i = 0; i < cam_containers.size(); ++i) {
      const std::shared_ptr<CamRenderContainer> container = cam_containers[i];
      guarded(container.get(), "Camera", [&] { container->record(commands, env); });
    }
  }
  // The lists are emptied every frame, whether or not the cameras recorded them.
  command_lists.clear();
  // The flags roll over so note_skipped_draw can tell a new run of skipping frames from one that
  // goes on.
  skipped_last_frame = skipped_this_frame;
  skipped_this_frame = false;
}

}  // namespace corvan::backend
