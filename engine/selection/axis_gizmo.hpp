#pragma once
// The three-axis handle drawn at the selected object: it finds the axis under
// the pointer in its own image of the previous frame, drags that axis to move,
// scale or turn the object, and draws itself into an 800 x 800 image that the
// selection filter blends over the view.

#include <array>
#include <cstdint>
#include <future>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>
#include <memory>
#include <vector>

#include "backend/passes/draw_pass.hpp"
#include "engine/components/translation_component.hpp"
#include "engine/selection/selection_callbacks.hpp"
#include "foundation/image.hpp"

namespace corvan::backend {
class Device;
class Texture;
struct Camera;
struct MeshWrapper;
}  // namespace corvan::backend

namespace corvan::engine {

enum class GizmoAxis { none, x, y, z };

// The CPU form of one gizmo mesh while it is built.
struct GizmoShape {
  std::vector<std::array<std::uint32_t, 3>> triangles;
  std::vector<glm::vec3> positions;
};

// The overlay passes' view of a camera record.
backend::draw::Camera3D make_overlay_camera(const backend::Camera& camera);

// The colour of one pixel as 8-bit red, green, blue and alpha, whatever the
// image's layout.
std::array<std::uint8_t, 4> read_pixel_rgba(const utils::Image<>& image, std::uint32_t x, std::uint32_t y);
// The axis a gizmo pixel shows: none for a pixel with alpha 240 or less.
GizmoAxis classify_axis_pixel(const std::array<std::uint8_t, 4>& rgba);

class AxisGizmo {
 public:
  static constexpr std::uint32_t kImageSize = 800;

  // Builds the image and the nine meshes and waits until they are on the
  // device; an upload failure propagates.
  explicit AxisGizmo(backend::Device* device);
  ~AxisGizmo();
  AxisGizmo(const AxisGizmo&) = delete;
  AxisGizmo& operator=(const AxisGizmo&) = delete;

  // One frame: pointer handling, then drawing.
  void process(const backend::Camera& camera, const utils::ImgSize& view,
               const std::shared_ptr<TranslationComponent>& transform);
  // Waits for the last draw, then returns the gizmo's image.
  std::shared_ptr<backend::Texture> colour_output();

  void set_callbacks(const SelectionCallbacks& callbacks) { callbacks_ = callbacks; }
  // The axis under the pointer in the last image; none when the pointer is
  // outside the view or the view is empty.
  GizmoAxis pick_axis(const utils::ImgSize& view);

  GizmoAxis latched_axis() const { return latched_ ? latched_axis_ : GizmoAxis::none; }
  bool dragging() const { return drag_state_ == 1; }

  // 0 translate, 1 scale, 2 rotate; read from the next frame on.
  std::uint32_t mode = kGizmoTranslate;

 private:
  using MeshSet = std::array<std::shared_ptr<backend::MeshWrapper>, 3>;

  std::future<void> build_meshes();
  GizmoAxis handle_input(TranslationComponent& transform, const utils::ImgSize& view);
  void draw_axis(backend::CmdData& commands, const glm::vec4& colour, const glm::vec3& factors,
                 const std::shared_ptr<backend::MeshWrapper>& mesh, const WorldTransform& world, float distance) const;

  backend::Device* device_;
  GizmoAxis latched_axis_ = GizmoAxis::none;
  bool latched_ = false;
  std::uint32_t drag_state_ = 0;
  std::array<std::uint32_t, 2> start_point_{0, 0};
  WorldTransform start_transform_{glm::vec3(0.0f), glm::vec3(0.0f), glm::vec3(0.0f)};
  MeshSet arrows_;
  MeshSet balls_;
  MeshSet boxes_;
  backend::draw::DrawPass draw_pass_;
  std::shared_ptr<backend::Texture> axis_colour_;
  SelectionCallbacks callbacks_;
};

}  // namespace corvan::engine
