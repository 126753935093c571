/*
 * Hands the scene to the render back end each frame and answers picks. The object system sends
 * each visible object's materials, placement, skeletons and meshes, noting in draw order which
 * object owns each drawn mesh; the camera, screen and light systems copy world transforms into the
 * back end's records. RenderSystem::Impl runs these four, renders, and routes each pick answer, an
 * index into the noted list, to the callback registered for the picking camera.
 */
#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <glm/gtc/quaternion.hpp>

#include "engine/components/backend_services.hpp"
#include "engine/components/skeleton_component.hpp"
#include "engine/scene/logger.hpp"
#include "engine/systems/render_system_impl.hpp"
#include "foundation/quoted.hpp"

namespace corvan::engine {

namespace {

constexpr std::chrono::milliseconds kObjectPeriod{200};
constexpr std::chrono::milliseconds kSyncPeriod{500};

// The world transform as the back end's records hold it.
struct Placement {
  glm::vec3 translate;
  glm::vec3 scale;
  glm::quat orientation;
};

// rotate holds Euler angles, which glm::quat turns into a quaternion; an object without a world
// transform gets no placement.
std::optional<Placement> placement_of(const TranslationComponent& transform) {
  const auto world = transform.get_world_transform();
  if (!world) return std::nullopt;
  return Placement{world->translate, world->scale, glm::quat(world->rotate)};
}

template <class Record>
void place(Record& record, const Placement& placement) {
  record.position = placement.translate;
  record.scale = placement.scale;
  record.orientation = placement.orientation;
}

// The back end's instance takes the quaternion in x, y, z, w order.
backend::Instance instance_of(const Placement& placement) {
  const auto& q = placement.orientation;
  return backend::Instance{{placement.translate.x, placement.translate.y, placement.translate.z},
                           {placement.scale.x, placement.scale.y, placement.scale.z},
                           {q.x, q.y, q.z, q.w}};
}

// Leaves srt untouched, logging why, when the bone is missing, lacks a transform or has no world
// transform.
void fill_srt(backend::SRT& srt, const std::shared_ptr<IGameObject>& bone) {
  const auto transform = bone ? bone->get_component<TranslationComponent>() : nullptr;
  if (!transform) {
    logger()->error("bone has no translation component");
    return;
  }
  const auto placement = placement_of(*transform);
  if (!placement) {
    logger()->warn("bone has no world SRT");
    return;
  }
  srt.position = placement->translate;
  srt.scale = placement->scale;
  srt.rotation = placement->orientation;
}

void update_bones(SkeletonComponent::BoneSet& set) {
  if (set.root) fill_srt(set.record.root, set.root);
  // Only indices present in both lists are written, so lists of different lengths never overrun;
  // extra record entries keep their old values.
  const std::size_t count = std::min(set.record.bones.size(), set.bones.size());
  for (std::size_t i = 0; i < count; ++i) fill_srt(set.record.bones[i][1], set.bones[i]);
}

// Writes every listed component's world transform into its back-end record.
template <class List, class ServiceOf>
void synchronise(List& list, ServiceOf service_of) {
  // service_of picks the camera, screen or light service; entries with no component, transform,
  // back-end record or world transform are skipped.
  auto& service = service_of(services::render_backend());
  for (auto& [component, transform] : list) {
    if (!component || !transform) continue;
    const auto record = service.get(component->get_id());
    if (!record) continue;
    const auto placement = placement_of(*transform);
    if (!placement) continue;
    place(record->get(), *placement);
  }
}

}  // namespace

namespace render {

ObjectRenderSystem::ObjectRenderSystem(const SceneHandle& scene) : SubSystem(scene, kObjectPeriod) {}

// Reads the list from before the latest swap; an index past its end gives null, and on_pick then
// calls no callback.
std::shared_ptr<IGameObject> ObjectRenderSystem::drawn_object(std::uint32_t index) const {
  if (index >= drawn_before_.size()) return nullptr;
  return drawn_before_[index];
}

void ObjectRenderSystem::process(List& list) {
  // The last complete list moves to drawn_before_ for drawn_object, and drawn_ is filled anew in
  // draw order.
  drawn_before_.swap(drawn_);
  drawn_.clear();
  auto& render = services::render_backend();
  for (const auto& object : list) {
    try {
      hand_over(render, object);
    } catch (const std::exception& error) {
      // One broken object must not stop the frame.
      if (reported_.insert(object.get()).second) {
        logger()->error("Object {} not drawn: {}", utils::quoted_excerpt(object->get_name()), error.what());
      }
    }
  }
}

void ObjectRenderSystem::hand_over(backend::RenderBackend& render, const std::shared_ptr<IGameObject>& object) {
  const ComponentService& service = *object->get_components();
  const auto graphics = service.get_component<GraphicsComponent>();
  const auto materials = service.get_component<MaterialComponent>();
  const auto meshes = service.get_component<MeshComponent>();
  const auto transform = service.get_component<TranslationComponent>();
  const auto skeleton = service.get_component<SkeletonComponent>();
  // Objects lacking the graphics, material, mesh or transform component, or hidden, are skipped;
  // the skeleton is optional.
  if (!graphics || !materials || !meshes || !transform || !graphics->is_visible()) return;

  const auto& material_list = materials->materials();
  static const MeshComponent::MeshList kNoMeshes;
  const auto& mesh_list = meshes->meshes ? *meshes->meshes : kNoMeshes;
  const std::size_t bone_sets = skeleton ? skeleton->bone_sets.size() : 0;
  if (material_list.empty() && (!mesh_list.empty() || bone_sets > 0)) {
    // Without a material of its own the object would be drawn with whichever
    // material came before it.
    if (reported_.insert(object.get()).second)
      logger()->warn("Object {} has no material and is not drawn", utils::quoted_excerpt(object->get_name()));
    return;
  }

  const std::optional<Placement> placement = placement_of(*transform);
  // One pass per index up to the longest list. With 2 materials, 3 meshes and 1 bone set: pass 0
  // sends material 0, bone set 0 and mesh 0; pass 1 material 1 and mesh 1; pass 2 only mesh 2,
  // with no material command of its own.
  const std::size_t passes = std::max({material_list.size(), mesh_list.size(), bone_sets});
  for (std::size_t i = 0; i < passes; ++i) {
    if (i < material_list.size()) render.material_commands(*material_list[i]);
    // Without a world transform no instance command is sent.
    if (placement) render.add_instance_commands(instance_of(*placement));
    if (i < bone_sets) {
      auto& set = skeleton->bone_sets[i];
      // Bone transforms are refreshed from the bone objects right before the skeleton record is
      // sent.
      update_bones(set);
      render.set_skeleton(set.record);
    }
    if (i < mesh_list.size()) {
      // The pick image counts only the meshes that are drawn: an empty entry
      // takes no index, or every later object would answer for the one before.
      const auto& mesh = mesh_list[i];
      render.add_mesh_commands(mesh);
      if (mesh && mesh->mesh) drawn_.push_back(object);
    }
  }
}

CamSyncSystem::CamSyncSystem(const SceneHandle& scene) : SubSystem(scene, kSyncPeriod) {}
void CamSyncSystem::process(List& list) {
  synchronise(
      list, [](backend::RenderBackend & render) -> auto& { return render.cam_service(); });
}

ScreenSyncSystem::ScreenSyncSystem(const SceneHandle& scene) : SubSystem(scene, kSyncPeriod) {}
void ScreenSyncSystem::process(List& list) {
  synchronise(
      list, [](backend::RenderBackend & render) -> auto& { return render.screen_service(); });
}

LightSyncSystem::LightSyncSystem(const SceneHandle& scene) : SubSystem(scene, kSyncPeriod) {}
void LightSyncSystem::process(List& list) {
  synchronise(
      list, [](backend::RenderBackend & render) -> auto& { return render.light_service(); });
}

}  // namespace render

namespace {
SceneHandle handle_of(Scene& scene) {
  // The scene is captured by reference, so it must outlive every system built from this handle.
  return [&scene]() -> Scene& { return scene; };
}
}  // namespace

RenderSystem::Impl::Impl(Scene& scene)
    : scene_(scene),
      objects_(handle_of(scene)),
      cameras_(handle_of(scene)),
      screens_(handle_of(scene)),
      lights_(handle_of(scene)) {}

// Only the object system is initialised here; the three sync systems get no init call.
void RenderSystem::Impl::init() { objects_.init(); }

// Transforms are synchronised before render_frame, so the frame uses this update's camera, screen
// and light placements.
void RenderSystem::Impl::update() {
  objects_.update();
  cameras_.update();
  screens_.update();
  lights_.update();
  services::render_backend().render_frame();
}

void RenderSystem::Impl::select_mouse_pt(const backend::Camera& camera, const utils::ImgSize& size,
                                         const std::array<float, 2>& point) {
  // The answer comes later, so the camera is captured by value, and this must still be alive when
  // the answer arrives.
  services::render_backend().select_point(camera, size, point, [this, camera](std::optional<unsigned int>&& index) {
    if (index) logger()->debug("Select ID {}", *index);
    on_pick(index, camera);
  });
}

void RenderSystem::Impl::set_select_callback(const backend::Camera& camera, const SelectCallback& callback) {
  // One callback per camera id; a later call replaces the earlier one.
  select_callbacks_[camera.id] = callback;
}

void RenderSystem::Impl::on_pick(std::optional<std::uint32_t> index, const backend::Camera& camera) {
  const auto found = select_callbacks_.find(camera.id);
  if (found == select_callbacks_.end()) {
    logger()->warn("Camera Handle Not Present for Select Mouse Point in Render System");
    return;
  }
  // Copied before the call, so a callback that registers again for this camera does not destroy
  // the function that is running.
  const SelectCallback callback = found->second;
  // An index that names no drawn object calls no callback; no index at all clears the selection
  // through a null object.
  if (index) {
    if (auto object = objects_.drawn_object(*index)) callback(object);
    return;
  }
  callback(nullptr);
  logger()->info("Unselect Object ");
}

RenderSystem::RenderSystem(Scene& scene) : impl_(std::make_unique<Impl>(scene)) {}
RenderSystem::~RenderSystem() = default;

void RenderSystem::init() { impl_->init(); }
void RenderSystem::update() { impl_->update(); }
void RenderSystem::select_mouse_pt(const backend::Camera& camera, const utils::ImgSize& size,
                                   const std::array<float, 2>& point) {
  impl_->select_mouse_pt(camera, size, point);
}
void RenderSystem::set_select_callback(const backend::Camera& camera, const SelectCallback& callback) {
  impl_->set_select_callback(camera, callback);
}

}  // namespace corvan::engine
