/*
 * Draws a three-axis gizmo for one transform into its own colour texture and turns pointer drags
 * on it into changes of that transform. The constructor builds nine meshes once (arrow, sphere and
 * box heads on a shaft, each turned onto x, y and z) and uploads them through a deferred context.
 * Each process call first handles input, picking the axis under the pointer by reading one pixel
 * of the texture as last drawn and classifying its colour. It then records and executes the
 * gizmo's draw at the object's world position. Axes are told apart only by colour, so the colours
 * in process and the tests in classify_axis_pixel must stay in step.
 */
#include "engine/selection/axis_gizmo.hpp"

#include <spdlog/spdlog.h>

#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>
#include <numbers>

#include "backend/device/texture_manager.hpp"
#include "backend/graph/device.hpp"
#include "backend/graph/device_context.hpp"
#include "backend/passes/camera.hpp"
#include "backend/scene/mesh_primitives.hpp"
#include "engine/scene/logger.hpp"
#include "foundation/std_errors.hpp"

namespace corvan::engine {

namespace {

using Positions = std::vector<std::array<float, 3>>;
using Triangles = std::vector<std::array<std::uint32_t, 3>>;

constexpr float kHalfPi = std::numbers::pi_v<float> / 2.0f;
// Rotation added per pixel of horizontal drag: a 10 pixel drag turns by about 0.17 radians.
constexpr float kRadiansPerPixel = 0.017453292f;
// A 25 pixel drag moves or scales by 2.5 units.
constexpr float kPixelsPerUnit = 10.0f;

// The colours process draws the axes with: x green, y red, z blue; classify_axis_pixel relies on
// this pairing.
const glm::vec4 kGreen{0.0f, 1.0f, 0.0f, 1.0f};
const glm::vec4 kRed{1.0f, 0.0f, 0.0f, 1.0f};
const glm::vec4 kBlue{0.0f, 0.0f, 1.0f, 1.0f};
// The rim of the axis under the pointer: a light tint of that axis's own
// colour, so a pointer on the rim still reads as that axis.
const glm::vec4 kRimX{0.6f, 1.0f, 0.6f, 1.0f};
const glm::vec4 kRimY{1.0f, 0.6f, 0.6f, 1.0f};
const glm::vec4 kRimZ{0.6f, 0.6f, 1.0f, 1.0f};

// An axis's rotation, turning +z onto it.
glm::mat4 axis_rotation(int axis) {
  // Index 0 turns about y, taking (0,0,1) to (1,0,0); index 1 turns about x by minus a quarter
  // turn, taking it to (0,1,0); index 2 only spins the shape about z.
  static const glm::vec3 angles[3] = {{0.0f, kHalfPi, 0.0f}, {-kHalfPi, 0.0f, 0.0f}, {0.0f, 0.0f, kHalfPi}};
  return glm::mat4_cast(glm::quat(angles[axis]));
}

// A primitive read back from the device and moved along z.
GizmoShape read_shape(backend::IDeviceContext<0>& context, const std::shared_ptr<backend::MeshWrapper>& mesh,
                      float z_offset) {
  Positions positions;
  Triangles triangles;
  // The primitive's geometry is read back so it can be merged and re-uploaded; the z offset stacks
  // a head above the shaft.
  context.read_mesh_attribute(mesh->mesh->id, &positions, 0, 4, 12, 0);
  context.read_mesh_indices(mesh->mesh->id, &triangles, 4, 12);
  GizmoShape shape;
  shape.triangles = std::move(triangles);
  shape.positions.reserve(positions.size());
  for (const auto& p : positions) shape.positions.emplace_back(p[0], p[1], p[2] + z_offset);
  return shape;
}

// The head's positions and triangles, then the shaft's with shifted indices.
GizmoShape merge(const GizmoShape& head, const GizmoShape& shaft) {
  GizmoShape merged = head;
  // With 10 head positions, shaft triangle {0,1,2} becomes {10,11,12}.
  const auto offset = static_cast<std::uint32_t>(head.positions.size());
  merged.positions.insert(merged.positions.end(), shaft.positions.begin(), shaft.positions.end());
  for (const auto& t : shaft.triangles) merged.triangles.push_back({t[0] + offset, t[1] + offset, t[2] + offset});
  return merged;
}

Positions transform_positions(const std::vector<glm::vec3>& positions, const glm::mat4& rotation) {
  Positions out;
  out.reserve(positions.size());
  for (const auto& p : positions) {
    // Only rotations come in, so w stays 1 and is dropped.
    const glm::vec4 turned = rotation * glm::vec4(p, 1.0f);
    out.push_back({turned.x, turned.y, turned.z});
  }
  return out;
}

void upload_mesh(backend::IDeviceContext<1>& context, const backend::MeshWrapper& mesh, Positions positions,
                 Triangles triangles) {
  // One zero coordinate pair per vertex, as many as there are positions.
  const std::vector<std::array<float, 2>> uvs(positions.size(), {0.0f, 0.0f});
  context.update_mesh_attribute(mesh.mesh->id, std::move(positions), 0, 4, 12, 0);
  context.update_mesh_attribute(mesh.mesh->id, uvs, 0, 4, 8, 3);
  context.update_mesh_indices(mesh.mesh->id, std::move(triangles), 4, 12);
}

// Both z and none give 2; the index picks meshes and vector components.
int axis_index(GizmoAxis axis) { return axis == GizmoAxis::x ? 0 : axis == GizmoAxis::y ? 1 : 2; }

}  // namespace

backend::draw::Camera3D make_overlay_camera(const backend::Camera& camera) {
  backend::draw::Camera3D view;
  view.fov = camera.fovy;
  view.near = camera.near_plane;
  view.far = camera.far_plane;
  view.up = camera.up_vector;
  view.front = camera.front_vector;
  view.width = static_cast<std::uint32_t>(camera.dimension.width);
  view.height = static_cast<std::uint32_t>(camera.dimension.height);
  view.position = camera.position;
  view.scale = camera.scale;
  view.rotation = camera.orientation;
  return view;
}

namespace {

// The bytes of plane `plane` of a planar image.
const std::uint8_t* plane_data(const utils::Image<>& image, std::size_t plane) {
  const auto& meta = image.meta;
  std::size_t offset = 0;
  // Planes lie one after another, so the offset sums each earlier plane's row step times its row
  // count; height 480 with y ratio 1/2 gives 240 rows.
  for (std::size_t p = 0; p < plane; ++p) {
    const auto& desc = meta.format.planes[p];
    offset += meta.steps[p] * (meta.size.height * desc.y_num / desc.y_den);
  }
  return image.data.data() + offset;
}

std::uint8_t read_planar_pixel(const utils::Image<>& image, std::size_t plane, std::uint32_t x, std::uint32_t y) {
  const auto& desc = image.meta.format.planes[plane];
  // Row and column are scaled by the plane's ratios: x 100, y 50 with both ratios 1/2 reads column
  // 50 of row 25.
  const std::uint8_t* row = plane_data(image, plane) + image.meta.steps[plane] * (y * desc.y_num / desc.y_den);
  return row[x * desc.x_num / desc.x_den];
}

}  // namespace

std::array<std::uint8_t, 4> read_pixel_rgba(const utils::Image<>& image, std::uint32_t x, std::uint32_t y) {
  const auto& format = image.meta.format;
  // Channels the format lacks stay zero, and alpha stays opaque.
  std::array<std::uint8_t, 4> channels{0, 0, 0, 255};
  const std::size_t count = std::min<std::size_t>(format.channel_count, 4);
  if (format.planar) {
    // Channel c is read from plane c, for as many planes as exist.
    for (std::size_t c = 0; c < count && c < format.planes.size(); ++c) channels[c] = read_planar_pixel(image, c, x, y);
  } else {
    // A pixel_bytes value of zero for pixels_per_block is avoided by treating zero as one.
    const std::size_t pixel_bytes = format.bytes_per_block / std::max<std::uint32_t>(format.pixels_per_block, 1);
    const std::uint8_t* pixel = image.data.data() + image.meta.row_step * y + pixel_bytes * x;
    std::size_t bit = 0;
    for (std::size_t c = 0; c < count && c < format.channel_bits.size(); ++c) {
      const std::size_t bits = format.channel_bits[c];
      std::uint32_t value = 0;
      // Bits are taken least significant first, across byte edges, with at most 8 per channel;
      // `bit` is the running offset from the pixel's start.
      for (std::size_t b = 0; b < bits && b < 8; ++b) {
        const std::size_t at = bit + b;
        value |= ((pixel[at / 8] >> (at % 8)) & 1u) << b;
      }
      // Channels narrower than 8 bits are widened to the full range.
      channels[c] = static_cast<std::uint8_t>(bits >= 8 ? value : value * 255 / ((1u << bits) - 1));
      bit += bits;
    }
  }
  std::array<std::uint8_t, 4> rgba{0, 0, 0, 255};
  if (count >= 3) {
    // Three or more channels are kept in order only for 4-channel RGBA or 3-channel type 2; any
    // other layout has its first and third channels swapped.
    const bool in_order = (count == 4 && format.type == utils::PixelType::RGBA) ||
                          (count == 3 && static_cast<std::uint32_t>(format.type) == 2);
    rgba = {in_order ? channels[0] : channels[2], channels[1], in_order ? channels[2] : channels[0],
            count == 4 ? channels[3] : std::uint8_t{255}};
  } else {
    // One or two channels go to red and green; blue is zero and alpha opaque.
    rgba = {channels[0], count > 1 ? channels[1] : std::uint8_t{0}, 0, 255};
  }
  return rgba;
}

GizmoAxis classify_axis_pixel(const std::array<std::uint8_t, 4>& rgba) {
  // A pixel counts only when alpha and one colour exceed 240. Red is tested first, so x's rim
  // (153,255,153) gives x and y's rim (255,153,153) gives y, while the cleared background, with
  // alpha 0, gives none.
  constexpr std::uint8_t kOn = 240;
  if (rgba[3] <= kOn) return GizmoAxis::none;
  if (rgba[0] > kOn) return GizmoAxis::y;
  if (rgba[1] > kOn) return GizmoAxis::x;
  if (rgba[2] > kOn) return GizmoAxis::z;
  return GizmoAxis::none;
}

AxisGizmo::AxisGizmo(backend::Device* device) : device_(device), draw_pass_(*device) {
  // A transparent clear makes every pixel off the gizmo classify as none.
  draw_pass_.set_clear({std::array<float, 4>{0.0f, 0.0f, 0.0f, 0.0f}, 1.0, 1u});
  auto immediate = device_->create_immediate_context();
  axis_colour_ = immediate->create_texture(
      "Axis Color",
      backend::TextureDesc{false, utils::ImageMetaData({kImageSize, kImageSize}, utils::pix::RGBA8),
                           backend::texture::target_type::texture_2d, backend::texture::sample_bits::x1},
      false);
  // Blocks until the upload finishes, so the meshes are on the device before any draw.
  build_meshes().get();
  draw_pass_.set_targets({axis_colour_, nullptr});
}

AxisGizmo::~AxisGizmo() = default;

std::future<void> AxisGizmo::build_meshes() {
  auto immediate = device_->create_immediate_context();
  // Each helper makes a fresh device primitive only to read its geometry; make_shaft runs once per
  // shape.
  const auto make_shaft = [&] {
    return read_shape(*immediate, backend::create_cube(*immediate, {0.02f, 0.02f, 0.25f}, {2, 2, 2}), 0.25f);
  };
  const auto make_arrow_head = [&] {
    return read_shape(*immediate, backend::create_cone(*immediate, 0.1, 0.1, 8, 4), 0.6f);
  };
  const auto make_box_head = [&] {
    return read_shape(*immediate, backend::create_cube(*immediate, {0.05f, 0.05f, 0.05f}, {2, 2, 2}), 0.55f);
  };
  const auto make_sphere_head = [&] {
    return read_shape(*immediate, backend::create_sphere(*immediate, 0.1, 8, 8), 0.6f);
  };
  // Shape order (arrow, sphere, box) must match the sets below.
  const GizmoShape shapes[3] = {merge(make_arrow_head(), make_shaft()), merge(make_sphere_head(), make_shaft()),
                                merge(make_box_head(), make_shaft())};
  MeshSet* sets[3] = {&arrows_, &balls_, &boxes_};

  auto deferred = device_->create_deferred_context();
  deferred->begin();
  // Nine meshes in all: each shape turned onto each axis and stored at that axis's index.
  for (int s = 0; s < 3; ++s) {
    for (int axis = 0; axis < 3; ++axis) {
      auto wrapper = std::make_shared<backend::MeshWrapper>();
      wrapper->mesh = immediate->create_mesh(backend::Mesh::Mode{backend::Mesh::draw_mode_std::triangles});
      wrapper->flag = false;
      upload_mesh(*deferred, *wrapper, transform_positions(shapes[s].positions, axis_rotation(axis)),
                  shapes[s].triangles);
      (*sets[s])[axis] = std::move(wrapper);
    }
  }
  deferred->end();
  return deferred->submit();
}

std::shared_ptr<backend::Texture> AxisGizmo::colour_output() {
  // axis_colour_ is the pass's colour target, so it holds the gizmo as last drawn, which pick_axis
  // also reads.
  draw_pass_.get_outputs();
  return axis_colour_;
}

GizmoAxis AxisGizmo::pick_axis(const utils::ImgSize& view) {
  if (!callbacks_.select_point) return GizmoAxis::none;
  // A minimised window has no view to point into.
  if (view.width == 0 || view.height == 0) return GizmoAxis::none;
  const auto point = callbacks_.select_point();
  const auto& level = utils::vector_at(axis_colour_->levels, 0);
  const auto width = static_cast<std::uint32_t>(level.meta.size.width);
  const auto height = static_cast<std::uint32_t>(level.meta.size.height);
  // The pointer is scaled from view to texture pixels through a 64-bit product; x 960 in a
  // 1920-wide view with a 256-wide texture gives 128.
  const auto x = static_cast<std::uint32_t>(std::uint64_t{point[0]} * width / view.width);
  const auto y = static_cast<std::uint32_t>(std::uint64_t{point[1]} * height / view.height);
  // A pointer outside the view maps outside the texture and picks nothing.
  if (x >= width || y >= height) return GizmoAxis::none;
  auto immediate = device_->create_immediate_context();
  // Only one pixel of the first level is read back.
  auto images = immediate->read_sub_texture(level.view, {x, y, 0}, 1, 1, 1);
  if (images.empty() || !images.front()) return GizmoAxis::none;
  return classify_axis_pixel(read_pixel_rgba(*images.front(), 0, 0));
}

GizmoAxis AxisGizmo::handle_input(TranslationComponent& transform, const utils::ImgSize& view) {
  const auto enabled = [this] { return callbacks_.select_enabled && callbacks_.select_enabled(); };
  // Releasing the selection ends the drag and frees the latched axis.
  if (drag_state_ == 1 && !enabled()) {
    drag_state_ = 0;
    latched_ = false;
    logger()->debug("Axis No Select");
  }
  // While dragging, the latched axis stays current even after the pointer leaves it.
  const GizmoAxis current = latched_ ? latched_axis_ : pick_axis(view);
  if (drag_state_ == 0 && current != GizmoAxis::none && enabled()) {
    drag_state_ = 1;
    latched_axis_ = current;
    latched_ = true;
    logger()->debug("Axis Selected");
    start_point_ = callbacks_.select_point ? callbacks_.select_point() : std::array<std::uint32_t, 2>{0, 0};
    // Scale edits the local scale, so it starts from local values; the other modes start from the
    // world transform.
    if (mode == kGizmoScale) {
      start_transform_ = {transform.translate, transform.rotate, transform.scale};
    } else if (const auto world = transform.get_world_transform()) {
      start_transform_ = *world;
    }
  }
  if (drag_state_ == 1) {
    const auto point = callbacks_.select_point ? callbacks_.select_point() : start_point_;
    // Only horizontal movement counts, measured from the drag's start; the signed cast makes
    // leftward drags negative.
    const auto delta = static_cast<std::int32_t>(point[0]) - static_cast<std::int32_t>(start_point_[0]);
    const int component = axis_index(latched_axis_);
    switch (mode) {
      case kGizmoTranslate: {
        // Each frame rebuilds from the start transform, so changes don't compound: a 25 pixel drag
        // moves 2.5 units however many frames it spans.
        WorldTransform moved = start_transform_;
        moved.translate[component] += static_cast<float>(delta) / kPixelsPerUnit;
        transform.set_world_transform(moved);
        break;
      }
      case kGizmoScale:
        transform.scale[component] = start_transform_.scale[component] + static_cast<float>(delta) / kPixelsPerUnit;
        break;
      case kGizmoRotate: {
        WorldTransform turned = start_transform_;
        // The angle is added to one Euler component of the world rotation.
        turned.rotate[component] += static_cast<float>(delta) * kRadiansPerPixel;
        transform.set_world_transform(turned);
        break;
      }
      default:
        break;
    }
  }
  return current;
}

void AxisGizmo::draw_axis(backend::CmdData& commands, const glm::vec4& colour, const glm::vec3& factors,
                          const std::shared_ptr<backend::MeshWrapper>& mesh, const WorldTransform& world,
                          float distance) const {
  // The scale is distance times factors, so with a perspective camera the gizmo keeps about the
  // same size on screen.
  commands.commands.emplace_back(backend::draw_cmds::Material{colour});
  commands.commands.emplace_back(backend::SRT{world.translate, distance * factors, glm::quat(world.rotate)});
  commands.commands.emplace_back(backend::draw_cmds::Mesh{mesh->mesh, false});
}

void AxisGizmo::process(const backend::Camera& camera, const utils::ImgSize& view,
                        const std::shared_ptr<TranslationComponent>& transform) {
  auto commands = std::make_shared<backend::CmdData>();
  const auto world = transform->get_world_transform();
  // An object without a world transform gets no input handling and no drawing.
  if (!world) return;
  const float distance = glm::length(world->translate - camera.position);
  // Input comes before drawing, so picking reads the texture from the previous draw.
  const GizmoAxis current = handle_input(*transform, view);
  const WorldTransform& placed = *world;
  // Translate draws arrows, rotate spheres, and any other mode boxes.
  const MeshSet& meshes = mode == kGizmoTranslate ? arrows_ : mode == kGizmoRotate ? balls_ : boxes_;
  switch (current) {
    case GizmoAxis::x:
      // The axis under the pointer is drawn first in its rim colour, wider across the axis (0.28
      // against 0.2) and a little longer (0.21), so it shows around the plain axis drawn after it.
      draw_axis(*commands, kRimX, {0.21f, 0.28f, 0.28f}, meshes[0], placed, distance);
      break;
    case GizmoAxis::y:
      draw_axis(*commands, kRimY, {0.28f, 0.21f, 0.28f}, meshes[1], placed, distance);
      break;
    case GizmoAxis::z:
      draw_axis(*commands, kRimZ, {0.28f, 0.28f, 0.21f}, meshes[2], placed, distance);
      break;
    case GizmoAxis::none:
      break;
  }
  const glm::vec3 axis_factors{0.2f, 0.2f, 0.2f};
  draw_axis(*commands, kGreen, axis_factors, meshes[0], placed, distance);
  draw_axis(*commands, kRed, axis_factors, meshes[1], placed, distance);
  draw_axis(*commands, kBlue, axis_factors, meshes[2], placed, distance);
  // Each call redraws the texture that the next pick reads.
  draw_pass_.record(make_overlay_camera(camera), std::move(commands));
  draw_pass_.execute();
}

}  // namespace corvan::engine
