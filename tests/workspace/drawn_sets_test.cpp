// What a set takes once it is drawn: the draws of its lit passes, handed to
// the software rasteriser in rounds, and the load's charge of what its frames
// keep, measured against the heap (every block of the process, the driver's
// too) of the frames after the load.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "backend/graph/device.hpp"
#include "backend/graph/worker_executor.hpp"
#include "backend/scene/material.hpp"
#include "backend/scene/material_manager.hpp"
#include "backend/scene/mesh_primitives.hpp"
#include "backend/scene/record_memory.hpp"
#include "backend/scene/screen.hpp"
#include "engine/components/camera_component.hpp"
#include "engine/components/drawable_components.hpp"
#include "engine/components/light_component.hpp"
#include "engine/components/translation_component.hpp"
#include "engine/scene/scene.hpp"
#include "engine/systems/frame_systems.hpp"
#include "platform/testing_d3d.hpp"
#include "support/heap_use.hpp"
#include "support/size_limits.hpp"
#include "support/temp_folder.hpp"
#include "workspace/backend_scope.hpp"
#include "workspace/editor_set.hpp"
#include "workspace/workspace_manager.hpp"

namespace corvan::k5 {
namespace {

namespace fs = std::filesystem;

// A set's shape: spheres of 8 x 4 with a material of their own colour
// each, spot lights and cameras of 64 x 64. The spheres stand in a field far
// in front of the cameras, a few pixels each, or where the editor adds them,
// around the cameras, each covering the whole picture.
struct Shape {
  int objects = 0;
  int spot_lights = 0;
  int cameras = 0;
  bool around_cameras = false;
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
    for (int i = 0; i < shape.objects; ++i) {
      auto object = add_to_set("Sphere " + std::to_string(i));
      auto mesh = backend::create_sphere(*context, 0.5, 8, 4);
      mesh->mesh->name = "Sphere";
      object->add_component<engine::MeshComponent>()->meshes->push_back(mesh);
      auto transform = object->add_component<engine::TranslationComponent>();
      if (!shape.around_cameras) {
        transform->translate = {static_cast<float>(i % 40) * 0.8f - 16.0f,
                                static_cast<float>(i / 40 % 25) * 0.8f - 10.0f, 40.0f};
      }
      object->add_component<engine::GraphicsComponent>();
      backend::Material* material = backend::create_default_material(manager(), "Sphere " + std::to_string(i));
      material->set_diffuse({static_cast<float>(i % 10) / 10.0f, static_cast<float>(i / 10 % 10) / 10.0f, 0.5f, 1.0f});
      object->add_component<engine::MaterialComponent>()->materials().push_back(material);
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
      object->add_component(std::make_shared<engine::CameraComponent>(64, 64));
    }
    saver.save(set.string());
    return set;
  }

  void draw_frame() {
    render.update();
    dynamic_cast<backend::DeviceDX11&>(device()).worker_executor().wait_for_posted();
    backend::finish_queued_work(device());
  }

  // Two frames of the loaded set: the most the heap took over the loaded
  // set while they were drawn, and the most it took in all.
  struct Frames {
    std::int64_t peak = 0;
    std::int64_t most = 0;
  };
  Frames draw_two_frames() {
    const std::int64_t loaded = test::heap_use::now();
    test::heap_use::reset_most();
    draw_frame();
    draw_frame();
    return {test::heap_use::most() - loaded, test::heap_use::most()};
  }
  void load_and_draw(const fs::path& set) {
    workspace.load(set.string());
    render.init();
    backend::finish_queued_work(device());
    draw_two_frames();
  }

  test::TempFolder folder;
  int made_sets = 0;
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
// its second frame, and the heap's peak over the loaded set while its frames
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
  const Frames frames = draw_two_frames();
  std::ofstream(out) << std::max(load_peak, frames.most) - before << ' ' << status_bytes("VmHWM:") - resident << ' '
                     << frames.peak << '\n';
}

Taken taken_in_own_process(const fs::path& set, const fs::path& first, bool paced = true) {
  const fs::path out = set.string() + ".taken";
  const std::string program = fs::read_symlink("/proc/self/exe").string();
  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry) environment.emplace_back(*entry);
  environment.push_back("DRAWN_SET=" + set.string());
  environment.push_back("DRAWN_SET_FIRST=" + first.string());
  environment.push_back("DRAWN_SET_OUT=" + out.string());
  if (!paced) environment.push_back("DRAWN_SET_UNPACED=1");
  std::vector<char*> env;
  for (std::string& entry : environment) env.push_back(entry.data());
  env.push_back(nullptr);
  std::string filter = "--gtest_filter=DrawnSets.DISABLED_MeasuredInAProcessOfItsOwn";
  std::string disabled = "--gtest_also_run_disabled_tests";
  char* argv[] = {const_cast<char*>(program.c_str()), filter.data(), disabled.data(), nullptr};
  pid_t child = 0;
  EXPECT_EQ(::posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, env.data()), 0);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  Taken taken;
  std::ifstream(out) >> taken.heap >> taken.resident >> taken.frames;
  return taken;
}

std::int64_t per_draw(std::int64_t bytes, std::int64_t draws) { return bytes / draws; }

// A frame's memory grows with what its draws need, not with how many it has:
// a frame of twice the lit draws (twice the objects under the same spot
// lights, drawn whole by the camera) takes at most a few KiB a draw more,
// where the software rasteriser left to itself kept some 60 KiB of each
// until the frame was done.
TEST_F(DrawnSets, ALitDrawHoldsAFewKiBHoweverManyAFrameHas) {
  if (!test::heap_use::kCounts) GTEST_SKIP() << "the heap is not counted";
  const fs::path first = make_set({1, 1, 0, true});
  constexpr int kLights = 4;
  const fs::path sets[] = {make_set({200, kLights, 0, true}), make_set({400, kLights, 0, true})};
  // The difference: 200 objects in 1 + 4 passes.
  constexpr std::int64_t kDraws = 200 * (1 + kLights);
  const Taken paced[] = {taken_in_own_process(sets[0], first), taken_in_own_process(sets[1], first)};
  EXPECT_LE(per_draw(paced[1].frames - paced[0].frames, kDraws), 4 << 10)
      << paced[0].frames << " then " << paced[1].frames;
  // The measure sees the driver's blocks: left to itself, it keeps them
  // (how many depends on how far its threads fall behind: 15 to 60 KiB a
  // draw).
  const Taken unpaced[] = {taken_in_own_process(sets[0], first, false), taken_in_own_process(sets[1], first, false)};
  EXPECT_GE(per_draw(unpaced[1].frames - unpaced[0].frames, kDraws), 8 << 10)
      << unpaced[0].frames << " then " << unpaced[1].frames;
}

// The pictures are the same whether the software rasteriser is told to
// start every draw, every few draws, every round of the layer's own or never.
TEST_F(DrawnSets, PacedDrawsLeaveThePicturesAsTheyWere) {
  // Spheres far off and around the camera, a round's worth and more of them
  // in each pass.
  const fs::path far_off = make_set({150, 3, 0});
  const fs::path around = make_set({100, 3, 0, true});
  // The picture once the pipe shows it on the screen, a frame later.
  const auto picture = [&](const fs::path& set, std::uint32_t pacing) {
    platform::testing::set_driver_pacing(pacing);
    workspace.load(set.string());
    render.init();
    for (int frame = 0; frame < 3; ++frame) draw_frame();
    const std::shared_ptr<backend::Texture> shown = screen->get_record().output_texture();
    EXPECT_NE(shown, nullptr);
    return shown ? immediate()->read_texture(shown->levels[0].view).at(0)->data : std::vector<std::uint8_t>{};
  };
  for (const fs::path& set : {far_off, around}) {
    const std::vector<std::uint8_t> reference = picture(set, platform::testing::kNoDriverPacing);
    ASSERT_FALSE(reference.empty());
    // Not all of one colour: the spheres and their light are in the picture.
    EXPECT_NE(std::count(reference.begin(), reference.end(), reference[0]),
              static_cast<std::ptrdiff_t>(reference.size()));
    for (const std::uint32_t pacing : {1u, 7u, 0u}) {
      EXPECT_EQ(picture(set, pacing), reference) << set << ", pacing " << pacing;
    }
  }
}

// What the frames keep for a set's shape is charged with its load: the
// least budget that loads a drawn set is never less than the most its load
// and its first two frames take of the heap, nor much more, nor less than
// the most they take of the resident memory. (Under the sanitizers neither
// is counted.)
TEST_F(DrawnSets, TheLoadChargesWhatTheFramesOfADrawnSetTake) {
  const fs::path first = make_set({1, 1, 0});
  struct Case {
    const char* name;
    Shape shape;
  };
  const Case cases[] = {
      {"objects x cameras", {600, 0, 3}},
      {"spot lights x cameras", {0, 200, 4}},
      {"objects x spot lights", {600, 8, 0}},
      {"objects x spot lights x cameras, around them", {200, 4, 2, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path set = make_set(c.shape);
    const Taken taken = taken_in_own_process(set, first);
    const std::uint64_t low = test::least_load_memory([&] { workspace.load(set.string()); }, std::uint64_t{2} << 30);
    if (!test::heap_use::kCounts) continue;
    EXPECT_GE(static_cast<std::int64_t>(low) + (1 << 20), taken.heap);
    EXPECT_LE(static_cast<double>(low), 1.3 * static_cast<double>(taken.heap) + (1 << 20));
    EXPECT_GE(static_cast<std::int64_t>(low) + (1 << 20), taken.resident);
  }
}

// A set whose frames would take more than the budget leaves once it is
// made is refused as its load charges them, naming components.json, and the
// set that is open stays, drawn as it was; a save of it is refused too.
TEST_F(DrawnSets, ASetWhoseFramesPassTheBudgetIsRefusedAndTheOpenSetStays) {
  const fs::path open = make_set({20, 2, 0});
  const Shape heavy{300, 30, 2};
  const fs::path refused = make_set(heavy);
  workspace.load(open.string());
  render.init();
  // The pipe shows the camera's picture on the screen a frame later.
  for (int frame = 0; frame < 3; ++frame) draw_frame();
  const auto shown = [&] {
    return immediate()->read_texture(screen->get_record().output_texture()->levels[0].view).at(0)->data;
  };
  const std::vector<std::uint8_t> before = shown();
  const std::vector<std::shared_ptr<engine::IGameObject>> roots = scene.roots;
  // Room for all of it but half of what its frames are charged.
  const std::uint64_t frames = backend::record_memory::frames({3, 30, 300});
  const std::uint64_t low = test::least_load_memory([&] { workspace.load(refused.string()); }, std::uint64_t{2} << 30);
  workspace.load(open.string());
  render.init();
  for (int frame = 0; frame < 3; ++frame) draw_frame();
  {
    const test::LoadMemoryLimit limit(low - frames / 2);
    try {
      workspace.load(refused.string());
      ADD_FAILURE() << "loaded";
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(error.what(),
                "components.json: Cannot make the frames that draw components.json: the set needs "
                "more memory than a set may take (" +
                    std::to_string(low - frames / 2) + " bytes)");
    }
  }
  ASSERT_EQ(scene.roots.size(), roots.size());
  for (std::size_t i = 0; i < roots.size(); ++i) EXPECT_EQ(scene.roots[i]->get_name(), roots[i]->get_name());
  render.init();
  for (int frame = 0; frame < 3; ++frame) draw_frame();
  EXPECT_EQ(shown(), before);

  // A save refuses what its load would refuse, before it writes.
  workspace.load(refused.string());
  const fs::path copy = folder / "copy";
  const test::LoadMemoryLimit limit(low - frames / 2);
  try {
    workspace.save(copy.string());
    ADD_FAILURE() << "saved";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(
        std::string(error.what())
            .rfind("Cannot save " + (copy / "components.json").string() + ": drawing it once read back would take ", 0),
        0u)
        << error.what();
  }
  EXPECT_FALSE(fs::exists(copy / "components.json"));
}

}  // namespace
}  // namespace corvan::k5
