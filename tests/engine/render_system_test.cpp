/*
 * Tests the render system on the SceneRenderTest fixture. They cover which objects are drawn and
 * with which material, an object with no material being skipped with one warning, how long a sky
 * box stays, and when transforms reach the records of the camera, screen and light. Each test adds
 * objects, runs frames through render_system->update, reads the screen texture back and checks the
 * main colour at pixels that pixel_of projects from world points. Results appear only after some
 * frames, so the tests poll with frames_until or run a fixed number of frames before they look.
 */
#include <gtest/gtest.h>

#include "engine/components/light_component.hpp"
#include "engine/components/skybox_component.hpp"
#include "engine/scene/engine_clock.hpp"
#include "engine/scene/logger.hpp"
#include "scene_render_fixture.hpp"
#include "support/log_capture.hpp"

namespace corvan::engine {
namespace {

using namespace testing::colours;
using testing::is_colour;
using testing::Rgba;

// The fixture, plus a helper for quads placed away from their object's origin.
class RenderSystemTest : public testing::SceneRenderTest {
 protected:
  // A square quad of half size `half` in the plane z = 0 centred at (x, y).
  std::shared_ptr<backend::MeshWrapper> quad_at(float x, float y, float half) {
    // A plane of one segment each way, so its four corner positions are read back as three-float
    // entries.
    auto mesh = backend::create_plane(*immediate(), {half, half}, {1, 1});
    std::vector<std::array<float, 3>> positions;
    auto context = immediate();
    context->read_mesh_attribute(mesh->mesh->id, &positions, 0, 4, 12, 0);
    // Moving the vertices puts the quad off centre while the object's transform stays the same, so
    // two meshes of one object land on different pixels.
    for (auto& p : positions) {
      p[0] += x;
      p[1] += y;
    }
    // Writes the shifted corners back into the mesh, passed as a pointer to const.
    context->update_mesh_attribute(mesh->mesh->id, static_cast<const decltype(positions)*>(&positions), 0, 4, 12, 0);
    return mesh;
  }
};

TEST_F(RenderSystemTest, VisibleObjectsAreDrawnWithTheirMaterialsWhereTheyStand) {
  const glm::vec3 left{1.5f, 0.0f, 6.0f}, right{-1.5f, 0.0f, 6.0f};
  add_drawable("red", left, {kRed}, {cube()});
  add_drawable("blue", right, {kBlue}, {cube()});
  auto hidden = add_drawable("hidden", {0.0f, 1.5f, 6.0f}, {kGreen}, {cube()});
  // Hidden before init, so the system sees the object as not visible from the first frame.
  hidden->get_component<GraphicsComponent>()->visible = false;
  render_system->init();

  const auto red_at = pixel_of(left), blue_at = pixel_of(right), hidden_at = pixel_of({0.0f, 1.5f, 6.0f});
  // Frames run until both cubes show or 30 frames pass; then one more read-back checks the other
  // pixels.
  ASSERT_TRUE(frames_until([&](const utils::Image<>& image) {
    return is_colour(pixel(image, red_at), true, false, false) && is_colour(pixel(image, blue_at), false, false, true);
  })) << "the two cubes did not show";
  const auto image = read_screen();
  // The hidden cube's place must stay dark.
  EXPECT_TRUE(is_colour(pixel(*image, hidden_at), false, false, false));
  // A spot where nothing was placed must also be dark. This confirms that the background reads as
  // black, so the hidden check above can only pass if the hidden cube really was not drawn.
  EXPECT_TRUE(is_colour(pixel(*image, pixel_of({0.0f, -1.5f, 6.0f})), false, false, false));
}

TEST_F(RenderSystemTest, EachMeshIsDrawnWithTheMaterialHandedOverBeforeIt) {
  struct Case {
    const char* name;
    std::vector<glm::vec4> materials;
    Rgba first, second;
  };
  // With one material for two meshes, the second mesh is expected in that same red.
  const std::vector<Case> cases = {
      {"two materials, two meshes", {kRed, kGreen}, {1, 0, 0, 0}, {0, 1, 0, 0}},
      {"one material, two meshes", {kRed}, {1, 0, 0, 0}, {1, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both quads belong to one object at z = 6: the first at x = 1, the second at x = -1, each 0.8
    // wide.
    auto object =
        add_drawable(c.name, {0.0f, 0.0f, 6.0f}, c.materials, {quad_at(1.0f, 0.0f, 0.4f), quad_at(-1.0f, 0.0f, 0.4f)});
    // init is not called in this test, so the object list is refreshed to take in the object just
    // added.
    render_system->impl().objects().refresh();
    const auto first = pixel_of({1.0f, 0.0f, 6.0f}), second = pixel_of({-1.0f, 0.0f, 6.0f});
    // A channel counts as wanted wherever the expected Rgba has a non-zero value.
    const auto matches = [](const Rgba& pixel, const Rgba& want) {
      return is_colour(pixel, want[0] != 0, want[1] != 0, want[2] != 0);
    };
    EXPECT_TRUE(frames_until([&](const utils::Image<>& image) {
      return matches(pixel(image, first), c.first) && matches(pixel(image, second), c.second);
    })) << "colours not as handed over";
    // The object is removed so that the next case's quads, drawn in the same places, do not
    // overlap these ones.
    scene->remove_obj(object);
  }
}

TEST_F(RenderSystemTest, ObjectWithoutMaterialIsSkippedWithOneLogLine) {
  // Captures the logger's lines so the warning can be counted.
  test::LogCapture capture(logger());
  add_drawable("bare", {0.0f, 0.0f, 6.0f}, {}, {cube()});
  add_drawable("red", {1.5f, 0.0f, 6.0f}, {kRed}, {cube()});
  render_system->init();
  const auto red_at = pixel_of({1.5f, 0.0f, 6.0f});
  // Waits for the red cube, which shows that frames are being drawn while the bare object is
  // skipped.
  ASSERT_TRUE(
      frames_until([&](const utils::Image<>& image) { return is_colour(pixel(image, red_at), true, false, false); }));
  // Two more frames, so a warning given every frame would be logged more than once.
  frames(2);
  EXPECT_TRUE(is_colour(pixel(*read_screen(), pixel_of({0.0f, 0.0f, 6.0f})), false, false, false));
  EXPECT_EQ(capture.count("Object bare has no material and is not drawn", spdlog::level::warn), 1u);
}

// The sky box shows while a component that set it is there: it goes with
// the last of a component and its clones, and a later sky box stays.
TEST_F(RenderSystemTest, TheSkyBoxGoesWithTheLastOfItsComponents) {
  // Builds a 4x4 cube-map texture whose six faces all hold the same colour.
  const auto sky = [this](std::uint8_t red, std::uint8_t blue) {
    auto cube = immediate()->create_texture(
        "sky",
        backend::TextureDesc{false, utils::ImageMetaData({4, 4}, utils::pix::RGBA8),
                             backend::texture::target_type::cube_map, backend::texture::sample_bits::x1},
        false);
    utils::Image<> face({4, 4}, utils::pix::RGBA8);
    // Each RGBA8 pixel takes 4 bytes: red at 0, blue at 2, alpha at 3 set to 255, green left at 0.
    for (std::size_t i = 0; i < face.data.size(); i += 4) {
      face.data[i] = red;
      face.data[i + 2] = blue;
      face.data[i + 3] = 255;
    }
    immediate()->update_cube_texture(cube, std::vector<utils::Image<>>(6, face));
    return cube;
  };
  const auto purple = sky(200, 200);
  const auto blue = sky(0, 200);
  render_system->init();
  // The centre of the screen, where no object is drawn, so only the sky box can colour it.
  const std::array<std::uint32_t, 2> centre{kSize / 2, kSize / 2};
  // What the camera shows where nothing is drawn, once a change came through
  // the camera, the pipe and the screen.
  const auto shown = [&] {
    frames(6);
    const Rgba at = pixel(*read_screen(), centre);
    if (is_colour(at, true, false, true)) return "purple";
    if (is_colour(at, false, false, true)) return "blue";
    return is_colour(at, false, false, false) ? "nothing" : "other";
  };
  ASSERT_STREQ(shown(), "nothing");

  // The component is only made, never added to an object, yet it alone sets the sky box.
  auto first = std::make_shared<SkyboxComponent>(purple);
  EXPECT_STREQ(shown(), "purple");
  first.reset();
  EXPECT_STREQ(shown(), "nothing") << "the box went with its component";

  first = std::make_shared<SkyboxComponent>(purple);
  // The clone holds the same box, so dropping the first component must not clear it.
  auto clone = first->clone();
  first.reset();
  EXPECT_STREQ(shown(), "purple") << "the clone still shows it";
  clone.reset();
  EXPECT_STREQ(shown(), "nothing");

  first = std::make_shared<SkyboxComponent>(purple);
  // Made after the purple one, the blue box replaces it on screen.
  auto later = std::make_shared<SkyboxComponent>(blue);
  first.reset();
  EXPECT_STREQ(shown(), "blue") << "the earlier component leaves the later box";
  later.reset();
  EXPECT_STREQ(shown(), "nothing");
}

TEST_F(RenderSystemTest, TransformsReachTheirRecordsAfterTheSynchronisersFirstQuery) {
  // Set before init, so the camera's first record could already differ from the origin if it were
  // synchronised at once.
  camera_transform->translate = {0.0f, 0.0f, -2.0f};
  auto screen_object = add("screen");
  screen_object->add_component(screen);
  screen_object->add_component<TranslationComponent>()->translate = {1, 2, 3};
  auto light_object = add("light");
  auto light = light_object->add_component<LightComponent>();
  auto light_transform = light_object->add_component<TranslationComponent>();
  light_transform->translate = {4, 5, 6};
  light_transform->rotate = {0.0f, 0.0f, 1.0f};
  render_system->init();

  // One frame falls well inside the period, so the camera's record must still be at the origin.
  frames(1);
  EXPECT_EQ(camera->get_record().position, glm::vec3(0.0f));  // within the first 500 ms

  // Frames read back, so the device keeps up with them, until the period has
  // passed: however quickly they go (a frame can take well under half a
  // millisecond), the time decides, the frame count only guards against a hang.
  const double start = steady_now_ms();
  // Waiting until 520 ms have passed gives a margin beyond the 500 ms period.
  ASSERT_TRUE(frames_until([&](const utils::Image<>&) { return steady_now_ms() - start > 520.0; }, 1000000));
  // One more frame lets the synchroniser copy the transforms into the records.
  frames(1);
  EXPECT_EQ(camera->get_record().position, glm::vec3(0.0f, 0.0f, -2.0f));
  EXPECT_EQ(screen->get_record().position, glm::vec3(1, 2, 3));
  const auto& record = light->get_record();
  EXPECT_EQ(record.position, glm::vec3(4, 5, 6));
  const glm::quat expected(glm::vec3(0.0f, 0.0f, 1.0f));
  // A quaternion made from Euler angles (0, 0, 1) has x and y of zero, so z and w alone carry the
  // rotation.
  EXPECT_NEAR(record.orientation.z, expected.z, 1e-6f);
  EXPECT_NEAR(record.orientation.w, expected.w, 1e-6f);

  // A transform that cannot be split leaves the record as it was.
  light_transform->scale = {0.0f, 1.0f, 1.0f};
  // The translate also changes, to show that the whole record is left as it was, not just the
  // rotation.
  light_transform->translate = {9, 9, 9};
  frames(1);
  EXPECT_EQ(light->get_record().position, glm::vec3(4, 5, 6));
}

}  // namespace
}  // namespace corvan::engine
