// Sets whose master.json lists one object's components on others: where the
// transforms that place an object would lead back to its own, the load is
// refused and the open set stays as it was drawn; objects that share
// components otherwise load and draw. Each set is loaded in a process of its
// own, where a fault would bring down only that process.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "backend/graph/device.hpp"
#include "backend/graph/worker_executor.hpp"
#include "backend/scene/material.hpp"
#include "backend/scene/mesh_primitives.hpp"
#include "backend/scene/screen.hpp"
#include "engine/components/drawable_components.hpp"
#include "engine/components/light_component.hpp"
#include "engine/components/translation_component.hpp"
#include "engine/scene/scene.hpp"
#include "engine/systems/frame_systems.hpp"
#include "foundation/json_file.hpp"
#include "support/own_process.hpp"
#include "support/temp_folder.hpp"
#include "workspace/backend_scope.hpp"
#include "workspace/editor_set.hpp"

namespace corvan::k5 {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

class PlacedSets : public ::testing::Test, public testing::BackendScope {
 protected:
  // Four spheres side by side in front of the camera, each with its own
  // transform, mesh, material and graphics component, under a spot light.
  void make_open_set(const fs::path& set) {
    engine::Scene made{std::weak_ptr<engine::scene_::IObjObserver>()};
    WorkspaceManager saver([&]() -> engine::Scene& { return made; }, &manager(), &device(), nullptr);
    auto context = immediate();
    for (int i = 0; i < 4; ++i) {
      auto object = made.create_obj();
      object->set_name("Sphere " + std::to_string(i));
      auto mesh = backend::create_sphere(*context, 0.5, 16, 8);
      mesh->mesh->name = "Sphere";
      object->add_component<engine::MeshComponent>()->meshes->push_back(mesh);
      object->add_component<engine::TranslationComponent>()->translate = {static_cast<float>(i) - 1.5f, 0.0f, 4.0f};
      object->add_component<engine::GraphicsComponent>();
      backend::Material* material = backend::create_default_material(manager(), "Sphere " + std::to_string(i));
      material->set_diffuse({0.2f + 0.2f * static_cast<float>(i), 0.5f, 1.0f - 0.2f * static_cast<float>(i), 1.0f});
      object->add_component<engine::MaterialComponent>()->materials().push_back(material);
      made.add_obj(object, nullptr);
    }
    auto light = made.create_obj();
    light->set_name("Spot Light");
    light->add_component<engine::TranslationComponent>();
    light->add_component<engine::LightComponent>()->set_type(2);
    made.add_obj(light, nullptr);
    saver.save(set.string());
  }

  void draw_frames() {
    for (int frame = 0; frame < 3; ++frame) {
      render.update();
      dynamic_cast<backend::DeviceDX11&>(device()).worker_executor().wait_for_posted();
      backend::finish_queued_work(device());
    }
  }
  // The picture the pipe shows on the screen.
  std::vector<std::uint8_t> shown() {
    const auto texture = editor.screen->get_record().output_texture();
    return texture ? immediate()->read_texture(texture->levels[0].view).at(0)->data : std::vector<std::uint8_t>{};
  }
  std::vector<std::string> root_names() const {
    std::vector<std::string> names;
    for (const auto& root : editor.scene.roots) names.push_back(root->get_name());
    return names;
  }

  test::TempFolder folder;
  testing::EditorSet editor;
  engine::RenderSystem render{editor.scene};
};

// The process of its own: PLACED_OPEN names the set open before,
// PLACED_SET the set to load over it, PLACED_OUT the file that gets
// "loaded" or the load's refusal.
TEST_F(PlacedSets, DISABLED_LoadedOverAnOpenSet) {
  const char* open = std::getenv("PLACED_OPEN");
  const char* set = std::getenv("PLACED_SET");
  const char* out = std::getenv("PLACED_OUT");
  ASSERT_TRUE(open && set && out);
  editor.workspace.load(open);
  render.init();
  draw_frames();
  const std::vector<std::uint8_t> before = shown();
  const std::vector<std::string> roots = root_names();
  ASSERT_FALSE(before.empty());
  std::string outcome = "loaded";
  try {
    editor.workspace.load(set);
  } catch (const std::exception& error) {
    outcome = error.what();
  }
  render.init();
  draw_frames();
  if (outcome != "loaded") {
    EXPECT_EQ(root_names(), roots);
    EXPECT_EQ(shown(), before);
  } else {
    EXPECT_NE(root_names(), roots);
  }
  std::ofstream(out) << outcome;
}

// An object of the document: its name, the components of the open set's
// spheres it lists (all four of each), and its children.
json object(const std::string& name, const std::vector<json>& components, const std::vector<json>& children = {}) {
  json element = {{"name", name}, {"Components", json::array()}};
  for (const json& listed : components) {
    for (const json& position : listed) element["Components"].push_back(position);
  }
  if (!children.empty()) element["Children"] = children;
  return element;
}

TEST_F(PlacedSets, ObjectsPlacedByTheirOwnTransformAreRefusedAndOthersLoadAndDraw) {
  const fs::path open = folder / "open";
  make_open_set(open);
  const json master = utils::read_json_file(open / "master.json");
  // The components of sphere i, its transform first; and the same without
  // the transform.
  const auto sphere = [&](int i) { return master["Objs"][i]["Components"]; };
  const auto untransformed = [&](int i) {
    json rest = sphere(i);
    rest.erase(rest.begin());
    return rest;
  };
  const json transform = sphere(0)[0];
  const auto refusal = [&](const std::string& name) {
    return "master.json: Object \"" + name +
           "\" cannot be placed: the transforms that place it lead back to its own (component " + transform.dump() +
           ")";
  };
  struct Case {
    const char* name;
    // The objects added to the open set's.
    std::vector<json> objects;
    // The load's refusal, or "loaded".
    std::string outcome;
  };
  const Case cases[] = {
      {"a child listing its parent's transform",
       {object("Parent", {sphere(0)}, {object("Child", {sphere(0)})})},
       refusal("Child")},
      {"a grandchild listing its grandparent's",
       {object("Top", {sphere(0)}, {object("Middle", {sphere(1)}, {object("Grandchild", {sphere(0)})})})},
       refusal("Grandchild")},
      {"a descendant three levels down listing its ancestor's",
       {object("Top", {sphere(0)},
               {object("A", {sphere(1)}, {object("B", {sphere(2)}, {object("Deep", {sphere(0)})})})})},
       refusal("Deep")},
      {"siblings sharing components",
       {object("Parent", {sphere(1)}, {object("One", {sphere(0)}), object("Other", {sphere(0)})})},
       "loaded"},
      {"cousins sharing components",
       {object("Top", {sphere(2)},
               {object("Left", {sphere(1)}, {object("One", {sphere(0)})}),
                object("Right", {sphere(3)}, {object("Other", {sphere(0)})})})},
       "loaded"},
      {"a grandchild listing its grandparent's transform under an object without one",
       {object("Top", {sphere(0)}, {object("Middle", {untransformed(1)}, {object("Grandchild", {sphere(0)})})})},
       "loaded"},
      {"a parent and its child sharing a transform that an object after them lists too",
       {object("Parent", {sphere(0)}, {object("Child", {sphere(0)})}), object("Later", {sphere(0)})},
       "loaded"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path set = folder / c.name;
    fs::copy(open, set, fs::copy_options::recursive);
    json crafted = master;
    for (const json& added : c.objects) crafted["Objs"].push_back(added);
    std::ofstream(set / "master.json") << crafted.dump();
    const fs::path out = folder / (std::string(c.name) + ".outcome");
    const int status = test::run_own_test(
        "PlacedSets.DISABLED_LoadedOverAnOpenSet",
        {"PLACED_OPEN=" + open.string(), "PLACED_SET=" + set.string(), "PLACED_OUT=" + out.string()});
    EXPECT_TRUE(test::passed(status)) << test::ending(status);
    std::ifstream read(out);
    const std::string outcome((std::istreambuf_iterator<char>(read)), std::istreambuf_iterator<char>());
    EXPECT_EQ(outcome, c.outcome);
  }
}

// A save refuses what its load would refuse. The object that lists a shared
// transform last is the one it places: with it gone from the scene, a
// parent and its child that share one would be placed by it.
TEST_F(PlacedSets, ASaveIsRefusedWhereItsLoadWouldBe) {
  const fs::path open = folder / "open";
  make_open_set(open);
  json master = utils::read_json_file(open / "master.json");
  const json shared = master["Objs"][0]["Components"];
  master["Objs"].push_back(object("Parent", {shared}, {object("Child", {shared})}));
  master["Objs"].push_back(object("Later", {shared}));
  std::ofstream(open / "master.json") << master.dump();
  editor.workspace.load(open.string());
  const auto later = std::find_if(editor.scene.roots.begin(), editor.scene.roots.end(),
                                  [](const auto& root) { return root->get_name() == "Later"; });
  ASSERT_NE(later, editor.scene.roots.end());
  editor.scene.remove_obj(*later);
  render.init();
  draw_frames();

  const fs::path copy = folder / "copy";
  try {
    editor.workspace.save(copy.string());
    ADD_FAILURE() << "saved";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()),
              "master.json: Object \"Child\" cannot be placed: the transforms that place it lead back to its own "
              "(component " +
                  shared[0].dump() + ")");
  }
  EXPECT_FALSE(fs::exists(copy / "master.json"));
}

}  // namespace
}  // namespace corvan::k5
