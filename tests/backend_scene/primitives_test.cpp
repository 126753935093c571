// Mesh primitives: buffers read back from the device, winding checked per
// triangle, and silhouettes drawn in a flat colour.
#include <gtest/gtest.h>

#include <cmath>
#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "backend/device/mesh_manager.hpp"
#include "backend/scene/mesh_primitives.hpp"
#include "scene_fixture.hpp"

namespace corvan::backend::testing {
namespace {

// What the device holds for one mesh after read-back: per-vertex attributes, with the index buffer
// as one triple per triangle.
struct MeshContents {
  std::vector<std::array<float, 3>> positions;
  std::vector<std::array<float, 3>> normals;
  std::vector<std::array<float, 2>> tex_coords;
  std::vector<std::array<float, 3>> tangents;
  std::vector<std::array<std::uint32_t, 3>> triangles;
};

class PrimitivesTest : public SceneGpuTest {
 protected:
  // The mesh is read back from the device by its id, each attribute into the field of matching
  // element type and then the indices as triples. The tests therefore check the buffers the device
  // holds, not the generator's own arrays.
  MeshContents contents(const MeshWrapper& wrapper) {
    MeshContents c;
    const std::uint32_t id = wrapper.mesh->id;
    immediate->read_mesh_attribute(id, &c.positions, 0, 4, 12, 0);
    immediate->read_mesh_attribute(id, &c.normals, 0, 4, 12, 2);
    immediate->read_mesh_attribute(id, &c.tex_coords, 0, 4, 8, 3);
    immediate->read_mesh_attribute(id, &c.tangents, 0, 4, 12, 4);
    immediate->read_mesh_indices(id, &c.triangles, 4, 12);
    return c;
  }

  // Any other kind gives the sphere. The counts fix the sizes checked below: for example, the
  // cube's {2, 2, 2} gives 3 x 3 vertices on each of 6 faces, 54 in all.
  std::shared_ptr<MeshWrapper> make(const std::string& kind) {
    if (kind == "cube") return create_cube(*immediate, {1.0f, 1.0f, 1.0f}, {2, 2, 2});
    if (kind == "cone") return create_cone(*immediate, 1.0, 1.0, 32, 8);
    if (kind == "plane") return create_plane(*immediate, {1.0f, 1.0f}, {2, 2});
    return create_sphere(*immediate, 0.5, 32, 16);
  }
};

// Turns a read-back triple into a glm vector for the dot and cross products.
glm::vec3 vec(const std::array<float, 3>& a) { return {a[0], a[1], a[2]}; }

TEST_F(PrimitivesTest, UnitPlaneHasFourCornersAndTwoTriangles) {
  const auto plane = create_plane(*immediate, {1.0f, 1.0f}, {1, 1});
  EXPECT_FALSE(plane->flag);
  EXPECT_TRUE(std::holds_alternative<Mesh::draw_mode_std>(plane->mesh->mode));
  EXPECT_EQ(std::get<Mesh::draw_mode_std>(plane->mesh->mode), Mesh::draw_mode_std::triangles);
  const MeshContents c = contents(*plane);
  ASSERT_EQ(c.positions.size(), 4u);
  ASSERT_EQ(c.triangles.size(), 2u);
  EXPECT_EQ(c.tangents.size(), 4u) << "one tangent per vertex";
  // Each corner follows p = 2 uv - 1. For example, uv (1, 0) must sit at (1, -1, 0).
  for (std::size_t i = 0; i < 4; ++i) {
    const auto& p = c.positions[i];
    const auto& uv = c.tex_coords[i];
    EXPECT_EQ(std::abs(p[0]), 1.0f);
    EXPECT_EQ(std::abs(p[1]), 1.0f);
    EXPECT_EQ(p[2], 0.0f);
    EXPECT_EQ(p[0], 2 * uv[0] - 1) << "u runs along x";
    EXPECT_EQ(p[1], 2 * uv[1] - 1) << "v runs along y";
    EXPECT_EQ(c.normals[i], (std::array<float, 3>{0, 0, 1}));
    EXPECT_NEAR(c.tangents[i][0], 1.0f, 1e-5f);
  }
}

// The faces of the cube that stand upright map a picture as the plane does,
// v growing upwards: a video frame or an imported picture shows the same way
// up on both.
TEST_F(PrimitivesTest, UprightCubeFacesRunVUpwardsAsThePlaneDoes) {
  const MeshContents c = contents(*make("cube"));
  std::size_t upright = 0;
  for (std::size_t i = 0; i < c.positions.size(); ++i) {
    // Faces whose normal has a y part (top and bottom) are left out, and only the upright ones are
    // checked.
    if (c.normals[i][1] != 0.0f) continue;
    ++upright;
    EXPECT_EQ(c.positions[i][1], 2 * c.tex_coords[i][1] - 1)
        << "vertex " << i << " with normal (" << c.normals[i][0] << ", " << c.normals[i][2] << ")";
  }
  EXPECT_EQ(upright, 4u * 9u) << "four upright faces of 3 x 3 vertices";
}

TEST_F(PrimitivesTest, EditorPrimitivesAreClosedAndWoundClockwiseFromOutside) {
  struct Case {
    std::string kind;
    std::size_t vertices;
    std::size_t triangles;
  };
  // Poles and the cone's tip have no triangles of zero area.
  const std::vector<Case> cases = {
      {"plane", 9, 8}, {"cube", 54, 48}, {"cone", 33 * 9, 2 * 32 * 8 - 32}, {"sphere", 33 * 17, 2 * 32 * 16 - 64}};
  // Worked counts for a grid of s segments around and r along: the cone's 32 x 8 gives 33 * 9 =
  // 297 vertices and 512 triangles, less 32 at the tip, which is 480. The sphere's 32 x 16 gives
  // 561 vertices and 1024 triangles, less 32 at each pole, which is 960.
  for (const Case& c : cases) {
    const MeshContents m = contents(*make(c.kind));
    EXPECT_EQ(m.positions.size(), c.vertices) << c.kind;
    EXPECT_EQ(m.normals.size(), c.vertices) << c.kind;
    EXPECT_EQ(m.tex_coords.size(), c.vertices) << c.kind;
    EXPECT_EQ(m.tangents.size(), c.vertices) << c.kind;
    EXPECT_EQ(m.triangles.size(), c.triangles) << c.kind;
    std::size_t wrong = 0;
    for (const auto& t : m.triangles) {
      const glm::vec3 a = vec(m.positions[t[0]]), b = vec(m.positions[t[1]]), d = vec(m.positions[t[2]]);
      // Outward is taken as the sum of the three vertex normals.
      const glm::vec3 outward = vec(m.normals[t[0]]) + vec(m.normals[t[1]]) + vec(m.normals[t[2]]);
      // The cross product points along outward for a triangle wound counter-clockwise from
      // outside, so a non-negative dot counts as wrong. A zero-area triangle gives 0 and would
      // also count as wrong.
      if (glm::dot(glm::cross(b - a, d - a), outward) >= 0.0f) ++wrong;
    }
    EXPECT_EQ(wrong, 0u) << c.kind << ": triangles wound counter-clockwise seen from outside";
    // Tangents must be unit length within 1e-4 for every kind.
    for (const auto& tangent : m.tangents) ASSERT_NEAR(glm::length(vec(tangent)), 1.0f, 1e-4f) << c.kind;
  }
}

// Each call makes its own device mesh, even with identical arguments. Only the read-back contents
// match.
TEST_F(PrimitivesTest, SameArgumentsGiveDistinctMeshesOfEqualContents) {
  const auto a = create_cube(*immediate, {1.0f, 1.0f, 1.0f}, {1, 1, 1});
  const auto b = create_cube(*immediate, {1.0f, 1.0f, 1.0f}, {1, 1, 1});
  EXPECT_NE(a->mesh->id, b->mesh->id);
  EXPECT_EQ(contents(*a).positions, contents(*b).positions);
  EXPECT_EQ(contents(*a).triangles, contents(*b).triangles);
}

// A zero count and a negative count are both refused before any mesh is made.
TEST_F(PrimitivesTest, CountsBelowOneAreRefused) {
  EXPECT_THROW(create_sphere(*immediate, 1.0, 0, 4), std::invalid_argument);
  EXPECT_THROW(create_plane(*immediate, {1.0f, 1.0f}, {1, -1}), std::invalid_argument);
}

// Drawn with back faces culled, from +z: a shape wound as the device expects
// shows its full silhouette; turned around, an open shape shows nothing.
TEST_F(PrimitivesTest, SilhouettesSeenFromTheFront) {
  struct Case {
    std::string name;
    std::shared_ptr<MeshWrapper> mesh;
    glm::mat4 model;
    double expected_area;  // pixels of a 64 x 64 target
  };
  // A half-size of 0.5 under flat_view spans half of the 64-pixel width, so the radius is 16
  // pixels and the disc is about 804 pixels. A square is 32 x 32 = 1024 pixels.
  const double disc = 3.14159265 * 16 * 16;
  // A half turn about y points the front faces away, so culling removes them. The cube keeps faces
  // on its other side, but the plane and the cone have none there.
  const glm::mat4 turned = glm::rotate(glm::mat4(1.0f), 3.14159265f, glm::vec3(0, 1, 0));
  const std::vector<Case> cases = {
      {"plane", create_plane(*immediate, {0.5f, 0.5f}, {2, 2}), glm::mat4(1.0f), 32 * 32},
      {"cube", create_cube(*immediate, {0.5f, 0.5f, 0.5f}, {1, 1, 1}), glm::mat4(1.0f), 32 * 32},
      {"sphere", create_sphere(*immediate, 0.5, 32, 16), glm::mat4(1.0f), disc},
      {"cone", create_cone(*immediate, 0.5, 0.5, 32, 4), glm::mat4(1.0f), disc},
      {"turned plane", create_plane(*immediate, {0.5f, 0.5f}, {1, 1}), turned, 0},
      {"turned cone", create_cone(*immediate, 0.5, 0.5, 32, 4), turned, 0},
  };
  for (const Case& c : cases) {
    const auto image = draw_flat({64, 64}, {{c.mesh->mesh->id, flat_view() * c.model, glm::vec4(0, 1, 0, 1)}}, true);
    std::size_t covered = 0;
    for (std::uint64_t y = 0; y < 64; ++y) {
      // The target is cleared to 0, so only drawn pixels have a green byte of 255.
      for (std::uint64_t x = 0; x < 64; ++x) covered += pixel(image, x, y)[1] == 255 ? 1 : 0;
    }
    // The tolerance is 4% plus one pixel, so an expected area of 0 allows at most one stray pixel.
    EXPECT_NEAR(static_cast<double>(covered), c.expected_area, c.expected_area * 0.04 + 1) << c.name;
    if (c.expected_area > 0) {
      EXPECT_EQ(pixel(image, 32, 32), (Rgba{0, 255, 0, 255})) << c.name;
      // Corner pixel (4, 4) lies outside every shape and must keep the clear colour.
      EXPECT_EQ(pixel(image, 4, 4), (Rgba{0, 0, 0, 0})) << c.name;
    }
  }
}

}  // namespace
}  // namespace corvan::backend::testing
