#pragma once
// The back end's ready-made meshes (cube, cone, plane, sphere) and the tangent
// computation that the primitives and the workspace's mesh loading share.
//
// Vertex layout of a primitive, one buffer per attribute location, 32-bit
// floats: 0 position (3), 2 normal (3), 3 texture coordinate (2), 4 tangent
// (3); 32-bit triangle indices. Triangles wind clockwise seen from outside
// (front faces, as the device culls).

#include <array>
#include <cstdint>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <memory>
#include <vector>

namespace corvan::backend {

class Mesh;
template <int N>
class IDeviceContext;

struct MeshWrapper {
  std::shared_ptr<Mesh> mesh;
  // Selects the mesh command kind (1 when set); false for every primitive.
  bool flag = false;
};

// A box from -size to +size on each axis, `segments` subdivisions along x, y, z.
std::shared_ptr<MeshWrapper> create_cube(IDeviceContext<0>& context, const glm::vec3& size, const glm::ivec3& segments);
// A cone along z: tip at z = +size, base of `radius` at z = -size (size is half
// the length); `slices` steps around the axis, `segments` along the side.
std::shared_ptr<MeshWrapper> create_cone(IDeviceContext<0>& context, const double& radius, const double& size,
                                         const std::int32_t& slices, const std::int32_t& segments);
// A plane in z = 0 facing +z from -size to +size in x and y; texture
// coordinate (u, v) at position ((2u - 1) size.x, (2v - 1) size.y).
std::shared_ptr<MeshWrapper> create_plane(IDeviceContext<0>& context, const glm::vec2& size,
                                          const glm::ivec2& segments);
// A sphere about the origin with its axis along z: `slices` steps around the
// axis, `segments` along a meridian.
std::shared_ptr<MeshWrapper> create_sphere(IDeviceContext<0>& context, const double& radius, const std::int32_t& slices,
                                           const std::int32_t& segments);

struct TangentInput {
  const std::vector<std::array<float, 3>>& positions;
  const std::vector<std::array<float, 2>>& tex_coords;
  const std::vector<std::array<std::uint32_t, 3>>& triangles;
};

// One unit tangent per vertex, from the triangles that share it. A triangle
// whose texture coordinates are degenerate adds a direction along its first
// edge, and a vertex without a usable tangent gets one perpendicular to its
// triangles, so every tangent is finite. An index past the positions or
// texture coordinates throws std::out_of_range "invalid vector subscript".
std::vector<std::array<float, 3>> compute_tangents(const TangentInput& input);

}  // namespace corvan::backend
