// The matrices the passes upload: the fixed pass projection, camera views,
// light views with their guards, and the overlay and sky-box matrices.
#include "backend/passes/pass_matrices.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <glm/ext/matrix_transform.hpp>
#include <glm/gtc/matrix_access.hpp>

#include "backend/passes/draw_pass.hpp"
#include "backend/passes/env_map_binder.hpp"
#include "backend/passes/phong_dir_light.hpp"
#include "backend/passes/phong_point_light.hpp"
#include "backend/passes/phong_spot_light.hpp"

namespace corvan::backend {
namespace {

bool all_finite(const glm::mat4& m) {
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) {
      if (!std::isfinite(m[c][r])) return false;
    }
  }
  return true;
}

void expect_near(const glm::mat4& actual, const glm::mat4& expected, float tolerance = 1e-6f) {
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) EXPECT_NEAR(actual[c][r], expected[c][r], tolerance) << "[" << c << "][" << r << "]";
  }
}

glm::mat4 perspective_of(float p00, float p11) {
  glm::mat4 p(0.0f);
  p[0][0] = p00;
  p[1][1] = p11;
  p[2][2] = -1.002002f;
  p[2][3] = -1.0f;
  p[3][2] = -0.2002002f;
  return p;
}

TEST(PassProjection, UsesTanOf22Point5RadiansAndTheCamerasAspect) {
  struct Case {
    std::uint64_t width, height;
    float p00;
  };
  for (const Case& c : {Case{800, 800, 1.7925910f}, Case{1920, 1080, 1.0083325f}, Case{800, 600, 1.3444432f}}) {
    const glm::mat4 p = pass_perspective(pass_aspect(c.width, c.height));
    expect_near(p, perspective_of(c.p00, 1.7925910f), 2e-6f);
  }
  // Height 0: aspect +infinity, P[0][0] = 0; width 0: P[0][0] = +infinity. Neither throws.
  EXPECT_EQ(pass_perspective(pass_aspect(800, 0))[0][0], 0.0f);
  EXPECT_TRUE(std::isinf(pass_perspective(pass_aspect(0, 800))[0][0]));
}

TEST(PassProjection, DepthRunsFromZeroAtTheNearPlaneToOneAtTheFar) {
  const glm::mat4 dp = pass_projection(800, 800);
  const glm::vec4 rows3 = glm::row(dp, 2);
  EXPECT_NEAR(rows3[2], -1.001001f, 1e-6f);
  EXPECT_NEAR(rows3[3], -0.1001001f, 1e-6f);
  for (const auto& [z, depth] : {std::pair{-0.1f, 0.0f}, std::pair{-100.0f, 1.0f}}) {
    const glm::vec4 clip = dp * glm::vec4(0, 0, z, 1);
    EXPECT_NEAR(clip.z / clip.w, depth, 1e-5f);
  }
}

TEST(CameraView, IsTheLookAtAlongTheRotatedFrontAndUp) {
  Camera camera;
  EXPECT_EQ(camera_view(camera), glm::lookAtRH(glm::vec3(0), glm::vec3(0, 0, 1), glm::vec3(0, 1, 0)));
  camera.position = {1, 2, 3};
  camera.orientation = glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 1, 0));
  // +z turned a quarter about +y is +x.
  const glm::vec4 ahead = camera_view(camera) * glm::vec4(2, 2, 3, 1);
  EXPECT_NEAR(ahead.x, 0.0f, 1e-5f);
  EXPECT_NEAR(ahead.y, 0.0f, 1e-5f);
  EXPECT_NEAR(ahead.z, -1.0f, 1e-5f);

  Instance instance;
  instance.translation = {1, 0, 0};
  instance.scale = {2, 2, 2};
  instance.rotation = {0, 0, 0, 1};
  const glm::vec4 origin = model_matrix(instance) * glm::vec4(1, 0, 0, 1);
  EXPECT_EQ(origin, glm::vec4(3, 0, 0, 1));
  // The model puts (1, 0, 0) at (3, 0, 0); the camera at (1, 2, 3) looks
  // along +x with +y up, so that point is 2 ahead, 2 below and 3 to the left.
  const glm::vec4 seen = model_view_matrix(instance, camera) * glm::vec4(1, 0, 0, 1);
  EXPECT_NEAR(seen.x, -3.0f, 1e-5f);
  EXPECT_NEAR(seen.y, -2.0f, 1e-5f);
  EXPECT_NEAR(seen.z, -2.0f, 1e-5f);
  EXPECT_NEAR(seen.w, 1.0f, 1e-6f);
}

TEST(LightSpace, LooksFromTheLightAlongItsDirection) {
  // A light at the origin looking along -z has the identity as its view.
  PhongSpotLight::SpotLight spot;
  spot.position = {0, 0, 0, 1};
  spot.direction = {0, 0, -1, 1};
  expect_near(PhongSpotLight::light_space_matrix(spot), perspective_of(0.75f, 1.0f));

  PhongDirLight::Light dir;
  dir.direction = {0, 0, -1};
  expect_near(PhongDirLight::light_space_matrix(dir), perspective_of(1.3444432f, 1.7925910f), 2e-6f);

  PhongPointLight::Light point;
  point.direction = {0, 0, -1};
  point.intensity = 7.0f;  // the words the view does not read change nothing
  expect_near(PhongPointLight::light_space_matrix(point), perspective_of(1.3444432f, 1.7925910f), 2e-6f);
}

TEST(LightSpace, VerticalAndZeroDirectionsGiveFiniteMatrices) {
  const glm::vec3 position(1, 4, 2);
  for (const glm::vec3& direction :
       {glm::vec3(0, -1, 0), glm::vec3(0, 3, 0), glm::vec3(0, 0, 0), glm::vec3(1e-20f, -1, 0)}) {
    const glm::mat4 m = light_view_projection(1.3333334f, position, direction);
    EXPECT_TRUE(all_finite(m)) << direction.x << " " << direction.y << " " << direction.z;
  }
  // Straight down, the light still looks down: a point below it is in front of it.
  const glm::vec4 below = light_view(position, glm::vec3(0, -1, 0)) * glm::vec4(1, 0, 2, 1);
  EXPECT_NEAR(below.x, 0.0f, 1e-5f);
  EXPECT_NEAR(below.y, 0.0f, 1e-5f);
  EXPECT_NEAR(below.z, -4.0f, 1e-5f);
  // A slanting direction keeps +y up: a point along the direction is straight
  // ahead, a point above the light is up and behind it.
  const glm::mat4 slanting = light_view(position, glm::vec3(1, -1, 0));
  const glm::vec4 ahead = slanting * glm::vec4(position + glm::vec3(1, -1, 0), 1);
  EXPECT_NEAR(ahead.x, 0.0f, 1e-5f);
  EXPECT_NEAR(ahead.y, 0.0f, 1e-5f);
  EXPECT_NEAR(ahead.z, -std::sqrt(2.0f), 1e-5f);
  const glm::vec4 above = slanting * glm::vec4(position + glm::vec3(0, 1, 0), 1);
  EXPECT_NEAR(above.x, 0.0f, 1e-5f);
  EXPECT_NEAR(above.y, std::sqrt(0.5f), 1e-5f);
  EXPECT_NEAR(above.z, std::sqrt(0.5f), 1e-5f);
  PhongSpotLight::SpotLight spot;
  spot.position = {0, 5, 0, 1};
  spot.direction = {0, -1, 0, 1};
  EXPECT_TRUE(all_finite(PhongSpotLight::light_space_matrix(spot)));
}

TEST(EnvMapMatrix, IsProjectionTimesViewWithoutDepthRemap) {
  Camera camera;
  const glm::mat4 m = env_map_matrix(camera);
  const glm::vec4 ahead = m * glm::vec4(0, 0, 1, 1);
  EXPECT_NEAR(ahead.z, 0.8018018f, 1e-6f);
  EXPECT_NEAR(ahead.w, 1.0f, 1e-6f);
  camera.fovy = 90.0;
  camera.near_plane = 3.0;
  camera.far_plane = 7.0;
  EXPECT_EQ(env_map_matrix(camera), m);
  camera.dimension = {1920, 1080};
  EXPECT_NEAR(env_map_matrix(camera)[0][0], -1.0083325f, 1e-6f);  // the view turns x round
}

TEST(OverlayClipMatrix, IsTheProjectedModelViewOfTheTransform) {
  draw::Camera3D camera;
  camera.position = {0, 0, -5};
  camera.width = 1920;
  camera.height = 1080;
  SRT srt;
  srt.position = {1, 2, 3};
  srt.scale = {2, 2, 2};
  // The camera looks along +z with world +x on its left: the transform's
  // origin is 8 ahead, 1 left and 2 up; (1, 0, 0) of the model is 2 further left.
  struct Case {
    glm::vec4 model;
    float x, y;
  };
  const auto check = [&] {
    for (const Case& c : {Case{{0, 0, 0, 1}, -1.0083325f / 8, 1.7925910f * 2 / 8},
                          Case{{1, 0, 0, 1}, -1.0083325f * 3 / 8, 1.7925910f * 2 / 8}}) {
      const glm::vec4 clip = draw::clip_matrix(srt, camera) * c.model;
      EXPECT_NEAR(clip.w, 8.0f, 1e-5f);
      EXPECT_NEAR(clip.x / clip.w, c.x, 1e-6f);
      EXPECT_NEAR(clip.y / clip.w, c.y, 1e-6f);
      // Depth 0..1 from the near plane at 0.1 to the far one at 100.
      EXPECT_NEAR(clip.z / clip.w, (1.002002f * 8 - 0.2002002f) / 16 + 0.5f, 1e-6f);
    }
  };
  check();
  // The overlay camera's own field of view, clipping planes and scale change nothing.
  camera.fov = 10.0;
  camera.near = 50.0;
  camera.scale = {3, 3, 3};
  check();
}

}  // namespace
}  // namespace corvan::backend
