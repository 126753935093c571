// The render back end's object services: ids, defaults, erase, and the
// renderers and light entries that follow the stores.
#include <gtest/gtest.h>

#include "backend/scene/filter.hpp"
#include "backend/scene/material.hpp"
#include "backend/scene/render_backend.hpp"
#include "backend/scene/render_system.hpp"
#include "backend/scene/video_player.hpp"
#include "scene_fixture.hpp"
#include "support/log_capture.hpp"

namespace corvan::backend::testing {
namespace {

// The fixture builds a RenderBackend on the test device, which gives access to every object
// service.
class ObjectServicesTest : public SceneGpuTest {
 protected:
  RenderBackend backend{device};
};

// Every service counts its own ids from 1 and never hands one out twice.
TEST_F(ObjectServicesTest, IdsPerServiceFromOneNeverReused) {
  // Each service is wrapped in create, erase and exists closures, so the same id checks run over
  // cameras, lights, screens, pipes and players.
  struct Service {
    const char* name;
    std::function<std::uint32_t()> create;
    std::function<void(std::uint32_t)> erase;
    std::function<bool(std::uint32_t)> exists;
  };
  const std::vector<Service> services = {
      {"camera", [&] { return backend.cam_service().create().first; },
       [&](std::uint32_t id) { backend.cam_service().erase(id); },
       [&](std::uint32_t id) { return backend.cam_service().get(id).has_value(); }},
      {"light", [&] { return backend.light_service().create().first; },
       [&](std::uint32_t id) { backend.light_service().erase(id); },
       [&](std::uint32_t id) { return backend.light_service().get(id).has_value(); }},
      {"screen", [&] { return backend.screen_service().create().first; },
       [&](std::uint32_t id) { backend.screen_service().erase(id); },
       [&](std::uint32_t id) { return backend.screen_service().get(id).has_value(); }},
      {"pipe", [&] { return backend.transform_service().create().first; },
       [&](std::uint32_t id) { backend.transform_service().erase(id); },
       [&](std::uint32_t id) { return backend.transform_service().get(id).has_value(); }},
      {"player", [&] { return backend.player_service().create().first; },
       [&](std::uint32_t id) { backend.player_service().erase(id); },
       [&](std::uint32_t id) { return backend.player_service().get(id).has_value(); }},
  };
  // For each service: id 0 never exists, and creates return 1, 2, 3. Erasing 3 leaves 2 in place.
  // Erasing 3 again, or the unknown 99, does nothing. The next create returns 4, so a freed id is
  // not handed out again.
  for (const Service& s : services) {
    EXPECT_FALSE(s.exists(0)) << s.name;
    EXPECT_EQ(s.create(), 1u) << s.name;
    EXPECT_EQ(s.create(), 2u) << s.name;
    EXPECT_EQ(s.create(), 3u) << s.name;
    s.erase(3);
    EXPECT_FALSE(s.exists(3)) << s.name;
    EXPECT_TRUE(s.exists(2)) << s.name;
    s.erase(3);  // a second erase changes nothing
    s.erase(99);
    EXPECT_EQ(s.create(), 4u) << s.name;
  }
}

// Each record type starts with the defaults shown here; the first camera gets id 1 and has capture
// enabled.
TEST_F(ObjectServicesTest, RecordsStartWithTheirDefaults) {
  const Camera& camera = backend.cam_service().create().second;
  EXPECT_EQ(camera.fovy, 45.0);
  EXPECT_EQ(camera.near_plane, 1.0);
  EXPECT_EQ(camera.far_plane, 200.0);
  EXPECT_EQ(camera.up_vector, glm::vec3(0, 1, 0));
  EXPECT_EQ(camera.front_vector, glm::vec3(0, 0, 1));
  EXPECT_EQ(camera.dimension, (utils::ImgSize{800, 800}));
  EXPECT_EQ(camera.scale, glm::vec3(1, 1, 1));
  EXPECT_TRUE(camera.capture_enabled);
  EXPECT_EQ(camera.id, 1u);

  // A new light is on and casts shadows from the start, but its colour is black.
  const Light& light = backend.light_service().create().second;
  EXPECT_EQ(light.Color, glm::vec3(0, 0, 0));
  EXPECT_EQ(light.Intensity, 1.0f);
  EXPECT_EQ(light.Type, 0);
  EXPECT_EQ(light.Direction, glm::vec3(0, 0, 1));
  EXPECT_EQ(light.ConstantFactor, 0.1f);
  EXPECT_EQ(light.LinearFactor, 1.0f);
  EXPECT_EQ(light.QuadraticFactor, 0.0f);
  EXPECT_EQ(light.Cutoff, 30.0f);
  EXPECT_EQ(light.OuterCutoff, 45.0f);
  EXPECT_TRUE(light.LightON);
  EXPECT_TRUE(light.ShadowEnabled);

  // create_named stores the name in the screen's impl state, which is reached by casting impl to
  // screen::ImplRef. The screen starts hidden, with no surface, no output texture and type 0.
  auto [screen_id, screen] = backend.screen_service().create_named("Screen");
  EXPECT_EQ(screen.id, screen_id);
  EXPECT_EQ(screen.type, 0) << "no window before the creator sets a type";
  auto& state = static_cast<screen::ImplRef&>(*backend.screen_service().get(screen_id)->get().impl);
  EXPECT_EQ(state.name, std::optional<std::string>("Screen"));
  EXPECT_FALSE(screen.visibility());
  EXPECT_EQ(screen.surface(), nullptr);
  EXPECT_EQ(screen.output_texture(), nullptr);

  // A new pipe is bound to neither a camera nor a screen, reported as id 0, and has no filters.
  const TransformPipe& pipe = backend.transform_service().create().second;
  EXPECT_EQ(pipe.camera_id(), 0u);
  EXPECT_EQ(pipe.screen_id(), 0u);
  EXPECT_TRUE(pipe.filters().empty());

  IVideoPlayer& player = backend.player_service().create().second;
  EXPECT_EQ(player.texture(), nullptr);
  EXPECT_EQ(player.media_player(), nullptr);
  EXPECT_FALSE(player.texture_update());
}

// Cameras and screens log a creation line and then an add line, while pipes log only the add line.
// Each erase logs one line, except erasing light 7, which does not exist and logs nothing.
TEST_F(ObjectServicesTest, LifecycleLines) {
  test::LogCapture log(logger());
  backend.cam_service().create();
  backend.cam_service().erase(1);
  backend.screen_service().create();
  backend.screen_service().erase(1);
  backend.transform_service().create();
  backend.transform_service().erase(1);
  backend.light_service().create();
  backend.light_service().erase(7);
  const std::vector<std::string> expected = {"Camera Created with ID 1", "Camera 1 Add",  "Cam Erased 1",
                                             "Screen Created with ID 1", "Screen 1 Add",  "Screen Erased 1",
                                             "Pipe Filter Render 1 Add", "Pipe Erased 1", "Light Created with ID 1"};
  std::vector<std::string> texts;
  for (const auto& line : log.lines()) texts.push_back(line.text);
  EXPECT_EQ(texts, expected);
}

// Records stay at fixed addresses: after twelve more cameras are created and ids 2 to 9 erased,
// camera 1 is the same object.
TEST_F(ObjectServicesTest, RecordsKeepTheirAddressWhileOthersComeAndGo) {
  Camera& first = backend.cam_service().create().second;
  for (int i = 0; i < 12; ++i) backend.cam_service().create();
  for (std::uint32_t id = 2; id < 10; ++id) backend.cam_service().erase(id);
  EXPECT_EQ(&backend.cam_service().get(1)->get(), &first);
}

// The render system's own view: renderers and light entries follow the stores.
class RenderSystemTest : public SceneGpuTest {
 protected:
  // The pipeline resources, built from the device and the loaded shaders, are shared with the
  // render system under test.
  std::shared_ptr<PipelineResources> pipelines = std::make_shared<PipelineResources>(device, load_shaders());
  RenderSystemImpl system{device, pipelines};

  // Lists the ids of the cameras that have render containers, in container order.
  std::vector<std::uint32_t> container_cameras() {
    std::vector<std::uint32_t> ids;
    for (const auto& c : system.cameras()) ids.push_back(c->camera->id);
    return ids;
  }
  static std::vector<const Light*> lights_of(const CamRenderContainer& container) {
    std::vector<const Light*> lights;
    for (const auto& entry : container.lights) lights.push_back(entry.light);
    return lights;
  }
};

// Every camera container lists all lights in creation order, including a camera created after the
// lights. Erasing camera 2 removes only its container, and 1 and 3 keep their order.
TEST_F(RenderSystemTest, EveryCameraLightsWithEveryLightInCreationOrder) {
  system.create_camera();
  system.create_camera();
  const Light* l1 = &system.create_light().second;
  const Light* l2 = &system.create_light().second;
  system.create_camera();
  for (const auto& container : system.cameras()) {
    EXPECT_EQ(lights_of(*container), (std::vector<const Light*>{l1, l2}));
  }
  system.erase_camera(2);
  EXPECT_EQ(container_cameras(), (std::vector<std::uint32_t>{1, 3}));
}

// Erasing light 2 removes its entry from the existing container, and a camera created afterwards
// sees only lights 1 and 3.
TEST_F(RenderSystemTest, ErasedLightLeavesNoEntryBehind) {
  system.create_camera();
  const Light* l1 = &system.create_light().second;
  system.create_light();
  const Light* l3 = &system.create_light().second;
  system.erase_light(2);
  system.create_camera();
  for (const auto& container : system.cameras()) {
    EXPECT_EQ(lights_of(*container), (std::vector<const Light*>{l1, l3}));
  }
}

// Erasing screen 2 and pipe 1 keeps the other renderers in creation order. It also removes the
// erased ones' store entries, screen_state for the screen and pipe_data for the pipe.
TEST_F(RenderSystemTest, ErasingOneRendererKeepsTheOthers) {
  for (int i = 0; i < 3; ++i) {
    system.create_screen();
    system.create_pipe();
  }
  system.erase_screen(2);
  system.erase_pipe(1);
  std::vector<std::uint32_t> screens, pipes;
  for (const auto& r : system.screens()) screens.push_back(r->screen_record().id);
  for (const auto& p : system.pipes()) pipes.push_back(p->pipe_record().id);
  EXPECT_EQ(screens, (std::vector<std::uint32_t>{1, 3}));
  EXPECT_EQ(pipes, (std::vector<std::uint32_t>{2, 3}));
  EXPECT_EQ(system.stores().screen_state.count(2), 0u);
  EXPECT_EQ(system.stores().pipe_data.count(1), 0u) << "a pipe's filters go with it";
}

// Counts live instances through the shared int: construction adds 1 and destruction subtracts 1.
struct CountingFilter : Filter {
  explicit CountingFilter(int* alive_) : alive(alive_) { ++*alive; }
  ~CountingFilter() override { --*alive; }
  void init(std::unique_ptr<IFilterCommon>&& common_) override { common = std::move(common_); }
  int* alive;
  std::unique_ptr<IFilterCommon> common;
};

// Erasing the pipe destroys both of its filters, bringing the counter from 2 back to 0.
TEST_F(RenderSystemTest, FiltersOfAnErasedPipeAreDestroyedWithIt) {
  int alive = 0;
  TransformPipe& pipe = system.create_pipe().second;
  pipe.add_filter(std::make_unique<CountingFilter>(&alive));
  pipe.add_filter(std::make_unique<CountingFilter>(&alive));
  EXPECT_EQ(alive, 2);
  system.erase_pipe(pipe.id);
  EXPECT_EQ(alive, 0);
}

// Keeps its common only when told to, and notes the order it ran in.
struct NamedFilter : Filter {
  NamedFilter(std::vector<std::string>* log_, std::string name_, bool keep_)
      : log(log_), name(std::move(name_)), keep(keep_) {}
  // Logs the init call, records the common's address in seen even when it is not kept, and takes
  // ownership only when keep is set.
  void init(std::unique_ptr<IFilterCommon>&& common_) override {
    log->push_back("init " + name);
    seen = common_.get();
    if (keep) common = std::move(common_);
  }
  std::vector<std::string>* log;
  std::string name;
  bool keep;
  IFilterCommon* seen = nullptr;
  std::unique_ptr<IFilterCommon> common;
};

// insert_filter places a filter at the given index, and an index equal to the size appends. An
// index past the end throws invalid_argument without taking the filter, so refused stays non-null
// and the pipe keeps four filters. init runs only for accepted filters, in the order they were
// added.
TEST_F(RenderSystemTest, InsertFilterPlacesAndRefuses) {
  std::vector<std::string> log;
  TransformPipe& pipe = system.create_pipe().second;
  auto a = std::make_unique<NamedFilter>(&log, "A", true);
  auto b = std::make_unique<NamedFilter>(&log, "B", false);
  const NamedFilter* pa = a.get();
  const NamedFilter* pb = b.get();
  pipe.add_filter(std::move(a));
  pipe.add_filter(std::move(b));
  EXPECT_NE(pa->seen, pb->seen) << "every filter gets a common of its own";
  EXPECT_EQ(pb->common, nullptr);
  auto front = std::make_unique<NamedFilter>(&log, "front", true);
  const Filter* pfront = front.get();
  pipe.data->insert_filter(std::move(front), 0);
  auto back = std::make_unique<NamedFilter>(&log, "back", true);
  const Filter* pback = back.get();
  // After front was inserted there are three filters, so index 3 appends back at the end.
  pipe.data->insert_filter(std::move(back), 3);
  EXPECT_EQ(pipe.filters(), (std::vector<Filter*>{const_cast<Filter*>(pfront), const_cast<NamedFilter*>(pa),
                                                  const_cast<NamedFilter*>(pb), const_cast<Filter*>(pback)}));
  std::unique_ptr<Filter> refused = std::make_unique<NamedFilter>(&log, "refused", true);
  try {
    pipe.data->insert_filter(std::move(refused), 5);
    FAIL() << "inserted past the end";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Insert Filter Index > Fiters Size");
  }
  EXPECT_NE(refused, nullptr) << "the caller keeps a refused filter";
  EXPECT_EQ(pipe.filters().size(), 4u);
  EXPECT_EQ(log, (std::vector<std::string>{"init A", "init B", "init front", "init back"}));
}

// A pipe with neither camera nor screen is skipped silently. Once it has a screen but still no
// camera, "No Camera For Pipe " appears only once over two submits.
TEST_F(RenderSystemTest, APipeWithoutCameraAndScreenDoesNothing) {
  system.create_pipe();
  test::LogCapture log(logger());
  system.submit_render();
  EXPECT_TRUE(log.lines().empty());
  // The only pipe is reached through the store's records map.
  TransformPipe& pipe = system.stores().pipes.records.begin()->second;
  pipe.set_screen(system.create_screen().second);
  system.submit_render();
  system.submit_render();
  EXPECT_EQ(log.count("No Camera For Pipe "), 1u);
}

// spot_light_of turns +z by the light's orientation and sets w to 1. Identity and the all-zero
// quaternion both give +z, and a quarter turn about y gives +x. Position and colour get a fourth
// component of 1, and the remaining fields come from the light's defaults or the values set here.
TEST_F(RenderSystemTest, SpotLightRecords) {
  struct Case {
    const char* name;
    glm::quat orientation;
    glm::vec3 direction;
  };
  const std::vector<Case> cases = {
      {"identity", glm::quat(1, 0, 0, 0), {0, 0, 1}},
      {"all zero, as the store makes it", glm::quat(0, 0, 0, 0), {0, 0, 1}},
      {"a quarter turn about y", glm::angleAxis(1.5707964f, glm::vec3(0, 1, 0)), {1, 0, 0}},
  };
  for (const Case& c : cases) {
    Light light;
    light.orientation = c.orientation;
    light.position = {1, 2, 3};
    light.Color = {0.5f, 0.25f, 1.0f};
    light.LinearFactor = 0.025f;
    const auto spot = spot_light_of(light);
    EXPECT_NEAR(spot.direction.x, c.direction.x, 1e-5f) << c.name;
    EXPECT_NEAR(spot.direction.y, c.direction.y, 1e-5f) << c.name;
    EXPECT_NEAR(spot.direction.z, c.direction.z, 1e-5f) << c.name;
    EXPECT_EQ(spot.direction.w, 1.0f) << c.name;
    EXPECT_EQ(spot.position, glm::vec4(1, 2, 3, 1));
    EXPECT_EQ(spot.color, glm::vec4(0.5f, 0.25f, 1.0f, 1.0f));
    EXPECT_EQ(spot.intensity, 1.0f);
    EXPECT_EQ(spot.cutoff, 30.0f);
    EXPECT_EQ(spot.outer_cutoff, 45.0f);
    EXPECT_EQ(spot.linear_factor, 0.025f);
    EXPECT_EQ(spot.constant_factor, 0.1f);
    EXPECT_EQ(spot.quadratic_factor, 0.0f);
  }
}

// A cube map becomes an env box with handle 1. A 2-D texture throws invalid_argument with the
// texture's id in the message, and the earlier box keeps its texture.
TEST_F(ObjectServicesTest, EnvBoxMustBeACubeMap) {
  auto flat = make_texture("flat", {4, 4});
  auto cube = make_texture("cube", {4, 4}, utils::pix::RGBA8, texture::target_type::cube_map);
  EnvBox* box = backend.add_env_box(cube);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->texture, cube);
  EXPECT_EQ(box->handle, 1);
  try {
    backend.add_env_box(flat);
    FAIL() << "a 2-D texture became the sky box";
  } catch (const std::invalid_argument& e) {
    EXPECT_EQ(std::string(e.what()), "Env Box Create Texture " + std::to_string(flat->id) + " Target not Cube Map");
  }
  EXPECT_EQ(box->texture, cube) << "the earlier box stays";
}

// Instances and meshes added before any material are skipped without throwing. Over three frames
// this produces a single log line.
TEST_F(ObjectServicesTest, DrawsBeforeTheFirstMaterialAreSkippedWithOneLine) {
  test::LogCapture log(logger());
  auto mesh = std::make_shared<MeshWrapper>(MeshWrapper{std::make_shared<Mesh>(), false});
  for (int frame = 0; frame < 3; ++frame) {
    EXPECT_NO_THROW(backend.add_instance_commands(Instance{}));
    EXPECT_NO_THROW(backend.add_mesh_commands(mesh));
    backend.render_frame();
  }
  EXPECT_EQ(log.count("Draws Before the Frame's First Material Skipped"), 1u);
}

}  // namespace
}  // namespace corvan::backend::testing
