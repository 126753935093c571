/*
 * Builds a cube, cone, plane or sphere by sampling its surface on a u-v grid into positions,
 * normals and texture coordinates, then joining the grid points into triangles. add_grid does the
 * sampling and triangulation for every shape; a cube calls it once per face, appending to the same
 * arrays. upload turns the finished arrays into a new triangle mesh on the device context. It also
 * adds per-vertex tangents, which compute_tangents derives from the positions, texture coordinates
 * and triangles.
 */
#include "backend/scene/mesh_primitives.hpp"

#include <cmath>
#include <functional>
#include <glm/geometric.hpp>
#include <numbers>
#include <stdexcept>

#include "backend/device/mesh_manager.hpp"
#include "backend/graph/device_context.hpp"
#include "foundation/std_errors.hpp"

namespace corvan::backend {

namespace {

struct PrimitiveData {
  std::vector<std::array<float, 3>> positions;
  std::vector<std::array<float, 3>> normals;
  std::vector<std::array<float, 2>> tex_coords;
  std::vector<std::array<std::uint32_t, 3>> indices;
};

struct SurfacePoint {
  glm::dvec3 position;
  glm::dvec3 normal;
  glm::dvec2 tex_coord;
};

std::array<float, 3> to_floats(const glm::dvec3& v) {
  return {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
}

// A count below 1 throws before any vertex is made; this also keeps add_grid from dividing by
// zero.
std::int32_t checked_count(std::int32_t count, const char* what) {
  if (count < 1) throw std::invalid_argument(std::string(what) + " of a Primitive must be at least 1");
  return count;
}

// Appends a (steps_u + 1) x (steps_v + 1) vertex grid of the surface sampled
// at (i / steps_u, j / steps_v). `uv_outward` tells whether the u and v
// directions turn counter-clockwise seen from outside; triangles are wound
// clockwise from outside either way. Triangles of no area (at a pole or a tip)
// are left out.
void add_grid(PrimitiveData& data, std::int32_t steps_u, std::int32_t steps_v, bool uv_outward,
              const std::function<SurfacePoint(double, double)>& surface) {
  // Indices start after the vertices already present, so the six cube faces can share one set of
  // arrays.
  const auto base = static_cast<std::uint32_t>(data.positions.size());
  for (std::int32_t j = 0; j <= steps_v; ++j) {
    for (std::int32_t i = 0; i <= steps_u; ++i) {
      // With steps_u of 2, for example, u takes the values 0, 0.5 and 1; the first and last
      // columns sit on the grid's edges.
      const SurfacePoint point = surface(static_cast<double>(i) / steps_u, static_cast<double>(j) / steps_v);
      data.positions.push_back(to_floats(point.position));
      data.normals.push_back(to_floats(point.normal));
      data.tex_coords.push_back({static_cast<float>(point.tex_coord.x), static_cast<float>(point.tex_coord.y)});
    }
  }
  const auto at = [&](std::int32_t i, std::int32_t j) {
    // Vertices are stored row by row: with steps_u of 1, grid point (1, 1) is base + 3.
    return base + static_cast<std::uint32_t>(j * (steps_u + 1) + i);
  };
  const auto add = [&](std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    const auto& pa = data.positions[a];
    const auto& pb = data.positions[b];
    const auto& pc = data.positions[c];
    const glm::vec3 cross = glm::cross(glm::vec3(pb[0] - pa[0], pb[1] - pa[1], pb[2] - pa[2]),
                                       glm::vec3(pc[0] - pa[0], pc[1] - pa[1], pc[2] - pa[2]));
    // Tests the squared length of the cross product. At a sphere pole or the cone tip, every
    // vertex of row 0 is the same point, so the first triangle of each quad in that row has no
    // area and is dropped.
    if (glm::dot(cross, cross) <= 1e-20f) return;
    // Swapping b and c turns a counter-clockwise triangle clockwise, so both kinds of surface end
    // up wound the same way.
    data.indices.push_back(uv_outward ? std::array<std::uint32_t, 3>{a, c, b} : std::array<std::uint32_t, 3>{a, b, c});
  };
  for (std::int32_t j = 0; j < steps_v; ++j) {
    for (std::int32_t i = 0; i < steps_u; ++i) {
      // Each quad is split along its diagonal from (i, j) to (i + 1, j + 1).
      add(at(i, j), at(i + 1, j), at(i + 1, j + 1));
      add(at(i, j), at(i + 1, j + 1), at(i, j + 1));
    }
  }
}

std::shared_ptr<MeshWrapper> upload(IDeviceContext<0>& context, const PrimitiveData& data) {
  auto wrapper = std::make_shared<MeshWrapper>();
  wrapper->mesh = context.create_mesh(Mesh::Mode{Mesh::draw_mode_std::triangles});
  wrapper->flag = false;
  const std::uint32_t id = wrapper->mesh->id;
  context.update_mesh_attribute(id, &data.positions, 0, 4, 12, 0);
  context.update_mesh_attribute(id, &data.normals, 0, 4, 12, 2);
  context.update_mesh_attribute(id, &data.tex_coords, 0, 4, 8, 3);
  context.update_mesh_indices(id, &data.indices, 4, 12);
  // Tangents are worked out only after every grid is in place, since each needs the triangles
  // around its vertex.
  const std::vector<std::array<float, 3>> tangents = compute_tangents({data.positions, data.tex_coords, data.indices});
  context.update_mesh_attribute(id, &tangents, 0, 4, 12, 4);
  return wrapper;
}

struct BoxFace {
  glm::dvec3 normal;
  glm::dvec3 u_axis;  // screen right seen from outside
  glm::dvec3 v_axis;  // screen up seen from outside
};

// A vector perpendicular to `normal`.
glm::vec3 perpendicular(const glm::vec3& normal) {
  // The helper axis is x unless the normal lies mostly along x, when it is y. This keeps the cross
  // product away from zero for a unit normal.
  const glm::vec3 axis = std::abs(normal.x) < 0.9f ? glm::vec3(1, 0, 0) : glm::vec3(0, 1, 0);
  const glm::vec3 result = glm::cross(normal, axis);
  const float length = glm::length(result);
  return length > 0.0f ? result / length : glm::vec3(1, 0, 0);
}

}  // namespace

std::shared_ptr<MeshWrapper> create_cube(IDeviceContext<0>& context, const glm::vec3& size,
                                         const glm::ivec3& segments) {
  // `size` is used as the half extent: a size of 1 gives a cube from -1 to 1 on each axis.
  const glm::dvec3 half(size);
  const glm::ivec3 steps(checked_count(segments.x, "Segments"), checked_count(segments.y, "Segments"),
                         checked_count(segments.z, "Segments"));
  // For every face, u_axis crossed with v_axis gives the normal. For +x, (0, 0, -1) × (0, 1, 0) =
  // (1, 0, 0). So u and v turn counter-clockwise seen from outside, which is why add_grid is
  // called with true.
  const std::array<BoxFace, 6> faces = {{
      {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
      {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
      {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}},
      {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
      {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
      {{0, 0, -1}, {-1, 0, 0}, {0, 1, 0}},
  }};
  const auto axis_steps = [&](const glm::dvec3& axis) {
    // Picks the segment count of the axis the face direction lies along. On the +x face, u runs
    // along z and v along y, giving steps.z by steps.y.
    return axis.x != 0 ? steps.x : axis.y != 0 ? steps.y : steps.z;
  };
  PrimitiveData data;
  for (const BoxFace& face : faces) {
    // Each face has vertices of its own, so the edges carry one copy per face, each with that
    // face's flat normal.
    add_grid(data, axis_steps(face.u_axis), axis_steps(face.v_axis), true, [&](double u, double v) {
      const glm::dvec3 position =
          face.normal * half + (2 * u - 1) * face.u_axis * half + (2 * v - 1) * face.v_axis * half;
      // As on the plane, v runs up the face: the images the faces show (a
      // video frame, an imported picture) are stored last row first.
      return SurfacePoint{position, face.normal, {u, v}};
    });
  }
  return upload(context, data);
}

std::shared_ptr<MeshWrapper> create_cone(IDeviceContext<0>& context, const double& radius, const double& size,
                                         const std::int32_t& slices, const std::int32_t& segments) {
  const std::int32_t around = checked_count(slices, "Slices");
  const std::int32_t along = checked_count(segments, "Segments");
  PrimitiveData data;
  // u turns around the axis, v runs from the tip (z = +size) to the rim.
  add_grid(data, around, along, false, [&](double u, double v) {
    // u of 0 and 1 give the same point but separate vertices, so the texture's u runs 0 to 1
    // across the seam without wrapping.
    const double angle = 6.283185307179586 * u;
    // The tip (v = 0) is at z = size and the rim (v = 1) at z = -size with the full radius, so the
    // cone is 2 * size high.
    const glm::dvec3 position(v * radius * std::cos(angle), v * radius * std::sin(angle), size - 2 * size * v);
    // This is the slant normal of a side that drops 2 * size while it widens by radius; it has
    // zero length only when both are zero.
    glm::dvec3 normal(2 * size * std::cos(angle), 2 * size * std::sin(angle), radius);
    const double length = glm::length(normal);
    normal = length > 0 ? normal / length : glm::dvec3(0, 0, 1);
    return SurfacePoint{position, normal, {u, v}};
  });
  return upload(context, data);
}

std::shared_ptr<MeshWrapper> create_plane(IDeviceContext<0>& context, const glm::vec2& size,
                                          const glm::ivec2& segments) {
  const glm::dvec2 half(size);
  PrimitiveData data;
  add_grid(data, checked_count(segments.x, "Segments"), checked_count(segments.y, "Segments"), true,
           [&](double u, double v) {
             // The plane lies at z = 0 facing +z; as on the cube, `size` is the half extent, so a
             // size of 1 spans -1 to 1.
             return SurfacePoint{{(2 * u - 1) * half.x, (2 * v - 1) * half.y, 0.0}, {0, 0, 1}, {u, v}};
           });
  return upload(context, data);
}

std::shared_ptr<MeshWrapper> create_sphere(IDeviceContext<0>& context, const double& radius, const std::int32_t& slices,
                                           const std::int32_t& segments) {
  const std::int32_t around = checked_count(slices, "Slices");
  const std::int32_t along = checked_count(segments, "Segments");
  PrimitiveData data;
  // u turns around the z axis, v runs down a meridian from the pole at +z.
  add_grid(data, around, along, false, [&](double u, double v) {
    const double angle = 6.283185307179586 * u;
    // v of 0 is the pole at +z and v of 1 the pole at -z. The unit normal, scaled by the radius,
    // is the position.
    const double polar = 3.141592653589793 * v;
    const glm::dvec3 normal(std::sin(polar) * std::cos(angle), std::sin(polar) * std::sin(angle), std::cos(polar));
    return SurfacePoint{radius * normal, normal, {u, v}};
  });
  return upload(context, data);
}

std::vector<std::array<float, 3>> compute_tangents(const TangentInput& input) {
  const std::size_t count = input.positions.size();
  std::vector<glm::vec3> sums(count, glm::vec3(0.0f));
  std::vector<glm::vec3> face_normals(count, glm::vec3(0.0f));
  const auto position = [&](std::uint32_t i) {
    const auto& p = input.positions[i];
    return glm::vec3(p[0], p[1], p[2]);
  };
  for (const auto& triangle : input.triangles) {
    for (const std::uint32_t index : triangle) {
      // Any index outside the positions or texture coordinates throws before it is read, and no
      // result is returned.
      if (index >= input.positions.size() || index >= input.tex_coords.size()) utils::throw_invalid_vector_subscript();
    }
    const auto [i, j, k] = triangle;
    const glm::vec3 e1 = position(j) - position(i);
    const glm::vec3 e2 = position(k) - position(i);
    const float du1 = input.tex_coords[j][0] - input.tex_coords[i][0];
    const float dv1 = input.tex_coords[j][1] - input.tex_coords[i][1];
    const float du2 = input.tex_coords[k][0] - input.tex_coords[i][0];
    const float dv2 = input.tex_coords[k][1] - input.tex_coords[i][1];
    const float determinant = du1 * dv2 - du2 * dv1;
    // Solves the two edge equations for the direction in which the texture's u grows. When the
    // texture coordinates give no usable determinant, the first edge is used instead.
    glm::vec3 tangent = std::abs(determinant) > 1e-12f ? (e1 * dv2 - e2 * dv1) / determinant : e1;
    const float length = glm::length(tangent);
    // Each triangle's tangent is made unit length, so large and small triangles weigh the same. A
    // zero or non-finite tangent adds nothing.
    tangent = std::isfinite(length) && length > 0.0f ? tangent / length : glm::vec3(0.0f);
    // The face normal is left unnormalised, so larger triangles weigh more in the fallback below.
    const glm::vec3 normal = glm::cross(e1, e2);
    for (const std::uint32_t index : triangle) {
      sums[index] += tangent;
      face_normals[index] += normal;
    }
  }
  std::vector<std::array<float, 3>> tangents(count);
  for (std::size_t v = 0; v < count; ++v) {
    glm::vec3 tangent = sums[v];
    const float length = glm::length(tangent);
    // A vertex whose tangents cancel out, or that lies in no triangle, gets a vector perpendicular
    // to its summed face normals, or (1, 0, 0) when it has none. The last vertex of a sphere's
    // pole row is in no triangle, since both triangles it could belong to were dropped.
    if (std::isfinite(length) && length > 1e-6f) {
      tangent /= length;
    } else {
      const float normal_length = glm::length(face_normals[v]);
      tangent = normal_length > 0.0f && std::isfinite(normal_length) ? perpendicular(face_normals[v] / normal_length)
                                                                     : glm::vec3(1, 0, 0);
    }
    tangents[v] = {tangent.x, tangent.y, tangent.z};
  }
  return tangents;
}

}  // namespace corvan::backend
