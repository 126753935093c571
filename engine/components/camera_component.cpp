/*
 * Creates, reads and writes camera records in the render back end's camera service, keyed by the
 * id each component keeps. Every accessor looks the record up again through camera_record, so no
 * record reference is held past one call. A copy takes a fresh record filled from its source.
 * Destruction erases the record only while the back-end slot is set and the service still holds
 * that id.
 */
#include "engine/components/camera_component.hpp"

#include "engine/components/backend_services.hpp"

namespace corvan::engine {

namespace {
// Looked up anew on each call through the back-end slot, which must hold a back end.
auto& cameras() { return services::render_backend().cam_service(); }
backend::Camera& camera_record(std::uint32_t id) { return services::record(cameras(), id); }
}  // namespace

CameraComponent::CameraComponent(std::uint32_t width, std::uint32_t height) {
  // create returns the new id together with a reference to its record, which is filled in place
  // here.
  auto [id, camera] = cameras().create();
  id_ = id;
  camera.dimension = {width, height};
  camera.fovy = 45.0;
  camera.near_plane = 0.1f;
  camera.far_plane = 200.0;
  camera.up_vector = {0.0f, 1.0f, 0.0f};
  camera.front_vector = {0.0f, 0.0f, 1.0f};
}

// The base subobjects are default-built, so the copy does not take the source's service link.
CameraComponent::CameraComponent(const CameraComponent& source)
    : IComponent(), CompServiceHandle(), bg_color_(source.bg_color_) {
  auto [id, camera] = cameras().create();
  id_ = id;
  const backend::Camera& from = source.get_record();
  // Width and height are cast to uint32, the type Dimension uses.
  camera.dimension = {static_cast<std::uint32_t>(from.dimension.width),
                      static_cast<std::uint32_t>(from.dimension.height)};
  camera.fovy = static_cast<float>(from.fovy);
  camera.front_vector = from.front_vector;
  camera.up_vector = from.up_vector;
}

CameraComponent::~CameraComponent() {
  // With look_up_first set, an id the service no longer holds is left alone.
  services::erase_if_present(
      [](backend::RenderBackend & render) -> auto& { return render.cam_service(); }, id_, true);
}

// Copy construction, so the clone owns a separate camera record.
std::shared_ptr<IComponent> CameraComponent::clone() const { return std::make_shared<CameraComponent>(*this); }

backend::Camera& CameraComponent::get_record() const { return camera_record(id_); }

// Returns a width and height pair built from the record's fields, each cast to uint32.
CameraComponent::Dimension CameraComponent::get_dimension() const {
  const auto& dimension = get_record().dimension;
  return {static_cast<std::uint32_t>(dimension.width), static_cast<std::uint32_t>(dimension.height)};
}
void CameraComponent::set_dimension(const Dimension& dimension) {
  // Stored in the record only; the component keeps no copy of it.
  get_record().dimension = {dimension.first, dimension.second};
}
float CameraComponent::get_fovy() const { return static_cast<float>(get_record().fovy); }
void CameraComponent::set_fovy(float fovy) { get_record().fovy = fovy; }
float CameraComponent::get_near_plane() const { return static_cast<float>(get_record().near_plane); }
void CameraComponent::set_near_plane(float near_plane) { get_record().near_plane = near_plane; }
float CameraComponent::get_far_plane() const { return static_cast<float>(get_record().far_plane); }
void CameraComponent::set_far_plane(float far_plane) { get_record().far_plane = far_plane; }
glm::vec3 CameraComponent::get_front_vector() const { return get_record().front_vector; }
void CameraComponent::set_front_vector(const glm::vec3& front) { get_record().front_vector = front; }
glm::vec3 CameraComponent::get_up_vector() const { return get_record().up_vector; }
void CameraComponent::set_up_vector(const glm::vec3& up) { get_record().up_vector = up; }
bool CameraComponent::is_capture_enabled() const { return get_record().capture_enabled; }
void CameraComponent::set_capture_enabled(bool enabled) { get_record().capture_enabled = enabled; }

}  // namespace corvan::engine
