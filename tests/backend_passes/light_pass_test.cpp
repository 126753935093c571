// The light passes through the material pass, read back: the spot light's
// cone in degrees, intensity and attenuation, and directional and point
// lights handed in directly (the scene hands the material pass none).
#include <gtest/gtest.h>

#include <cmath>

#include "backend/passes/material_pass.hpp"
#include "pass_fixture.hpp"

namespace corvan::backend::testing {
namespace {

constexpr float kPi = 3.14159265f;

class LightPassTest : public PassTest {
 protected:
  MaterialPass pass{device, pipelines};
  // Looking straight down from 5 above a floor of half-size 2 at y = 0.
  Camera camera = camera_at({0, 5, 0}, {0, -1, 0}, {0, 0, 1});
  std::shared_ptr<Mesh> floor = make_quad({0, 0, 0}, 2.0f, {1, 0, 0}, {0, 0, 1}, {0, 1, 0});
  std::shared_ptr<CommandList> grey_floor = commands_of({{material({0, 0, 0, 1}, {0.5f, 0.5f, 0.5f, 1}), floor}});

  utils::Image<> render(const MaterialPass::LightLists& lights, const std::shared_ptr<CommandList>& commands) {
    pass.record(camera, commands, lights, nullptr);
    return read_level(pass.get_outputs().first);
  }
  utils::Image<> render(const MaterialPass::LightLists& lights) { return render(lights, grey_floor); }

  static PhongSpotLight::SpotLight spot(float intensity, float cutoff, float outer, float constant = 1.0f,
                                        float linear = 0.0f, float quadratic = 0.0f) {
    PhongSpotLight::SpotLight light;
    light.position = {0, 2, 0, 1};
    light.direction = {0, -1, 0, 1};
    light.color = {1, 1, 1, 1};
    light.intensity = intensity;
    light.cutoff = cutoff;
    light.outer_cutoff = outer;
    light.constant_factor = constant;
    light.linear_factor = linear;
    light.quadratic_factor = quadratic;
    return light;
  }
};

// World distance from the middle of the floor at pixel column x of the
// middle row: 5 away, the projection maps r to r x 1.792591 / 5 of the half width.
float floor_radius(std::uint64_t x) {
  const float ndc = (static_cast<float>(x) + 0.5f) / 100.0f - 1.0f;
  return std::abs(ndc) * 5.0f / 1.7925910f;
}

TEST_F(LightPassTest, ASpotLightStraightDownLightsADiscWithItsEdgeBetweenTheCones) {
  const float height = 2.0f;
  const float inner = height * std::tan(20.0f * kPi / 180.0f);
  const float outer = height * std::tan(30.0f * kPi / 180.0f);
  MaterialPass::LightLists lights;
  lights.spot_lights.push_back(spot(1.0f, 20.0f, 30.0f));
  const auto image = render(lights);

  // Walk the middle row outwards from the centre.
  std::uint64_t first_dark = 0;
  std::uint64_t last_full = 0;
  const std::uint8_t centre = pixel(image, 100, 100)[0];
  EXPECT_NEAR(centre, 128, 1);  // diffuse 0.5, straight on, no attenuation
  for (std::uint64_t x = 100; x < 170; ++x) {
    const float r = floor_radius(x);
    const float cos_angle = height / std::sqrt(height * height + r * r);
    const Rgba p = pixel(image, x, 100);
    if (p[0] + 1 >= static_cast<int>(std::lround(127.5f * cos_angle))) last_full = x;
    if (p[0] == 0 && first_dark == 0) first_dark = x;
    EXPECT_EQ(p[3], 255) << x;  // light adds no coverage
  }
  ASSERT_NE(first_dark, 0u);
  EXPECT_GT(floor_radius(last_full), inner - 0.05f);
  EXPECT_LT(floor_radius(last_full), inner + 0.05f);
  EXPECT_GT(floor_radius(first_dark), inner);
  EXPECT_NEAR(floor_radius(first_dark), outer, 0.05f);
  // The disc is round: the same edge along the column.
  for (std::uint64_t y = 100; y < 200; ++y) {
    if (pixel(image, 100, y)[0] == 0) {
      EXPECT_NEAR(floor_radius(y), floor_radius(first_dark), 0.03f);
      break;
    }
  }
}

TEST_F(LightPassTest, IntensityAndAttenuationChangeBrightnessTheExpectedWay) {
  struct Case {
    const char* what;
    PhongSpotLight::SpotLight dimmer;
    PhongSpotLight::SpotLight brighter;
  };
  const Case cases[] = {
      {"intensity", spot(0.5f, 40, 50), spot(1.0f, 40, 50)},
      {"constant", spot(1.0f, 40, 50, 2.0f), spot(1.0f, 40, 50, 1.0f)},
      {"linear", spot(1.0f, 40, 50, 1.0f, 0.5f), spot(1.0f, 40, 50, 1.0f, 0.0f)},
      {"quadratic", spot(1.0f, 40, 50, 1.0f, 0.0f, 0.25f), spot(1.0f, 40, 50, 1.0f, 0.0f, 0.0f)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MaterialPass::LightLists lights;
    lights.spot_lights = {c.dimmer};
    const Rgba dim = pixel(render(lights), 100, 100);
    lights.spot_lights = {c.brighter};
    const Rgba bright = pixel(render(lights), 100, 100);
    EXPECT_GT(dim[0], 10);
    EXPECT_LT(dim[0] + 10, bright[0]);
  }
  // Two lights add up, each in its own pass.
  MaterialPass::LightLists two;
  two.spot_lights = {spot(0.5f, 40, 50), spot(0.5f, 40, 50)};
  MaterialPass::LightLists one;
  one.spot_lights = {spot(1.0f, 40, 50)};
  EXPECT_NEAR(pixel(render(two), 100, 100)[0], pixel(render(one), 100, 100)[0], 1);
}

TEST_F(LightPassTest, LightOnlyAddsWhereTheAmbientPassDrewAndWritesNoCoverage) {
  auto small = make_quad({0, 0, 0}, 0.5f, {1, 0, 0}, {0, 0, 1}, {0, 1, 0});
  MaterialPass::LightLists lights;
  lights.spot_lights.push_back(spot(1.0f, 60, 70));
  const auto image = render(lights, commands_of({{material({0.1f, 0, 0, 1}, {0.5f, 0.5f, 0.5f, 1}), small}}));
  const Rgba lit = pixel(image, 100, 100);
  EXPECT_NEAR(lit[0], 26 + 128, 1);
  EXPECT_NEAR(lit[1], 128, 1);
  EXPECT_EQ(lit[3], 255);
  EXPECT_EQ(pixel(image, 100, 160), (Rgba{0, 0, 0, 0}));
}

TEST_F(LightPassTest, DirectionalAndPointLightsHandedInDirectlyLightTheFloor) {
  PhongDirLight::Light dir;
  dir.direction = {0, -1, 0};  // straight down: the floor faces it
  dir.color = {1, 0.5f, 0};
  dir.intensity = 1.0f;
  PhongPointLight::Light point;
  point.position = {0, 1, 0};
  point.color = {0, 0, 1};
  point.intensity = 1.0f;
  point.constant_factor = 1.0f;
  point.direction = {0, -1, 0};

  MaterialPass::LightLists lights;
  lights.dir_lights = {dir};
  Rgba centre = pixel(render(lights), 100, 100);
  EXPECT_NEAR(centre[0], 128, 1);
  EXPECT_NEAR(centre[1], 64, 1);
  EXPECT_EQ(centre[2], 0);

  lights.point_lights = {point};
  const auto both = render(lights);
  centre = pixel(both, 100, 100);
  EXPECT_NEAR(centre[0], 128, 1);
  EXPECT_NEAR(centre[2], 128, 1);
  // The point light falls off towards the edge, the directional light does not.
  const Rgba edge = pixel(both, 170, 100);
  EXPECT_NEAR(edge[0], 128, 1);
  EXPECT_LT(edge[2] + 20, centre[2]);

  // A point light with all attenuation factors zero is not weakened.
  point.constant_factor = 0.0f;
  lights = {};
  lights.point_lights = {point};
  EXPECT_NEAR(pixel(render(lights), 100, 100)[2], 128, 1);
}

TEST_F(LightPassTest, ADiffuseTextureTintsOnlyItsOwnMaterial) {
  PhongDirLight::Light dir;
  dir.direction = {0, -1, 0};
  dir.color = {1, 1, 1};
  dir.intensity = 1.0f;
  MaterialPass::LightLists lights;
  lights.dir_lights = {dir};
  auto textured = material({0, 0, 0, 1}, {1, 1, 1, 1});
  textured.textures[1] = solid_texture({4, 4}, {0, 255, 0, 255});
  auto left = make_quad({1, 0, 0}, 0.5f, {1, 0, 0}, {0, 0, 1}, {0, 1, 0});
  auto right = make_quad({-1, 0, 0}, 0.5f, {1, 0, 0}, {0, 0, 1}, {0, 1, 0});
  const auto image = render(lights, commands_of({{textured, left}, {material({0, 0, 0, 1}, {1, 1, 1, 1}), right}}));
  // World +x lies on the image's left for this camera.
  EXPECT_EQ(pixel(image, 65, 100), (Rgba{0, 255, 0, 255}));
  EXPECT_EQ(pixel(image, 135, 100), (Rgba{255, 255, 255, 255}));
}

TEST_F(LightPassTest, SpecularHighlightFollowsShininess) {
  MaterialPass::LightLists lights;
  PhongDirLight::Light dir;
  dir.direction = {0, -1, 0};
  dir.color = {1, 1, 1};
  dir.intensity = 1.0f;
  lights.dir_lights = {dir};
  auto shiny = [&](float shineness) {
    return commands_of({{material({0, 0, 0, 1}, {0, 0, 0, 1}, {0.5f, 0.5f, 0.5f, 1}, shineness), floor}});
  };
  const auto broad = render(lights, shiny(1.0f));
  const auto sharp = render(lights, shiny(200.0f));
  // Straight below the eye the highlight is full either way; off-centre the
  // sharp one has faded more.
  EXPECT_NEAR(pixel(broad, 100, 100)[0], 128, 1);
  EXPECT_NEAR(pixel(sharp, 100, 100)[0], 128, 2);
  EXPECT_LT(pixel(sharp, 170, 100)[0] + 20, pixel(broad, 170, 100)[0]);
}

}  // namespace
}  // namespace corvan::backend::testing
