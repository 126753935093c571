/*
 * Outlines the selected object in green, draws its axis gizmo over the pipe's colour image, and
 * turns presses into picks. Impl keeps the callbacks, the gizmo mode and the selection in pending
 * fields until init makes the SelectionRenderer, then hands them over. Each process call draws,
 * registers the pick callback for the current camera and, on a new press, asks the render system
 * for a pick whose answer later becomes the selection.
 */
#include "engine/selection/selection_filter.hpp"

#include <spdlog/spdlog.h>

#include <glm/gtc/quaternion.hpp>

#include "backend/passes/camera.hpp"
#include "backend/scene/mesh_primitives.hpp"
#include "backend/scene/screen.hpp"
#include "engine/components/drawable_components.hpp"
#include "engine/components/translation_component.hpp"
#include "engine/scene/game_object.hpp"
#include "engine/scene/logger.hpp"
#include "engine/selection/selection_filter_impl.hpp"
#include "engine/systems/frame_systems.hpp"
#include "foundation/quoted.hpp"
#include "foundation/std_errors.hpp"

namespace corvan::engine {

namespace {
constexpr float kOutlineGrowth = 1.05f;
const glm::vec4 kOutlineColour{0.0f, 1.0f, 0.0f, 0.3f};

// Alpha-over blending with depth testing off, so the outline shows even where other geometry is in
// front of the object.
backend::OutputMergerDesc blend_over() {
  backend::OutputMergerDesc state;
  state.blend_enable = true;
  state.src_color = backend::BlendFactor::src_alpha;
  state.dst_color = backend::BlendFactor::inv_src_alpha;
  state.src_alpha = backend::BlendFactor::src_alpha;
  state.dst_alpha = backend::BlendFactor::inv_src_alpha;
  state.depth_compare = backend::CompareOp::less;
  state.depth_test = false;
  return state;
}
}  // namespace

// The gizmo's constructor waits for its meshes to upload, so an upload failure escapes from here.
SelectionRenderer::SelectionRenderer(backend::Device* device_in)
    : outline_pass(*device_in),
      device(device_in),
      gizmo(device_in),
      copy_pass(backend::tex_utils::TextureCopyPass::create(*device_in)) {
  // The outline draws over the pipe's picture: nothing is cleared.
  outline_pass.set_clear({});
  outline_pass.set_render_state(blend_over());
}

void SelectionRenderer::set_targets(const std::shared_ptr<backend::Texture>& colour,
                                    const std::shared_ptr<backend::Texture>& depth) {
  outline_pass.set_targets({colour, depth});
  target_colour = colour;
  target_depth = depth;
}

// An object missing either component records nothing; one without a world transform records only
// the material.
void SelectionRenderer::record_outline(backend::CmdData& commands, const IGameObject& object) {
  const auto transform = object.get_component<TranslationComponent>();
  const auto meshes = object.get_component<MeshComponent>();
  if (!transform || !meshes) return;
  commands.commands.emplace_back(backend::draw_cmds::Material{kOutlineColour});
  const auto world = transform->get_world_transform();
  if (!world) return;
  commands.commands.emplace_back(
      backend::SRT{world->translate, world->scale * kOutlineGrowth, glm::quat(world->rotate)});
  if (!meshes->meshes) return;
  for (const auto& mesh : *meshes->meshes) {
    // An empty entry has nothing to outline.
    if (mesh && mesh->mesh) commands.commands.emplace_back(backend::draw_cmds::Mesh{mesh->mesh, mesh->flag});
  }
}

// Nothing is drawn without a live selection that has a transform.
void SelectionRenderer::process(const backend::Camera& camera, const utils::ImgSize& view) {
  const auto object = selection.lock();
  if (!object) return;
  const auto transform = object->get_component<TranslationComponent>();
  if (!transform) return;
  // Waits for the previous gizmo draw to finish before gizmo.process records the next one.
  const auto gizmo_image = gizmo.colour_output();
  auto commands = std::make_shared<backend::CmdData>();
  record_outline(*commands, *object);
  gizmo.process(camera, view, transform);
  outline_pass.record(make_overlay_camera(camera), std::move(commands));
  outline_pass.execute();
  // The previous copy must finish before the copy pass is reused; the blend is issued after the
  // outline pass executes, so the gizmo image goes over the outline.
  copy_pass->wait();
  if (gizmo_image && target_colour) {
    backend::tex_utils::TextureCopyPass::Blend blend;
    blend.blend_enable = true;
    blend.src_color = backend::BlendFactor::src_alpha;
    blend.dst_color = backend::BlendFactor::inv_src_alpha;
    blend.src_alpha = backend::BlendFactor::src_alpha;
    blend.dst_alpha = backend::BlendFactor::inv_src_alpha;
    copy_pass->copy(gizmo_image, target_colour, blend);
  }
}

SelectionFilter::Impl::Impl(RenderSystem& render_system_in) : render_system(render_system_in) {}

void SelectionFilter::Impl::init(std::unique_ptr<backend::IFilterCommon>&& common_in) {
  common = std::move(common_in);
  renderer = std::make_unique<SelectionRenderer>(common->device());
  renderer->gizmo.set_callbacks(pending_gizmo_callbacks);
  renderer->gizmo.mode = pending_gizmo_mode;
}

backend::Filter::PassTarget SelectionFilter::Impl::process(const backend::Camera& camera, const backend::Screen& screen,
                                                           const backend::Filter::PassTarget& input) {
  // The renderer is used directly, so init must have run; the input's first colour image is the
  // one drawn into.
  renderer->set_targets(utils::vector_at(input.colours, 0), input.depth);
  const utils::ImgSize view{static_cast<std::uint32_t>(screen.size.width),
                            static_cast<std::uint32_t>(screen.size.height)};
  renderer->process(camera, view);

  // Registered again whenever the camera changes. The render system may keep the callback after
  // the filter is gone, so it checks a weak copy of the lifetime token before touching this; only
  // selections from picks reach the listener.
  if (!registered || camera_id != camera.id) {
    render_system.set_select_callback(
        camera, [this, alive = std::weak_ptr<int>(lifetime)](const std::shared_ptr<IGameObject>& object) {
          if (alive.expired()) return;
          select(object);
          if (listener) listener(object);
        });
    camera_id = camera.id;
    registered = true;
    logger()->info("Select Object Callback Set for Camera {}", camera.id);
  }

  // select_point is called every frame; only a new press sends the pointer to the render system,
  // whose answer arrives later through the callback above.
  if (select_point && select_pressed) {
    const auto point = select_point();
    if (select_pressed()) {
      const utils::ImgSize size{static_cast<std::uint64_t>(screen.size.width),
                                static_cast<std::uint64_t>(screen.size.height)};
      render_system.select_mouse_pt(camera, size, {static_cast<float>(point[0]), static_cast<float>(point[1])});
    }
  }
  return input;
}

void SelectionFilter::Impl::select(const std::shared_ptr<IGameObject>& object) {
  // Before init there is no renderer, so the selection waits in pending_selection.
  std::weak_ptr<IGameObject>& selection = renderer ? renderer->selection : pending_selection;
  selection = object;
  if (object) {
    logger()->info("Select Object for {}", utils::quoted_excerpt(object->get_name()));
  } else {
    logger()->info("Unselect Object");
  }
}

SelectionFilter::SelectionFilter(RenderSystem& render_system) : impl_(std::make_unique<Impl>(render_system)) {}

SelectionFilter::~SelectionFilter() = default;

void SelectionFilter::init(std::unique_ptr<backend::IFilterCommon>&& common) {
  impl_->init(std::move(common));
  // Copies a selection made before init, which Impl::init leaves behind.
  impl_->renderer->selection = impl_->pending_selection;
}

backend::Filter::PassTarget SelectionFilter::process(const backend::Camera& camera, const backend::Screen& screen,
                                                     const PassTarget& input) {
  return impl_->process(camera, screen, input);
}

void SelectionFilter::select_object(const std::shared_ptr<IGameObject>& object) { impl_->select(object); }

void SelectionFilter::set_select_listener(const Listener& listener) { impl_->listener = listener; }

// The filter keeps the pick callbacks; the gizmo gets the whole set now if the renderer exists,
// otherwise from the pending copy at init.
void SelectionFilter::set_input_callbacks(const SelectionCallbacks& callbacks) {
  impl_->select_point = callbacks.select_point;
  impl_->select_enabled = callbacks.select_enabled;
  impl_->select_pressed = callbacks.select_pressed;
  impl_->pending_gizmo_callbacks = callbacks;
  if (impl_->renderer) impl_->renderer->gizmo.set_callbacks(callbacks);
}

std::uint32_t SelectionFilter::gizmo_mode() const {
  return impl_->renderer ? impl_->renderer->gizmo.mode : impl_->pending_gizmo_mode;
}

// Writes both, so the mode survives until init and applies at once after it.
void SelectionFilter::set_gizmo_mode(std::uint32_t mode) {
  impl_->pending_gizmo_mode = mode;
  if (impl_->renderer) impl_->renderer->gizmo.mode = mode;
}

}  // namespace corvan::engine
