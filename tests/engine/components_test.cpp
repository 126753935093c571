/*
 * Checks engine components against a real back end that BackendTest puts in the engine's slot for
 * each test. Camera, screen, light, pipe and video player components each own a record in one of
 * the back end's services, and clones get their own records or share one. Destruction must release
 * a record only while the back end still exists. Mesh, material and graphics clones show which
 * data is shared and which is copied. The video player maps states to calls on its media player.
 * Object clone leaves out the pipe, and the slot takes over and resets back ends.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "backend/device/texture_manager.hpp"
#include "backend/scene/mesh_primitives.hpp"
#include "backend_fixture.hpp"
#include "engine/components/camera_component.hpp"
#include "engine/components/drawable_components.hpp"
#include "engine/components/light_component.hpp"
#include "engine/components/pipe_component.hpp"
#include "engine/components/screen_component.hpp"
#include "engine/components/skybox_component.hpp"
#include "engine/components/translation_component.hpp"
#include "engine/components/video_player_component.hpp"
#include "engine/scene/logger.hpp"
#include "engine/scene/scene.hpp"
#include "media/interfaces.hpp"
#include "support/log_capture.hpp"
#include "support/still_media_player.hpp"

namespace corvan::engine {
namespace {

using testing::BackendTest;

// Each test gets a fresh back end, emptied again in TearDown.
class ComponentsTest : public BackendTest {};

TEST_F(ComponentsTest, NewCameraHasTheComponentsDefaults) {
  CameraComponent camera(1280, 720);
  EXPECT_GT(camera.get_id(), 0u);
  EXPECT_EQ(camera.get_fovy(), 45.0f);
  EXPECT_EQ(camera.get_near_plane(), 0.1f);
  // The record keeps the near plane as a double, so it is compared with 0.1f widened, not with
  // 0.1.
  EXPECT_EQ(camera.get_record().near_plane, static_cast<double>(0.1f));
  EXPECT_EQ(camera.get_far_plane(), 200.0f);
  EXPECT_EQ(camera.get_up_vector(), glm::vec3(0, 1, 0));
  EXPECT_EQ(camera.get_front_vector(), glm::vec3(0, 0, 1));
  EXPECT_EQ(camera.get_dimension(), CameraComponent::Dimension(1280, 720));
  EXPECT_TRUE(camera.is_capture_enabled());
  EXPECT_EQ(camera.get_bg_color(), glm::vec4(0.0f));

  camera.set_fovy(60.5f);
  EXPECT_EQ(camera.get_fovy(), 60.5f);
  const backend::Camera before = camera.get_record();
  camera.set_bg_color({0.1f, 0.2f, 0.3f, 1.0f});
  // Changing the background colour leaves the rest of the camera record as it was.
  EXPECT_EQ(camera.get_record().fovy, before.fovy);
  EXPECT_EQ(camera.get_bg_color(), glm::vec4(0.1f, 0.2f, 0.3f, 1.0f));
}

TEST_F(ComponentsTest, CameraCloneHasItsOwnRecordWithTheServiceClippingDefaults) {
  CameraComponent camera(640, 480);
  camera.set_near_plane(0.5f);
  camera.set_capture_enabled(false);
  camera.set_fovy(30.0f);
  camera.set_front_vector({1, 0, 0});
  camera.set_bg_color({1, 0, 0, 1});
  const auto copy = std::static_pointer_cast<CameraComponent>(camera.clone());
  EXPECT_NE(copy->get_id(), camera.get_id());
  // The clone gets a new record whose near plane and capture flag are the service's defaults, not
  // the 0.5 and false set above. fovy, vectors, size and background are copied.
  EXPECT_EQ(copy->get_near_plane(), 1.0f);
  EXPECT_TRUE(copy->is_capture_enabled());
  EXPECT_EQ(copy->get_fovy(), 30.0f);
  EXPECT_EQ(copy->get_front_vector(), glm::vec3(1, 0, 0));
  EXPECT_EQ(copy->get_up_vector(), glm::vec3(0, 1, 0));
  EXPECT_EQ(copy->get_dimension(), CameraComponent::Dimension(640, 480));
  EXPECT_EQ(copy->get_bg_color(), glm::vec4(1, 0, 0, 1));
}

TEST_F(ComponentsTest, ComponentsReleaseTheirRecordsOnlyWhileTheBackEndIsThere) {
  std::uint32_t camera_id = 0, screen_id = 0, light_id = 0;
  {
    CameraComponent camera(10, 10);
    ScreenComponent screen(10.0f, 10.0f);
    LightComponent light;
    camera_id = camera.get_id();
    screen_id = screen.get_id();
    light_id = light.get_id();
    // A record already gone is not erased again.
    render().cam_service().erase(camera_id);
  }
  EXPECT_FALSE(render().cam_service().get(camera_id));
  EXPECT_FALSE(render().screen_service().get(screen_id));
  EXPECT_FALSE(render().light_service().get(light_id));

  // Destroyed after the back end: they must reach neither the empty slot nor
  // the records that went with the back end (a sanitizer build sees a read
  // of a freed record).
  auto camera = std::make_shared<CameraComponent>(10, 10);
  auto pipe_screen = std::make_shared<ScreenComponent>(10.0f, 10.0f);
  auto light = std::make_unique<LightComponent>();
  auto player = std::make_unique<VideoPlayerComponent>();
  auto pipe = std::make_unique<PipeComponent>(camera, pipe_screen);
  const std::uint32_t pipe_id = pipe->get_pipe()->get_id();
  EXPECT_TRUE(render().transform_service().get(pipe_id));
  // The back end goes first, so every component below is destroyed with no back end present.
  reset_backend();
  pipe.reset();
  camera.reset();
  pipe_screen.reset();
  light.reset();
  player.reset();
  // Destroying them must not have created a back end to release their records into.
  EXPECT_EQ(get_backend(), nullptr) << "no back end was made again to release them";
}

TEST_F(ComponentsTest, APipeWhoseRecordIsGoneErasesNoOtherPipe) {
  auto camera = std::make_shared<CameraComponent>(10, 10);
  auto screen = std::make_shared<ScreenComponent>(10.0f, 10.0f);
  auto gone = std::make_unique<PipeComponent>(camera, screen);
  PipeComponent kept(camera, screen);
  // Only the first pipe's record is erased; destroying that pipe must leave the second pipe's
  // record in place.
  render().transform_service().erase(gone->get_pipe()->get_id());
  gone.reset();
  EXPECT_TRUE(render().transform_service().get(kept.get_pipe()->get_id()));
}

TEST_F(ComponentsTest, ScreenIsNamedAndItsCloneIsAFreshTextureScreen) {
  ScreenComponent screen(320.0f, 200.0f);
  EXPECT_EQ(screen.get_type(), 0);
  // A new screen's record carries an ImplRef named "Screen".
  auto* state = dynamic_cast<backend::screen::ImplRef*>(screen.get_record().impl);
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(state->name, std::optional<std::string>("Screen"));
  EXPECT_EQ(screen.get_dimension(), std::make_pair(320.0f, 200.0f));

  screen.set_type(1);
  const auto copy = std::static_pointer_cast<ScreenComponent>(screen.clone());
  EXPECT_NE(copy->get_id(), screen.get_id());
  // The type set on the source is not copied: the clone is a new type-0 screen with the same size.
  EXPECT_EQ(copy->get_type(), 0);
  EXPECT_EQ(copy->get_dimension(), std::make_pair(320.0f, 200.0f));
}

TEST_F(ComponentsTest, PipeBindsItsCameraAndScreenAndIsNeverCopied) {
  auto camera = std::make_shared<CameraComponent>(64, 64);
  auto screen = std::make_shared<ScreenComponent>(64.0f, 64.0f);
  std::uint32_t pipe_id = 0;
  {
    PipeComponent pipe(camera, screen);
    pipe_id = pipe.get_pipe()->get_id();
    EXPECT_EQ(pipe.get_pipe()->camera_id(), camera->get_id());
    EXPECT_EQ(pipe.get_pipe()->screen_id(), screen->get_id());
    EXPECT_EQ(pipe.get_camera(), camera);
    EXPECT_TRUE(pipe.filters().empty());

    test::LogCapture capture(logger());
    // A pipe cannot be copied: clone gives null, logs a warning, and the record stays until the
    // pipe is destroyed.
    EXPECT_EQ(pipe.clone(), nullptr);
    EXPECT_EQ(capture.count("Trying to copy PipeComponent", spdlog::level::warn), 1u);
    EXPECT_TRUE(render().transform_service().get(pipe_id));
  }
  EXPECT_FALSE(render().transform_service().get(pipe_id));
}

TEST_F(ComponentsTest, NewLightHasTheComponentsValues) {
  LightComponent light;
  const backend::Light& record = light.get_record();
  EXPECT_EQ(record.Color, glm::vec3(1, 1, 1));
  EXPECT_EQ(light.get_intensity(), 1.0f);
  EXPECT_EQ(light.get_type(), 0);
  EXPECT_EQ(light.get_direction(), glm::vec3(0, 0, 1));
  EXPECT_EQ(light.get_constant_factor(), 1.0f);
  EXPECT_EQ(light.get_linear_factor(), 0.05f);
  EXPECT_EQ(light.get_quadratic_factor(), 0.0f);
  EXPECT_EQ(light.get_cutoff(), 0.3925f);
  EXPECT_EQ(light.get_outer_cutoff(), 0.628f);
  EXPECT_TRUE(light.is_light_on());
  EXPECT_TRUE(light.is_shadow_enabled());
}

TEST_F(ComponentsTest, LightCloneOwnsARecordWithTheSameValues) {
  LightComponent light;
  light.set_type(2);
  light.set_color({0.5f, 0.25f, 1.0f});
  const auto copy = std::static_pointer_cast<LightComponent>(light.clone());
  EXPECT_NE(copy->get_id(), light.get_id());
  // The clone's record carries the clone's id, and later changes to the copy leave the source as
  // it was.
  EXPECT_EQ(copy->get_record().id, copy->get_id());
  EXPECT_EQ(copy->get_type(), 2);
  EXPECT_EQ(copy->get_record().Color, glm::vec3(0.5f, 0.25f, 1.0f));
  copy->set_intensity(3.0f);
  EXPECT_EQ(light.get_intensity(), 1.0f);
}

TEST_F(ComponentsTest, DestroyedLightLogsItsRemoval) {
  auto light = std::make_unique<LightComponent>();
  const auto id = light->get_id();
  test::LogCapture capture(logger());
  light.reset();
  std::vector<std::string> texts;
  for (const auto& line : capture.lines()) texts.push_back(line.text);
  // Two lines in this order: the component's own, then the record removal with its id.
  EXPECT_EQ(texts, (std::vector<std::string>{"Light Component Destroy", "Light " + std::to_string(id) + " removed"}));
}

TEST_F(ComponentsTest, MeshCloneSharesTheMeshListAndMaterialCloneCopiesIt) {
  MeshComponent meshes;
  const auto copy = std::static_pointer_cast<MeshComponent>(meshes.clone());
  meshes.meshes->push_back(std::make_shared<backend::MeshWrapper>());
  // The mesh clone shares the list, so a mesh added after cloning shows in the copy.
  EXPECT_EQ(copy->meshes->size(), 1u);

  MaterialComponent materials;
  // The pointer is only stored and compared here.
  auto* material = reinterpret_cast<backend::Material*>(0x10);
  materials.materials().push_back(material);
  const auto material_copy = std::static_pointer_cast<MaterialComponent>(materials.clone());
  materials.materials().clear();
  // The material clone copies the list, so clearing the source leaves one entry in the copy.
  ASSERT_EQ(material_copy->materials().size(), 1u);
  EXPECT_EQ(material_copy->materials()[0], material);

  GraphicsComponent graphics;
  graphics.visible = false;
  // The visible flag is copied.
  EXPECT_FALSE(std::static_pointer_cast<GraphicsComponent>(graphics.clone())->is_visible());
}

// Records which player calls the component makes, in order.
class FakeMediaPlayer : public test::StillPlayer {
 public:
  void play() override { calls.push_back("play"); }
  void pause() override { calls.push_back("pause"); }
  void stop() override { calls.push_back("stop"); }
  std::vector<std::string> calls;
};

TEST_F(ComponentsTest, VideoPlayerStateDrivesItsMediaPlayer) {
  struct Case {
    const char* name;
    std::int32_t from;
    std::int32_t to;
    std::vector<std::string> calls;
    std::int32_t state;
  };
  // State 2 is the starting state; moving to 0 calls play, 1 calls pause, 2 calls stop, and the
  // same state calls nothing. An unknown state is stored without any call.
  const std::vector<Case> cases = {
      {"same state", 2, 2, {}, 2}, {"play", 2, 0, {"play"}, 0},    {"pause a playing player", 0, 1, {"pause"}, 1},
      {"stop", 0, 2, {"stop"}, 2}, {"unknown state", 2, 5, {}, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto media_player = std::make_shared<FakeMediaPlayer>();
    VideoPlayerComponent player(media_player);
    EXPECT_EQ(player.get_media_player(), media_player);
    // Set the starting state first unless it is already 2, then clear the calls so only the move
    // under test is recorded.
    if (c.from != 2) player.set_state(c.from);
    media_player->calls.clear();
    player.set_state(c.to);
    EXPECT_EQ(media_player->calls, c.calls);
    EXPECT_EQ(player.get_state(), c.state);
  }
}

TEST_F(ComponentsTest, VideoPlayerWithoutMediaPlayerLogsAndKeepsItsState) {
  test::LogCapture capture(logger());
  VideoPlayerComponent player{std::shared_ptr<media::IMediaPlayer>()};
  // A null media player is logged as an error when the component is made.
  EXPECT_EQ(capture.count("Media Player Empty while adding to Video Player Component", spdlog::level::err), 1u);
  EXPECT_EQ(player.get_state(), 2);
  player.set_state(0);
  EXPECT_EQ(capture.count("Media Player Empty", spdlog::level::info), 1u);
  // With no media player, set_state only logs, and the state stays 2.
  EXPECT_EQ(player.get_state(), 2);
}

TEST_F(ComponentsTest, ReplacingTheMediaPlayerStopsAPlayingOne) {
  auto first = std::make_shared<FakeMediaPlayer>();
  auto second = std::make_shared<FakeMediaPlayer>();
  VideoPlayerComponent player(first);
  player.set_media_player(second);  // stopped: nothing is stopped
  EXPECT_TRUE(first->calls.empty());
  EXPECT_EQ(player.get_media_player(), second);
  player.set_state(0);
  // Replacing a playing player stops the old one and brings the state back to 2.
  player.set_media_player(first);
  EXPECT_EQ(second->calls, (std::vector<std::string>{"play", "stop"}));
  EXPECT_EQ(player.get_state(), 2);
  EXPECT_EQ(player.get_media_player(), first);
}

TEST_F(ComponentsTest, VideoPlayerCloneSharesTheRecordWhichIsErasedOnce) {
  auto player = std::make_unique<VideoPlayerComponent>();
  const auto id = player->get_id();
  auto copy = std::static_pointer_cast<VideoPlayerComponent>(player->clone());
  EXPECT_EQ(copy->get_id(), id);
  EXPECT_EQ(copy->get_video_player(), player->get_video_player());
  player.reset();
  // The clone shares the record id, so the record outlives the first component and goes only with
  // the last.
  EXPECT_TRUE(render().player_service().get(id));
  copy.reset();
  EXPECT_FALSE(render().player_service().get(id));
}

std::shared_ptr<backend::Texture> make_texture(backend::IDeviceContext<0>& context,
                                               backend::texture::target_type target) {
  // A 4x4 RGBA8 texture with one sample; only the target varies between calls.
  return context.create_texture("sky",
                                backend::TextureDesc{false, utils::ImageMetaData({4, 4}, utils::pix::RGBA8), target,
                                                     backend::texture::sample_bits::x1},
                                false);
}

TEST_F(ComponentsTest, SkyBoxNeedsACubeMapAndItsCloneKeepsTheTexture) {
  auto context = immediate();
  // A 2D texture is refused, so a skybox always holds a cube map.
  EXPECT_THROW(SkyboxComponent(make_texture(*context, backend::texture::target_type::texture_2d)),
               std::invalid_argument);
  const auto cube = make_texture(*context, backend::texture::target_type::cube_map);
  SkyboxComponent sky(cube);
  EXPECT_EQ(sky.get_handle(), cube);
  const auto copy = std::static_pointer_cast<SkyboxComponent>(sky.clone());
  ASSERT_NE(copy, nullptr);
  // The clone keeps the same texture, not a copy.
  EXPECT_EQ(copy->get_handle(), cube);
}

TEST_F(ComponentsTest, ObjectCloneLeavesThePipeOutAndCopiesEverythingElse) {
  Scene scene{std::weak_ptr<scene_::IObjObserver>()};
  auto object = scene.create_obj();
  auto camera = std::make_shared<CameraComponent>(32, 32);
  auto screen = std::make_shared<ScreenComponent>(32.0f, 32.0f);
  object->add_component(camera);
  object->add_component(screen);
  object->add_component(std::make_shared<PipeComponent>(camera, screen));
  object->add_component(
      std::make_shared<SkyboxComponent>(make_texture(*immediate(), backend::texture::target_type::cube_map)));
  object->add_component<TranslationComponent>();
  test::LogCapture capture(logger());

  const auto copy = object->clone();

  EXPECT_EQ(copy->get_component<PipeComponent>(), nullptr);
  EXPECT_NE(copy->get_component<SkyboxComponent>(), nullptr);
  EXPECT_NE(copy->get_component<CameraComponent>(), nullptr);
  EXPECT_NE(copy->get_component<CameraComponent>()->get_id(), camera->get_id());
  // Five components go in and four come out, since the pipe is left out.
  EXPECT_EQ(copy->get_components()->size(), 4u);
  EXPECT_EQ(capture.count("Trying to copy PipeComponent", spdlog::level::warn), 1u);
  // Two warnings: the pipe's own clone refusal and the object's notice that a component was left
  // out.
  EXPECT_EQ(capture.count_containing("left out of the copy", spdlog::level::warn), 1u);
}

TEST_F(ComponentsTest, BackendSlotTakesOverAndResets) {
  auto* first = get_backend();
  ASSERT_NE(first, nullptr);
  set_backend(backend_slot());
  // Setting the slot's own back end keeps it in place.
  EXPECT_EQ(get_backend(), first);

  auto second = backend::create_backend();
  auto* second_raw = second.get();
  set_backend(second);
  // set_backend takes the pointer, leaving the caller's copy empty.
  EXPECT_EQ(second, nullptr);
  EXPECT_EQ(get_backend(), second_raw);
  reset_backend();
  EXPECT_EQ(get_backend(), nullptr);
  // Resetting an empty slot must also pass; TearDown resets it once more.
  reset_backend();
}

}  // namespace
}  // namespace corvan::engine
