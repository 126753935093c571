// The three presentation sets that ship with the program open from the File
// menu's paths into the running editor, render, and save again as they are.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "backend/graph/device.hpp"
#include "backend/graph/device_context.hpp"
#include "backend/scene/render_backend.hpp"
#include "engine/components/drawable_components.hpp"
#include "engine/components/light_component.hpp"
#include "engine/components/screen_component.hpp"
#include "engine/components/skybox_component.hpp"
#include "engine/scene/backend_slot.hpp"
#include "engine/scene/scene.hpp"
#include "support/temp_folder.hpp"
#include "ui/context/ui_service.hpp"

namespace corvan::k5 {
namespace {

namespace fs = std::filesystem;

class Recorder final : public ui::IService {
 public:
  void show_input_box(const ui::InputBoxInfo&, const std::function<void(const std::vector<std::string>&)>&) override {}
  void enter_screen_only() override {}
  void leave_screen_only() override {}
  void show_notification(const ui::NotificationInfo& info, const std::function<void(bool)>&) override {
    messages.push_back(info.title + ": " + info.message);
  }
  void select_file(const ui::FileSelectCreateInfo&, const std::function<void(ui::FileRetInfo&&)>&) override {}
  void save_workspace_ui(const std::string&) override {}
  void load_workspace_ui(const std::string& folder) override { loaded_ui.push_back(folder); }

  std::vector<std::string> messages;
  std::vector<std::string> loaded_ui;
};

struct Shipped {
  const char* name;
  const char* project;  // as the File menu names it
  bool sky;
};

void PrintTo(const Shipped& shipped, std::ostream* out) { *out << shipped.project; }

using test::read_text;

// The file's JSON without the ids the device gives materials and meshes,
// which depend on what was made before.
nlohmann::json without_device_ids(const std::string& text) {
  nlohmann::json document = nlohmann::json::parse(text);
  const std::function<void(nlohmann::json&)> strip = [&strip](nlohmann::json& value) {
    if (value.is_object()) {
      value.erase("ID");
      value.erase("MeshID");
    }
    if (value.is_structured()) {
      for (auto& element : value) strip(element);
    }
  };
  strip(document);
  return document;
}

// Counts the objects of the tree that hold a component of type T.
template <class T>
int count_with(const std::vector<std::shared_ptr<engine::IGameObject>>& objects) {
  int count = 0;
  for (const auto& object : objects) {
    if (object->get_component<T>()) ++count;
    count += count_with<T>(object->get_children());
  }
  return count;
}

class Editor : public ::testing::Test {
 protected:
  void SetUp() override {
    backend().set_ui_service_getter([this]() -> ui::IService& { return ui; });
  }
  void TearDown() override { backend().set_ui_service_getter({}); }
  AppBackend& backend() { return app.controller().backend(); }

  // The editor's screen once what was loaded has been gathered and drawn.
  // The render systems gather the scene's objects by the clock (every
  // 200 ms, their records every 500 ms), not by frames, and a frame whose
  // work is left out goes by in a millisecond, so the wait is by the clock
  // as well as by frames.
  std::unique_ptr<utils::Image<>> settled_picture() {
    constexpr int kFrames = 12;
    constexpr auto kGathered = std::chrono::milliseconds(1100);
    auto& engine = app.controller().engine_controller();
    const auto start = std::chrono::steady_clock::now();
    for (int frame = 0; frame < kFrames || std::chrono::steady_clock::now() - start < kGathered; ++frame) {
      engine.run_frame();
    }
    const auto texture = backend().default_objects().screen->get_component<engine::ScreenComponent>()->get_texture();
    if (!texture) return nullptr;
    auto images = engine::get_backend()->device()->create_immediate_context()->read_texture(texture->levels[0].view);
    return images.empty() ? nullptr : std::move(images.front());
  }

  App app;
  Recorder ui;
};

class ShippedProjects : public Editor, public ::testing::WithParamInterface<Shipped> {};

// Pixels where red and blue both stand well above green.
std::size_t purple_pixels(const utils::Image<>& image) {
  std::size_t count = 0;
  for (std::size_t i = 0; i + 3 < image.data.size(); i += 4) {
    const int r = image.data[i], g = image.data[i + 1], b = image.data[i + 2];
    if (r > g + 24 && b > g + 24) ++count;
  }
  return count;
}

// A set without a sky box shows none after one with a sky box.
TEST_F(Editor, WhiteSetAfterDarkPurpleSetShowsNoPurpleSky) {
  backend().load_workspace("Assets/White_Arena/White_Arena_2.vomk");
  const auto white = settled_picture();
  ASSERT_TRUE(white);
  backend().load_workspace("Assets/darkpurple/darkpurple.vomk");
  const auto purple = settled_picture();
  ASSERT_TRUE(purple);
  backend().load_workspace("Assets/White_Arena/White_Arena_2.vomk");
  const auto again = settled_picture();
  ASSERT_TRUE(again);
  ASSERT_TRUE(ui.messages.empty()) << ui.messages.front();
  const std::size_t pixels = again->data.size() / 4;
  EXPECT_GT(purple_pixels(*purple), pixels / 4) << "the dark purple set shows its sky";
  EXPECT_LE(purple_pixels(*again), purple_pixels(*white) + pixels / 100);
}

TEST_P(ShippedProjects, OpenIntoTheEditorAndRender) {
  const Shipped& shipped = GetParam();
  backend().load_workspace(shipped.project);
  ASSERT_TRUE(ui.messages.empty()) << ui.messages.front();
  EXPECT_EQ(ui.loaded_ui.size(), 1u);

  const auto& roots = backend().scene->roots;
  const auto objects = backend().default_objects();
  ASSERT_GT(roots.size(), 6u);
  EXPECT_EQ(roots[0], objects.camera);
  EXPECT_EQ(roots[1], objects.screen);
  EXPECT_EQ(roots[2], objects.pipe);
  EXPECT_GE(count_with<engine::MeshComponent>(roots), 5);
  EXPECT_GE(count_with<engine::LightComponent>(roots), 2);
  EXPECT_EQ(count_with<engine::SkyboxComponent>(roots), shipped.sky ? 1 : 0);

  auto& engine = app.controller().engine_controller();
  const auto texture = objects.screen->get_component<engine::ScreenComponent>();
  // The first frames make the window, pipelines and targets; a set is drawn
  // once the picture is no single colour.
  // The wait is bounded by the clock: the set's objects are gathered by it.
  bool drawn = false;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (int frame = 0; !drawn && (frame < 24 || std::chrono::steady_clock::now() < until); ++frame) {
    engine.run_frame();
    if (frame % 4 != 3 || !texture->get_texture()) continue;
    const auto images = engine::get_backend()->device()->create_immediate_context()->read_texture(
        texture->get_texture()->levels[0].view);
    const auto& pixels = images.at(0)->data;
    drawn = std::count(pixels.begin(), pixels.end(), pixels[0]) != static_cast<std::ptrdiff_t>(pixels.size());
  }
  EXPECT_TRUE(drawn);
}

TEST_P(ShippedProjects, SaveAgainAsTheyAre) {
  const Shipped& shipped = GetParam();
  backend().load_workspace(shipped.project);
  test::TempFolder folder;
  backend().save_workspace((folder / "copy").string());
  ASSERT_TRUE(ui.messages.empty()) << ui.messages.front();
  const fs::path original = fs::path(shipped.project).parent_path() / "workspace";
  for (const char* file : {"master.json", "components.json", "action_tasks.json", "mesh_points.json", "materials.json",
                           "textures.json", "samplers.json"}) {
    EXPECT_EQ(without_device_ids(read_text(folder / "copy" / "workspace" / file)), without_device_ids(read_text(original / file)))
        << file;
  }
}

INSTANTIATE_TEST_SUITE_P(Sets, ShippedProjects,
                         ::testing::Values(Shipped{"White", "Assets/White_Arena/White_Arena_2.vomk", false},
                                           Shipped{"DarkSky", "Assets/Dark_Sky_Present_2/Dark_Sky_Present.vomk", true},
                                           Shipped{"DarkPurple", "Assets/darkpurple/darkpurple.vomk", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvan::k5
