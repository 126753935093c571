// What a set takes once it is drawn: the draws of its lit passes, handed to
// the software rasteriser in rounds, the writes its passes leave out, and
// the load's charge of what its frames keep, measured against the heap
// (every block of the process, the driver's too) of the frames after the
// load.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "backend/graph/descriptor_set.hpp"
#include "backend/graph/device.hpp"
#include "backend/graph/worker_executor.hpp"
#include "backend/scene/material.hpp"
#include "backend/scene/material_manager.hpp"
#include "backend/scene/mesh_primitives.hpp"
#include "backend/scene/screen.hpp"
#include "engine/components/camera_component.hpp"
#include "engine/components/drawable_components.hpp"
#include "engine/components/light_component.hpp"
#include "engine/components/translation_component.hpp"
#include "engine/scene/scene.hpp"
#include "engine/systems/frame_systems.hpp"
#include "foundation/json_file.hpp"
#include "platform/testing_d3d.hpp"
#include "support/heap_use.hpp"
#include "support/own_process.hpp"
#include "support/size_limits.hpp"
#include "support/temp_folder.hpp"
#include "workspace/backend_scope.hpp"
#include "workspace/drawn_frames.hpp"
#include "workspace/editor_set.hpp"
#include "workspace/workspace_manager.hpp"

namespace corvan::k5 {
namespace {

namespace fs = std::filesystem;

// A set's shape: spheres with a material of their own colour each, spot
// lights and cameras of 64 x 64. The spheres stand in a field far in front
// of the cameras, a few pixels each, or where the editor adds them, around
// the cameras, each covering the whole picture. Objects may share what they
// draw: one material for all, one mesh and one material, or the very same
// four components (given to each object with add_component); and each may
// list a material or a mesh many times.
enum class Sharing { none, material, mesh_and_material, components };
struct Shape {
  int objects = 0;
  int spot_lights = 0;
  int cameras = 0;
  bool around_cameras = false;
  Sharing sharing = Sharing::none;
  int materials = 1;
  int meshes = 1;
  // The sphere's slices; half as many stacks.
  int detail = 8;
  // The cameras' pictures: 64 x 64, or 1920 x 1080 where true.
  bool full_hd_cameras = false;
};

class DrawnSets : public ::testing::Test, public testing::BackendScope {
 protected:
  ~DrawnSets() override { platform::testing::set_driver_pacing(0); }

  // Made with the editor's own calls in a scene of its own, and saved.
  fs::path make_set(const Shape& shape) {
    const fs::path set = folder / ("set " + std::to_string(made_sets++));
    engine::Scene made{std::weak_ptr<engine::scene_::IObjObserver>()};
    WorkspaceManager saver([&]() -> engine::Scene& { return made; }, &manager(), &device(), nullptr);
    const auto add_to_set = [&](const std::string& name) {
      auto object = made.create_obj();
      object->set_name(name);
      made.add_obj(object, nullptr);
      return object;
    };
    auto context = immediate();
    const auto sphere = [&] {
      auto mesh = backend::create_sphere(*context, 0.5, shape.detail, shape.detail / 2);
      mesh->mesh->name = "Sphere";
      return mesh;
    };
    const auto material_of = [&](int i) {
      backend::Material* material = backend::create_default_material(manager(), "Sphere " + std::to_string(i));
      material->set_diffuse({static_cast<float>(i % 10) / 10.0f, static_cast<float>(i / 10 % 10) / 10.0f, 0.5f, 1.0f});
      return material;
    };
    const bool one_material = shape.sharing != Sharing::none;
    const bool one_mesh = shape.sharing == Sharing::mesh_and_material || shape.sharing == Sharing::components;
    backend::Material* const shared_material = one_material && shape.objects > 0 ? material_of(0) : nullptr;
    const auto shared_mesh = one_mesh && shape.objects > 0 ? sphere() : nullptr;
    std::vector<std::shared_ptr<engine::IComponent>> shared_components;
    for (int i = 0; i < shape.objects; ++i) {
      auto object = add_to_set("Sphere " + std::to_string(i));
      if (!shared_components.empty()) {
        for (const auto& component : shared_components) object->add_component(component);
        continue;
      }
      auto meshes = object->add_component<engine::MeshComponent>();
      const auto mesh = one_mesh ? shared_mesh : sphere();
      for (int m = 0; m < shape.meshes; ++m) meshes->meshes->push_back(mesh);
      auto transform = object->add_component<engine::TranslationComponent>();
      if (!shape.around_cameras) {
        transform->translate = {static_cast<float>(i % 40) * 0.8f - 16.0f,
                                static_cast<float>(i / 40 % 25) * 0.8f - 10.0f, 40.0f};
      }
      auto graphics = object->add_component<engine::GraphicsComponent>();
      auto materials = object->add_component<engine::MaterialComponent>();
      backend::Material* material = one_material ? shared_material : material_of(i);
      for (int m = 0; m < shape.materials; ++m) materials->materials().push_back(material);
      if (shape.sharing == Sharing::components) shared_components = {meshes, transform, graphics, materials};
    }
    for (int i = 0; i < shape.spot_lights; ++i) {
      auto object = add_to_set("Spot Light " + std::to_string(i));
      object->add_component<engine::TranslationComponent>()->translate = {static_cast<float>(i % 10) - 5.0f,
                                                                          static_cast<float>(i / 10 % 5) - 2.0f, 0.0f};
      auto light = object->add_component<engine::LightComponent>();
      light->set_type(2);
      light->set_intensity(0.1f);
    }
    for (int i = 0; i < shape.cameras; ++i) {
      auto object = add_to_set("Camera " + std::to_string(i));
      object->add_component<engine::TranslationComponent>();
      object->add_component(shape.full_hd_cameras ? std::make_shared<engine::CameraComponent>(1920, 1080)
                                                  : std::make_shared<engine::CameraComponent>(64, 64));
    }
    saver.save(set.string());
    return set;
  }

  void draw_frame() {
    render.update();
    dynamic_cast<backend::DeviceDX11&>(device()).worker_executor().wait_for_posted();
    backend::finish_queued_work(device());
  }

  // The first frames of the loaded set as the editor draws them, its camera
  // moving (every pass runs again), each handed over as soon as the one
  // before (the back end lets two be in flight), until all are drawn and
  // every list the frames keep their commands in has been filled: the most
  // the heap took over the loaded set while they were drawn, and the most
  // it took in all.
  struct Frames {
    std::int64_t peak = 0;
    std::int64_t most = 0;
  };
  Frames draw_frames() {
    const std::int64_t loaded = test::heap_use::now();
    test::heap_use::reset_most();
    for (int i = 0; i < 5; ++i) {
      editor.camera->set_fovy(45.0f + 0.01f * static_cast<float>(++moves));
      render.update();
    }
    draw_frame();
    return {test::heap_use::most() - loaded, test::heap_use::most()};
  }
  void load_and_draw(const fs::path& set) {
    workspace.load(set.string());
    render.init();
    backend::finish_queued_work(device());
    draw_frames();
  }

  test::TempFolder folder;
  int made_sets = 0;
  int moves = 0;
  testing::EditorSet editor;
  engine::Scene& scene = editor.scene;
  WorkspaceManager& workspace = editor.workspace;
  const std::shared_ptr<engine::ScreenComponent>& screen = editor.screen;
  engine::RenderSystem render{scene};
};

// A field of /proc/self/status in bytes ("VmRSS:", "VmHWM:").
std::int64_t status_bytes(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::stoll(line.substr(std::strlen(field))) * 1024;
  }
  return -1;
}

// The kernel's resident high-water mark starts again from what is resident now.
void reset_resident_peak() {
  const int fd = ::open("/proc/self/clear_refs", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(::write(fd, "5", 1), 1);
  ::close(fd);
}

// What a set took, in a process of its own that drew a small set first (for
// what the process makes once: its shaders, the device's tables): the peaks
// of the heap and of the resident memory from before its load to the end of
// its first frames, and the heap's peak over the loaded set while its frames
// were drawn.
struct Taken {
  std::int64_t heap = 0;
  std::int64_t resident = 0;
  std::int64_t frames = 0;
};

// The process of its own: DRAWN_SET names the set, DRAWN_SET_FIRST the small
// one, DRAWN_SET_OUT the file the figures go to; DRAWN_SET_UNPACED leaves
// the software rasteriser to itself.
TEST_F(DrawnSets, DISABLED_MeasuredInAProcessOfItsOwn) {
  const char* set = std::getenv("DRAWN_SET");
  const char* first = std::getenv("DRAWN_SET_FIRST");
  const char* out = std::getenv("DRAWN_SET_OUT");
  ASSERT_TRUE(set && first && out);
  if (std::getenv("DRAWN_SET_UNPACED")) platform::testing::set_driver_pacing(platform::testing::kNoDriverPacing);
  load_and_draw(first);
  load_and_draw(first);
  malloc_trim(0);
  const std::int64_t resident = status_bytes("VmRSS:");
  reset_resident_peak();
  const std::int64_t before = test::heap_use::now();
  test::heap_use::reset_most();
  workspace.load(set);
  render.init();
  backend::finish_queued_work(device());
  const std::int64_t load_peak = test::heap_use::most();
  const Frames frames = draw_frames();
  std::ofstream(out) << std::max(load_peak, frames.most) - before << ' ' << status_bytes("VmHWM:") - resident << ' '
                     << frames.peak << '\n';
}

Taken taken_in_own_process(const fs::path& set, const fs::path& first, bool paced = true) {
  const fs::path out = set.string() + ".taken";
  std::vector<std::string> variables = {"DRAWN_SET=" + set.string(), "DRAWN_SET_FIRST=" + first.string(),
                                        "DRAWN_SET_OUT=" + out.string()};
  if (!paced) variables.push_back("DRAWN_SET_UNPACED=1");
  const int status = test::run_own_test("DrawnSets.DISABLED_MeasuredInAProcessOfItsOwn", variables);
  EXPECT_TRUE(test::passed(status)) << test::ending(status);
  Taken taken;
  std::ifstream(out) >> taken.heap >> taken.resident >> taken.frames;
  return taken;
}

// Two of the rounds the software rasteriser is handed draws in, each of
// platform::kPacedBytes and the draw that ends it (far less than 1 MiB here).
constexpr std::int64_t kTwoRounds = 2 * static_cast<std::int64_t>(platform::kPacedBytes + (1 << 20));

// A frame's memory grows with what its draws need, not with how many it has:
// a frame of three times the lit draws (three times the objects under the
// same spot lights) takes at most a few KiB a draw more, beside the rounds
// of draws the software rasteriser holds at once, as many whatever the
// frame's draw count (two more of them at most with every core busy);
// left to itself, the rasteriser keeps some 60 KiB of each draw until the
// frame is done.
TEST_F(DrawnSets, ALitDrawHoldsAFewKiBHoweverManyAFrameHas) {
  if (!test::heap_use::kCounts) GTEST_SKIP() << "the heap is not counted";
  const fs::path first = make_set({1, 1, 0});
  constexpr int kLights = 4;
  const fs::path sets[] = {make_set({200, kLights, 0}), make_set({600, kLights, 0})};
  // The difference: 400 objects in 1 + 4 passes.
  constexpr std::int64_t kDraws = 400 * (1 + kLights);
  const Taken paced[] = {taken_in_own_process(sets[0], first), taken_in_own_process(sets[1], first)};
  EXPECT_LE(paced[1].frames - paced[0].frames, kDraws * (4 << 10) + kTwoRounds)
      << paced[0].frames << " then " << paced[1].frames;
  // The measure sees the driver's blocks: left to itself, it keeps many
  // times as much (how much depends on how far its threads fall behind).
  const Taken unpaced = taken_in_own_process(sets[1], first, false);
  EXPECT_GE(unpaced.frames, 2 * paced[1].frames) << unpaced.frames << " against " << paced[1].frames;
}

// The pictures are the same whether the software rasteriser is told to
// start every draw, every few draws, every round of the layer's own or
// never, and whether the passes leave out the writes that repeat what they
// wrote last or record every one.
TEST_F(DrawnSets, PacedDrawsAndLeftOutWritesLeaveThePicturesAsTheyWere) {
  // Spheres far off and around the camera, a round's worth and more of them
  // in each pass; and spheres that share a material, each listing it and
  // its mesh several times, whose passes leave out most of their writes.
  const fs::path sets[] = {make_set({150, 3, 0}), make_set({100, 3, 0, true}),
                           make_set({60, 3, 0, false, Sharing::material, 4, 3})};
  // The picture once the pipe shows it on the screen, a frame later.
  const auto picture = [&](const fs::path& set, std::uint32_t pacing, bool skip) {
    platform::testing::set_driver_pacing(pacing);
    backend::testing::set_skip_repeated_block_writes(skip);
    workspace.load(set.string());
    render.init();
    for (int frame = 0; frame < 3; ++frame) draw_frame();
    const std::shared_ptr<backend::Texture> shown = screen->get_record().output_texture();
    EXPECT_NE(shown, nullptr);
    return shown ? immediate()->read_texture(shown->levels[0].view).at(0)->data : std::vector<std::uint8_t>{};
  };
  struct Way {
    std::uint32_t pacing;
    bool skip;
  };
  const Way ways[] = {{1, true}, {7, true}, {0, true}, {0, false}};
  for (const fs::path& set : sets) {
    const std::vector<std::uint8_t> reference = picture(set, platform::testing::kNoDriverPacing, false);
    ASSERT_FALSE(reference.empty());
    // Not all of one colour: the spheres and their light are in the picture.
    EXPECT_NE(std::count(reference.begin(), reference.end(), reference[0]),
              static_cast<std::ptrdiff_t>(reference.size()));
    for (const Way& way : ways) {
      EXPECT_EQ(picture(set, way.pacing, way.skip), reference)
          << set << ", pacing " << way.pacing << (way.skip ? "" : ", every write recorded");
    }
  }
  backend::testing::set_skip_repeated_block_writes(true);
}

// The least budget that loads a set is never less than the most its load
// and its first frames take of the heap, nor much more, nor less than the
// most they take of the resident memory. (Under the sanitizers neither is
// counted.) The software rasteriser's threads keep up or fall behind as the
// machine's cores let them: it holds from one round of draws (the one it is
// given) to the three it is charged for, and, where every core is busy, as
// when the tests run side by side, up to two more a while longer. Either
// way is within two rounds of the charge.
void expect_charge_covers_what_is_taken(const fs::path& set, const Taken& taken, std::uint64_t low) {
  if (!test::heap_use::kCounts) return;
  constexpr std::int64_t kSlack = (1 << 20) + kTwoRounds;
  const auto figures = [&] {
    return set.string() + ": charged " + std::to_string(low) + ", heap " + std::to_string(taken.heap) +
           ", resident " + std::to_string(taken.resident);
  };
  EXPECT_GE(static_cast<std::int64_t>(low) + kSlack, taken.heap) << figures();
  EXPECT_LE(static_cast<double>(low), 1.3 * static_cast<double>(taken.heap) + static_cast<double>(kSlack)) << figures();
  EXPECT_GE(static_cast<std::int64_t>(low) + kSlack, taken.resident) << figures();
}

struct ShapeCase {
  const char* name;
  Shape shape;
};

// What the frames keep for a set's shape is charged with its load, as the
// scene draws it: objects that share components or list a material or a
// mesh many times are drawn as often as they are listed.
class DrawnShapes : public DrawnSets, public ::testing::WithParamInterface<ShapeCase> {};

TEST_P(DrawnShapes, TheLoadChargesWhatTheFramesOfADrawnSetTake) {
  const fs::path first = make_set({1, 1, 0});
  const fs::path set = make_set(GetParam().shape);
  const Taken taken = taken_in_own_process(set, first);
  const std::uint64_t low = test::least_load_memory([&] { workspace.load(set.string()); }, std::uint64_t{2} << 30);
  expect_charge_covers_what_is_taken(set, taken, low);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, DrawnShapes,
    ::testing::Values(ShapeCase{"objects_x_cameras", {600, 0, 3}}, ShapeCase{"spot_lights_x_cameras", {0, 200, 4}},
                      ShapeCase{"objects_x_spot_lights", {1200, 8, 0}},
                      ShapeCase{"around_the_cameras", {200, 4, 2, true}},
                      ShapeCase{"shared_components", {20000, 4, 1, false, Sharing::components}},
                      ShapeCase{"shared_mesh_and_material", {3000, 10, 1, false, Sharing::mesh_and_material}},
                      ShapeCase{"long_material_and_mesh_lists", {100, 4, 1, false, Sharing::none, 60, 60}},
                      ShapeCase{"long_mesh_lists", {200, 4, 1, false, Sharing::none, 1, 100}}),
    [](const ::testing::TestParamInfo<ShapeCase>& info) { return std::string(info.param.name); });

// What the frames of a saved set are charged, worked out from its documents.
DrawnFrames::Charge frames_charge(const fs::path& set) {
  DrawnFrames drawn;
  drawn.read_scene(utils::read_json_file(set / "master.json"));
  drawn.read_components(utils::read_json_file(set / "components.json"));
  drawn.read_meshes(utils::read_json_file(set / "mesh_points.json"));
  return drawn.charge();
}

// A set whose frames would take more than the budget leaves once it is
// made is refused as its load charges them, naming the document that brings
// them over, and the set that is open stays, drawn as it was; a save of it
// is refused too. The frames of a set of objects of their own come of
// components.json; those of a master.json that lists one object's
// components on many objects, of master.json.
TEST_F(DrawnSets, ASetWhoseFramesPassTheBudgetIsRefusedAndTheOpenSetStays) {
  const fs::path open = make_set({20, 2, 0});
  const fs::path heavy = make_set({300, 30, 2});
  // One object drawn by ten thousand that list its components.
  const fs::path shared = make_set({1, 30, 2});
  nlohmann::json master = utils::read_json_file(shared / "master.json");
  nlohmann::json& objects = master["Objs"];
  const nlohmann::json drawn = objects[0];
  for (int i = 0; i < 10'000; ++i) objects.push_back(drawn);
  std::ofstream(shared / "master.json") << master.dump();

  workspace.load(open.string());
  render.init();
  // The pipe shows the camera's picture on the screen a frame later.
  for (int frame = 0; frame < 3; ++frame) draw_frame();
  const auto shown = [&] {
    return immediate()->read_texture(screen->get_record().output_texture()->levels[0].view).at(0)->data;
  };
  const std::vector<std::uint8_t> before = shown();
  const std::vector<std::shared_ptr<engine::IGameObject>> roots = scene.roots;
  struct Case {
    fs::path set;
    const char* document;
    // What the document brings of the frames' charge.
    std::uint64_t frames;
  };
  const DrawnFrames::Charge heavy_frames = frames_charge(heavy);
  const DrawnFrames::Charge shared_frames = frames_charge(shared);
  ASSERT_GT(shared_frames.scene, 2 * shared_frames.components);
  const Case cases[] = {{heavy, "components.json", heavy_frames.components},
                        {shared, "master.json", shared_frames.scene - shared_frames.components}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.document);
    const std::uint64_t low = test::least_load_memory([&] { workspace.load(c.set.string()); }, std::uint64_t{2} << 30);
    // Room for all of it but half of what its document brings.
    const std::uint64_t budget = low - c.frames / 2;
    workspace.load(open.string());
    render.init();
    for (int frame = 0; frame < 3; ++frame) draw_frame();
    {
      const test::LoadMemoryLimit limit(budget);
      try {
        workspace.load(c.set.string());
        ADD_FAILURE() << "loaded";
      } catch (const std::runtime_error& error) {
        EXPECT_EQ(error.what(), std::string(c.document) + ": Cannot make the frames that draw " + c.document +
                                    ": the set needs more memory than a set may take (" + std::to_string(budget) +
                                    " bytes)");
      }
    }
    ASSERT_EQ(scene.roots.size(), roots.size());
    for (std::size_t i = 0; i < roots.size(); ++i) EXPECT_EQ(scene.roots[i]->get_name(), roots[i]->get_name());
    render.init();
    for (int frame = 0; frame < 3; ++frame) draw_frame();
    EXPECT_EQ(shown(), before);

    // A save refuses what its load would refuse, before it writes.
    workspace.load(c.set.string());
    const fs::path copy = folder / (std::string("copy of ") + c.document);
    const test::LoadMemoryLimit limit(budget);
    try {
      workspace.save(copy.string());
      ADD_FAILURE() << "saved";
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(
          std::string(error.what())
              .rfind("Cannot save " + (copy / c.document).string() + ": drawing it once read back would take ", 0),
          0u)
          << error.what();
    }
    EXPECT_FALSE(fs::exists(copy / "components.json"));
  }
}

// Where the set a save writes would be drawn within the budget but for a
// texture it brings, the save is refused naming that texture, not the
// document whose frames it was checked with.
TEST_F(DrawnSets, ASaveWhoseTextureBringsTheDrawnSetPastTheBudgetNamesTheTexture) {
  workspace.load(make_set({300, 8, 1}).string());
  utils::Image<> photo({256, 256}, utils::pix::RGBA8);
  for (std::size_t i = 0; i < photo.data.size(); ++i) photo.data[i] = static_cast<std::uint8_t>(i * 7);
  backend::TextureDesc desc;
  desc.meta = photo.meta;
  auto texture = immediate()->create_texture("photo", desc, false);
  immediate()->update_texture(texture, photo);
  const auto sphere = std::find_if(scene.roots.begin(), scene.roots.end(),
                                   [](const auto& object) { return object->get_name() == "Sphere 0"; });
  ASSERT_NE(sphere, scene.roots.end());
  backend::Material* material = (*sphere)->get_component<engine::MaterialComponent>()->materials().front();
  material->set_diffuse_texture(texture);
  workspace.create_material_sampler(material, texture);
  const fs::path copy = folder / "copy";
  const std::uint64_t low = test::least_load_memory([&] { workspace.save(copy.string()); }, std::uint64_t{2} << 30);
  const test::LoadMemoryLimit limit(low - 1);
  try {
    workspace.save(copy.string());
    ADD_FAILURE() << "saved";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what())
                  .rfind("Cannot save the texture \"photo\" of " + (copy / "textures.json").string() +
                             ": drawing the set once read back would take ",
                         0),
              0u)
        << error.what();
  }
}

}  // namespace
}  // namespace corvan::k5
