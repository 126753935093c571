// Tangents: one per vertex, finite whatever the texture coordinates.
#include <gtest/gtest.h>

#include <cmath>

#include "backend/scene/mesh_primitives.hpp"

namespace corvan::backend {
namespace {

using Positions = std::vector<std::array<float, 3>>;
using Coordinates = std::vector<std::array<float, 2>>;
using Triangles = std::vector<std::array<std::uint32_t, 3>>;

// NaN or infinite lengths fail isfinite. Finite ones must lie within 1e-4 of 1.
bool is_unit(const std::array<float, 3>& t) {
  const float length = std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]);
  return std::isfinite(length) && std::abs(length - 1.0f) < 1e-4f;
}

TEST(Tangents, FollowTheUDirectionPerVertex) {
  // A quad in z = 0 whose u runs along +x: every tangent is (1, 0, 0).
  const Positions positions = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
  const Coordinates uv = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  const Triangles triangles = {{0, 2, 1}, {0, 3, 2}};
  // Every vertex must get one tangent, and all four here share the triangles' u direction.
  const auto tangents = compute_tangents({positions, uv, triangles});
  ASSERT_EQ(tangents.size(), positions.size());
  for (const auto& t : tangents) {
    EXPECT_NEAR(t[0], 1.0f, 1e-5f);
    EXPECT_NEAR(t[1], 0.0f, 1e-5f);
    EXPECT_NEAR(t[2], 0.0f, 1e-5f);
  }
}

// Each uv set spans no area in texture space, so u gives no direction, yet every tangent must
// still be a finite unit vector.
TEST(Tangents, DegenerateCoordinatesGiveFiniteTangents) {
  struct Case {
    const char* name;
    Coordinates uv;
  };
  const Positions positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  const std::vector<Case> cases = {
      {"collinear", {{0, 0}, {0.5f, 0.5f}, {1, 1}}},
      {"all equal", {{0.3f, 0.3f}, {0.3f, 0.3f}, {0.3f, 0.3f}}},
  };
  for (const Case& c : cases) {
    const auto tangents = compute_tangents({positions, c.uv, {{0, 1, 2}}});
    for (const auto& t : tangents) EXPECT_TRUE(is_unit(t)) << c.name;
  }
  // No area at all, and a vertex no triangle uses.
  const Positions points = {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {5, 5, 5}};
  const Coordinates uv = {{0, 0}, {0, 0}, {0, 0}, {0, 0}};
  // Vertex 3 is in no triangle and must get a unit tangent as well.
  for (const auto& t : compute_tangents({points, uv, {{0, 1, 2}}})) EXPECT_TRUE(is_unit(t)) << "no area";
}

TEST(Tangents, IndexPastTheDataThrows) {
  const Positions positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  const Coordinates short_uv = {{0, 0}, {1, 0}};
  // Vertex 2's coordinate is past the end of the two-entry uv list.
  try {
    compute_tangents({positions, short_uv, {{0, 1, 2}}});
    FAIL() << "no exception";
  } catch (const std::out_of_range& e) {
    // The expected text is the standard library's checked-subscript message, so the exception has
    // to reach the caller unwrapped.
    EXPECT_STREQ(e.what(), "invalid vector subscript");
  }
  // Index 3 goes past the three positions, even though the uv list is full length.
  EXPECT_THROW(compute_tangents({positions, Coordinates(3), {{0, 1, 3}}}), std::out_of_range);
}

}  // namespace
}  // namespace corvan::backend
