// Whole workspaces on a real device: a rich scene saved and loaded back object
// by object, the exact files of small cases, the component serializers that
// need the back end, corrupt or hostile workspaces that must leave the editor
// as it was, and saves that cannot be written.
#include "workspace/workspace_manager.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

#include "backend/scene/light.hpp"
#include "backend/scene/material.hpp"
#include "backend/scene/mesh_primitives.hpp"
#include "backend/scene/screen.hpp"
#include "engine/actions/action_component.hpp"
#include "engine/components/camera_component.hpp"
#include "engine/components/drawable_components.hpp"
#include "engine/components/light_component.hpp"
#include "engine/components/pipe_component.hpp"
#include "engine/components/screen_component.hpp"
#include "engine/components/skybox_component.hpp"
#include "engine/components/translation_component.hpp"
#include "engine/scene/scene.hpp"
#include "foundation/file_io.hpp"
#include "media_assets/assets_fakes.hpp"
#include "media_assets/media_assets.hpp"
#include "support/file_faults.hpp"
#include "support/log_capture.hpp"
#include "support/size_limits.hpp"
#include "support/special_files.hpp"
#include "support/temp_folder.hpp"
#include "workspace/action_task_store.hpp"
#include "workspace/backend_scope.hpp"
#include "workspace/component_serializers.hpp"
#include "workspace/material_store.hpp"
#include "workspace/mesh_store.hpp"
#include "workspace/sampler_store.hpp"
#include "workspace/task_serializers.hpp"
#include "workspace/texture_store.hpp"

namespace corvan::k5 {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;
using engine::IGameObject;
using ObjectPtr = std::shared_ptr<IGameObject>;

using test::read_text;

class Workspace : public ::testing::Test, public testing::BackendScope {
 protected:
  Workspace() {
    camera = named("Main Camera");
    auto camera_component = std::make_shared<engine::CameraComponent>(64, 64);
    camera->add_component(camera_component);
    screen = named("Window Screen");
    auto screen_component = std::make_shared<engine::ScreenComponent>(64.0f, 64.0f);
    screen->add_component(screen_component);
    pipe = named("Editor Pipe");
    pipe->add_component(std::make_shared<engine::PipeComponent>(camera_component, screen_component));
    for (const auto& object : {camera, screen, pipe}) scene.add_obj(object, nullptr);
    workspace.set_editor_objects({camera, screen, pipe});
  }

  ObjectPtr named(const std::string& name) {
    auto object = scene.create_obj();
    object->set_name(name);
    return object;
  }
  ObjectPtr add(const std::string& name, const ObjectPtr& parent = nullptr) {
    auto object = named(name);
    scene.add_obj(object, parent);
    return object;
  }
  // The roots by identity, in order.
  std::vector<const IGameObject*> roots() const {
    std::vector<const IGameObject*> list;
    for (const auto& root : scene.roots) list.push_back(root.get());
    return list;
  }
  // What a save leaves: the other roots in their order, then the editor's objects.
  std::vector<const IGameObject*> after_save(std::vector<const IGameObject*> list) const {
    for (const auto& editor : {camera, screen, pipe}) {
      list.erase(std::remove(list.begin(), list.end(), editor.get()), list.end());
      list.push_back(editor.get());
    }
    return list;
  }
  static std::vector<std::string> names_of(const engine::Scene& scene) {
    std::vector<std::string> names;
    for (const auto& root : scene.roots) names.push_back(root->get_name());
    return names;
  }
  std::vector<std::string> root_names() const { return names_of(scene); }
  std::shared_ptr<backend::Texture> texture_2d(const std::string& name, std::uint8_t seed) {
    utils::Image<> image({4, 4}, utils::pix::RGBA8);
    for (std::size_t i = 0; i < image.data.size(); ++i) image.data[i] = static_cast<std::uint8_t>(i + seed);
    backend::TextureDesc desc;
    desc.meta = image.meta;
    auto texture = immediate()->create_texture(name, desc, false);
    immediate()->update_texture(texture, image);
    return texture;
  }
  std::shared_ptr<backend::Texture> cube_map(const std::string& name) {
    std::vector<utils::Image<>> faces;
    for (int face = 0; face < 6; ++face) {
      utils::Image<> image({2, 2}, utils::pix::RGBA8);
      std::fill(image.data.begin(), image.data.end(), static_cast<std::uint8_t>(face * 30));
      faces.push_back(image);
    }
    backend::TextureDesc desc;
    desc.meta = faces[0].meta;
    desc.target = backend::texture::target_type::cube_map;
    auto texture = immediate()->create_texture(name, desc, false);
    immediate()->update_cube_texture(texture, faces);
    return texture;
  }

  std::shared_ptr<engine::scene_::IObjObserver> observer = std::make_shared<engine::scene_::IObjObserver>();
  engine::Scene scene{observer};
  WorkspaceManager workspace{[this]() -> engine::Scene& { return scene; }, &manager(), &device(), nullptr};
  ObjectPtr camera, screen, pipe;
  test::TempFolder folder;
};

// ---------------------------------------------------------------- a rich scene, object by object

void expect_same_transform(const IGameObject& saved, const IGameObject& loaded) {
  const auto a = saved.get_component<engine::TranslationComponent>();
  const auto b = loaded.get_component<engine::TranslationComponent>();
  ASSERT_EQ(a == nullptr, b == nullptr);
  if (!a) return;
  EXPECT_EQ(a->translate, b->translate);
  EXPECT_EQ(a->rotate, b->rotate);
  EXPECT_EQ(a->scale, b->scale);
}

std::vector<std::string> component_kinds(const IGameObject& object) {
  std::vector<std::string> kinds;
  for (const auto& [type, component] : *object.get_components()) kinds.push_back(type.name());
  return kinds;
}

void expect_same_object(const IGameObject& saved, const IGameObject& loaded) {
  SCOPED_TRACE(saved.get_name());
  EXPECT_EQ(saved.get_name(), loaded.get_name());
  EXPECT_EQ(component_kinds(saved), component_kinds(loaded));
  expect_same_transform(saved, loaded);
  if (const auto light = saved.get_component<engine::LightComponent>()) {
    const backend::Light& a = light->get_record();
    const backend::Light& b = loaded.get_component<engine::LightComponent>()->get_record();
    EXPECT_EQ(a.Type, b.Type);
    EXPECT_EQ(a.Color, b.Color);
    EXPECT_EQ(a.Direction, b.Direction);
    EXPECT_EQ(a.Intensity, b.Intensity);
    EXPECT_EQ(a.Cutoff, b.Cutoff);
    EXPECT_EQ(a.OuterCutoff, b.OuterCutoff);
    EXPECT_EQ(a.ConstantFactor, b.ConstantFactor);
    EXPECT_EQ(a.LinearFactor, b.LinearFactor);
    EXPECT_EQ(a.QuadraticFactor, b.QuadraticFactor);
    EXPECT_EQ(a.LightON, b.LightON);
    EXPECT_EQ(a.ShadowEnabled, b.ShadowEnabled);
  }
  if (const auto a = saved.get_component<engine::CameraComponent>()) {
    const auto b = loaded.get_component<engine::CameraComponent>();
    EXPECT_EQ(a->get_dimension(), b->get_dimension());
    EXPECT_EQ(a->get_fovy(), b->get_fovy());
    EXPECT_EQ(a->get_near_plane(), b->get_near_plane());
    EXPECT_EQ(a->get_far_plane(), b->get_far_plane());
    EXPECT_EQ(a->get_front_vector(), b->get_front_vector());
    EXPECT_EQ(a->get_up_vector(), b->get_up_vector());
    EXPECT_EQ(a->get_bg_color(), b->get_bg_color());
    EXPECT_EQ(a->is_capture_enabled(), b->is_capture_enabled());
  }
  if (const auto a = saved.get_component<engine::ScreenComponent>()) {
    const auto b = loaded.get_component<engine::ScreenComponent>();
    EXPECT_EQ(a->get_dimension(), b->get_dimension());
    EXPECT_EQ(a->get_type(), b->get_type());
    EXPECT_EQ(a->get_record().visibility(), b->get_record().visibility());
    EXPECT_EQ(a->get_record().output_texture() == nullptr, b->get_record().output_texture() == nullptr);
  }
  if (const auto a = saved.get_component<engine::MeshComponent>()) {
    const auto b = loaded.get_component<engine::MeshComponent>();
    ASSERT_EQ(a->meshes->size(), b->meshes->size());
    for (std::size_t i = 0; i < a->meshes->size(); ++i) {
      EXPECT_EQ((*a->meshes)[i]->mesh->name, (*b->meshes)[i]->mesh->name);
    }
  }
  if (const auto a = saved.get_component<engine::MaterialComponent>()) {
    const auto b = loaded.get_component<engine::MaterialComponent>();
    ASSERT_EQ(a->materials().size(), b->materials().size());
    for (std::size_t i = 0; i < a->materials().size(); ++i) {
      const backend::Material& x = *a->materials()[i];
      const backend::Material& y = *b->materials()[i];
      EXPECT_EQ(x.name(), y.name());
      EXPECT_EQ(x.type(), y.type());
      EXPECT_EQ(x.diffuse(), y.diffuse());
      EXPECT_EQ(x.shineness(), y.shineness());
      EXPECT_EQ(x.transparency(), y.transparency());
      EXPECT_EQ(x.diffuse_texture().has_value(), y.diffuse_texture().has_value());
      if (x.diffuse_texture()) {
        EXPECT_EQ(x.sampler_for(*x.diffuse_texture())->description().mag_filter,
                  y.sampler_for(*y.diffuse_texture())->description().mag_filter);
      }
    }
  }
  if (const auto a = saved.get_component<engine::SkyboxComponent>()) {
    const auto b = loaded.get_component<engine::SkyboxComponent>();
    EXPECT_EQ(b->get_handle()->target, backend::texture::target_type::cube_map);
    EXPECT_EQ(a->get_handle()->name, b->get_handle()->name);
  }
  if (const auto a = saved.get_component<engine::ActionComponent>()) {
    const auto b = loaded.get_component<engine::ActionComponent>();
    EXPECT_EQ(a->get_name(), b->get_name());
    EXPECT_EQ(a->get_duration(), b->get_duration());
    EXPECT_EQ(a->get_play_speed(), b->get_play_speed());
    const auto x = a->get_entries();
    const auto y = b->get_entries();
    ASSERT_EQ(x.size(), y.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
      EXPECT_EQ(x[i].start, y[i].start);
      EXPECT_EQ(x[i].duration, y[i].duration);
      EXPECT_EQ(x[i].task->get_name(), y[i].task->get_name());
      EXPECT_EQ(typeid(*x[i].task), typeid(*y[i].task));
    }
  }
  if (const auto a = saved.get_component<engine::ActionSeqComponent>()) {
    const auto b = loaded.get_component<engine::ActionSeqComponent>();
    EXPECT_EQ(a->get_name(), b->get_name());
    EXPECT_EQ(a->get_duration(), b->get_duration());
    EXPECT_EQ(a->get_entries().size(), b->get_entries().size());
  }
  const auto saved_children = const_cast<IGameObject&>(saved).get_children();
  const auto loaded_children = const_cast<IGameObject&>(loaded).get_children();
  ASSERT_EQ(saved_children.size(), loaded_children.size());
  for (std::size_t i = 0; i < saved_children.size(); ++i) expect_same_object(*saved_children[i], *loaded_children[i]);
}

class RichWorkspace : public Workspace {
 protected:
  // What the editor holds of the open workspace, which a refused load
  // leaves as it was.
  struct Held {
    std::vector<const IGameObject*> roots;
    std::vector<std::shared_ptr<backend::Texture>> textures;
    std::vector<std::shared_ptr<backend::MeshWrapper>> meshes;
    std::vector<backend::Material*> materials;
    std::vector<std::shared_ptr<backend::Sampler>> samplers;
    std::size_t materials_made = 0;
  };
  Held held() {
    return {roots(),
            workspace.texture_store().items(),
            workspace.mesh_store().items(),
            workspace.material_store().items(),
            workspace.sampler_store().items(),
            manager().materials().size()};
  }
  void expect_held(const Held& before) {
    const Held now = held();
    EXPECT_EQ(now.roots, before.roots);
    EXPECT_EQ(now.textures, before.textures);
    EXPECT_EQ(now.meshes, before.meshes);
    EXPECT_EQ(now.materials, before.materials);
    EXPECT_EQ(now.samplers, before.samplers);
    EXPECT_EQ(now.materials_made, before.materials_made);
  }
  // The rich scene saved into `good` and opened from there, and a copy of
  // the folder in `bad`, for a test to spoil.
  void open_with_a_copy(const fs::path& good, const fs::path& bad) {
    build();
    workspace.save(good.string());
    workspace.load(good.string());
    fs::copy(good, bad, fs::copy_options::recursive);
  }
  static void stop_storing_images(WorkspaceManager& manager, const std::string& texture) {
    TextureStore& textures = manager.texture_store();
    for (std::uint32_t i = 0; i < textures.size(); ++i) {
      if (textures.get(i)->name == texture) textures.set_store_image(i, false);
    }
  }
  void build() {
    auto set = add("Set");
    auto transform = set->add_component<engine::TranslationComponent>();
    transform->translate = {1.0f, 2.0f, 3.0f};
    transform->rotate = {0.1f, 0.2f, 0.3f};
    transform->scale = {2.0f, 2.0f, 2.0f};

    auto box = add("Box", set);
    box->add_component<engine::TranslationComponent>();
    auto mesh = box->add_component<engine::MeshComponent>();
    auto cube = backend::create_cube(*immediate(), {1, 1, 1}, {1, 1, 1});
    cube->mesh->name = "Cube";
    mesh->meshes->push_back(cube);
    auto material_component = box->add_component<engine::MaterialComponent>();
    backend::Material* material = backend::create_default_material(manager(), "Bricks");
    auto bricks = texture_2d("bricks", 9);
    material->set_diffuse_texture(bricks);
    backend::SamplerDesc point;
    point.mag_filter = 0;
    material->set_sampler_for(bricks, immediate()->create_sampler(point));
    material->set_transparency(true);
    material_component->materials().push_back(material);
    box->add_component<engine::GraphicsComponent>();
    // A second object sharing the box's mesh component.
    add("Twin", set)->add_component(mesh);

    auto lamp = add("Lamp", set);
    auto light = lamp->add_component<engine::LightComponent>();
    light->set_type(2);
    light->set_color({1.0f, 0.5f, 0.25f});
    light->set_direction({0.0f, -1.0f, 0.0f});
    light->set_cutoff(12.5f);
    light->set_shadow_enabled(false);

    add("Sky")->add_component(std::make_shared<engine::SkyboxComponent>(cube_map("sky")));

    auto view = add("View");
    auto camera_component = std::make_shared<engine::CameraComponent>(320, 200);
    camera_component->set_fovy(60.0f);
    camera_component->set_near_plane(0.5f);
    camera_component->set_bg_color({0.1f, 0.2f, 0.3f, 1.0f});
    camera_component->set_capture_enabled(true);
    view->add_component(camera_component);

    auto wall = add("Wall");
    auto screen_component = std::make_shared<engine::ScreenComponent>(128.0f, 96.0f);
    screen_component->get_record().set_output_texture(texture_2d("wall", 3), {});
    screen_component->get_record().set_visibility(true);
    wall->add_component(screen_component);

    auto show = add("Show");
    auto spin = show->add_component<engine::ActionComponent>();
    spin->set_name("Spin");
    spin->set_duration(3000.0);
    auto animation = std::make_shared<engine::AnimationTask>();
    animation->set_name("Rise");
    animation->t_y.keys.push_back({{0, 0}, {0.3f, 0.5f}, {0.6f, 1}, {1, 1}});
    auto turn = std::make_shared<TranslationTask>();
    turn->set_name("Turn");
    turn->component = transform;
    spin->add_task(animation, 0.0, 1000.0);
    spin->add_task(turn, 500.0, 2000.0);
    auto sequence = show->add_component<engine::ActionSeqComponent>();
    sequence->set_name("Run");
    sequence->add_action(spin, 100.0, 3000.0);
    show->add_component<engine::ActionSeqComponent>();  // without entries
  }
};

TEST_F(RichWorkspace, SavesAndLoadsEveryKindOfComponent) {
  build();
  const auto saved_roots = scene.roots;
  const std::string where = (folder / "rich").string();
  workspace.save(where);
  // The editor objects are back, at the end of the root list.
  EXPECT_EQ(roots(), after_save(roots()));
  std::vector<const IGameObject*> before;
  for (const auto& root : saved_roots) before.push_back(root.get());
  EXPECT_EQ(roots(), after_save(before));

  workspace.load(where);
  EXPECT_EQ(scene.roots[0], camera);
  EXPECT_EQ(scene.roots[1], screen);
  EXPECT_EQ(scene.roots[2], pipe);
  ASSERT_EQ(scene.roots.size(), saved_roots.size());
  for (std::size_t i = 3; i < saved_roots.size(); ++i) {
    EXPECT_NE(scene.roots[i], saved_roots[i]);
    expect_same_object(*saved_roots[i], *scene.roots[i]);
  }
  // The shared mesh component is shared again.
  const auto set = scene.roots[3];
  EXPECT_EQ(set->get_children()[0]->get_component<engine::MeshComponent>(),
            set->get_children()[1]->get_component<engine::MeshComponent>());
  // The translation task turns the loaded transform; the animation drives its own object.
  const auto show = scene.roots.back();
  const auto entries = show->get_component<engine::ActionComponent>()->get_entries();
  const auto turn = std::dynamic_pointer_cast<TranslationTask>(entries[1].task);
  ASSERT_NE(turn, nullptr);
  EXPECT_EQ(turn->component, set->get_component<engine::TranslationComponent>());
  EXPECT_EQ(entries[0].task->get_target(), show->get_components());
  // Stores between operations: the assets of the workspace; the scratch stores empty.
  EXPECT_EQ(workspace.mesh_store().size(), 1u);
  EXPECT_EQ(workspace.material_store().size(), 1u);
  EXPECT_EQ(workspace.texture_store().size(), 3u);
  EXPECT_EQ(workspace.sampler_store().size(), 1u);
  EXPECT_EQ(workspace.component_store().size(), 0u);
  EXPECT_EQ(workspace.action_task_store().size(), 0u);

  // What was loaded saves to the same files.
  const std::string again = (folder / "again").string();
  workspace.save(again);
  for (const char* file : {"master.json", "components.json", "action_tasks.json", "samplers.json"}) {
    EXPECT_EQ(read_text(fs::path(again) / file), read_text(fs::path(where) / file)) << file;
  }
}

TEST_F(RichWorkspace, SavingTwiceWritesTheSameFiles) {
  build();
  const fs::path first = folder / "first";
  const fs::path second = folder / "second";
  workspace.save(first.string());
  workspace.save(second.string());
  for (const char* file : {"master.json", "components.json", "action_tasks.json", "mesh_points.json", "materials.json",
                           "textures.json", "samplers.json"}) {
    EXPECT_EQ(read_text(first / file), read_text(second / file)) << file;
  }
}

// ---------------------------------------------------------------- exact files of small cases

TEST_F(Workspace, AScenOfOnlyTheEditorObjectsWritesNull) {
  const fs::path where = folder / "new" / "deeper";
  workspace.save(where.string());
  EXPECT_TRUE(fs::is_directory(where / "Textures"));
  EXPECT_EQ(read_text(where / "master.json"), "null\n");
  EXPECT_EQ(read_text(where / "components.json"), "null\n");
  EXPECT_EQ(read_text(where / "action_tasks.json"), "null\n");
  EXPECT_EQ(read_text(where / "mesh_points.json"), "null\n");
  EXPECT_EQ(read_text(where / "textures.json"), "{\n    \"Version\": \"0.0.1\"\n}\n");
  EXPECT_EQ(root_names(), (std::vector<std::string>{"Main Camera", "Window Screen", "Editor Pipe"}));
}

TEST_F(Workspace, OneObjectInTheFileFormat) {
  auto cube = add("Cube");
  cube->add_component<engine::TranslationComponent>()->translate.x = 0.5f;
  auto logs = std::make_shared<test::CapturingSink>();
  spdlog::default_logger()->sinks().push_back(logs);
  spdlog::default_logger()->set_level(spdlog::level::debug);
  workspace.save(folder.path().string());
  spdlog::default_logger()->sinks().pop_back();
  EXPECT_EQ(logs->count("Workpace Saved"), 1u);
  EXPECT_EQ(read_text(folder / "master.json"), R"({
    "Objs": [
        {
            "Components": [
                0
            ],
            "name": "Cube"
        }
    ]
}
)");
  EXPECT_EQ(read_text(folder / "components.json"), R"({
    "Components": [
        {
            "data": {
                "rotate": {
                    "X": 0.0,
                    "Y": 0.0,
                    "Z": 0.0
                },
                "scale": {
                    "X": 1.0,
                    "Y": 1.0,
                    "Z": 1.0
                },
                "translate": {
                    "X": 0.5,
                    "Y": 0.0,
                    "Z": 0.0
                }
            },
            "key": "Translation"
        }
    ]
}
)");
}

TEST_F(Workspace, CameraScreenAndLightRecords) {
  auto& serializers = workspace.component_store().serializers;
  auto& cameras = *serializers.at(typeid(engine::CameraComponent));
  auto new_camera = std::make_shared<engine::CameraComponent>(32, 16);
  new_camera->set_capture_enabled(false);
  const json camera_data = cameras.save(new_camera);
  EXPECT_EQ(camera_data.dump(),
            R"({"bg_color":{"w":0.0,"x":0.0,"y":0.0,"z":0.0},"capture_enabled":false,"dimension":{"x":32,"y":16},)"
            R"("far_plane":200.0,"fovy":45.0,"front_vector":{"x":0.0,"y":0.0,"z":1.0},)"
            R"("near_plane":0.10000000149011612,"up_vector":{"x":0.0,"y":1.0,"z":0.0}})");
  json odd = camera_data;
  odd["dimension"]["x"] = 1920.7;
  EXPECT_EQ(std::static_pointer_cast<engine::CameraComponent>(cameras.load(odd).second)->get_dimension().first, 1920u);
  odd["up_vector"] = 1;
  EXPECT_THROW(cameras.load(odd), json::type_error);
  odd = camera_data;
  odd["dimension"]["y"] = -1;  // no camera of four billion rows
  EXPECT_ANY_THROW(cameras.load(odd));

  auto& screens = *serializers.at(typeid(engine::ScreenComponent));
  auto screen_component = std::make_shared<engine::ScreenComponent>(10.0f, 20.0f);
  screen_component->set_type(5);
  const json screen_data = screens.save(screen_component);
  EXPECT_EQ(screen_data.dump(), R"({"height":20.0,"type":1,"visibility":false,"width":10.0})");
  json negative = screen_data;
  negative["type"] = -3;
  EXPECT_EQ(std::static_pointer_cast<engine::ScreenComponent>(screens.load(negative).second)->get_type(), 1);

  auto& lights = *serializers.at(typeid(engine::LightComponent));
  json light_data = lights.save(std::make_shared<engine::LightComponent>());
  light_data["Type"] = 2.9;
  light_data["Intensity"] = true;
  const auto light = std::static_pointer_cast<engine::LightComponent>(lights.load(light_data).second);
  EXPECT_EQ(light->get_type(), 2);
  EXPECT_EQ(light->get_intensity(), 1.0f);
  light_data["Type"] = true;
  EXPECT_THROW(lights.load(light_data), json::type_error);
}

TEST_F(Workspace, EmptyMeshAndMaterialListsRoundTrip) {
  auto object = add("Bare");
  object->add_component<engine::MeshComponent>();
  object->add_component<engine::MaterialComponent>();
  auto sky = add("No Sky");
  workspace.save(folder.path().string());
  const json components = json::parse(read_text(folder / "components.json"));
  EXPECT_TRUE(components["Components"][0]["data"].is_null());
  EXPECT_TRUE(components["Components"][1]["data"].is_null());
  workspace.load(folder.path().string());
  ASSERT_EQ(scene.roots.size(), 5u);
  EXPECT_TRUE(scene.roots[3]->get_component<engine::MeshComponent>()->meshes->empty());
  EXPECT_TRUE(scene.roots[3]->get_component<engine::MaterialComponent>()->materials().empty());
}

TEST_F(Workspace, MaterialOperations) {
  auto sink = test::install_capturing_app_logger();
  workspace.add_material("Gold");
  workspace.add_material("Gold");
  ASSERT_EQ(workspace.material_store().size(), 2u);
  EXPECT_EQ(sink->count("Gold added to Material"), 2u);
  backend::Material* first = workspace.material_store().get(0);
  backend::Material* second = workspace.material_store().get(1);
  auto texture = texture_2d("t", 0);
  first->set_ambient_texture(texture);
  const auto sampler = workspace.create_material_sampler(first, texture);
  ASSERT_NE(sampler, nullptr);
  EXPECT_EQ(first->sampler_for(texture), sampler);
  EXPECT_EQ(sampler->description().max_lod, 0.25f);
  // A texture the material does not use: a sampler is made, but no parameter changes.
  const auto textures_of = [](const backend::Material& material) {
    return std::vector{material.ambient_texture(), material.diffuse_texture(), material.specular_texture()};
  };
  const auto second_textures = textures_of(*second);
  EXPECT_NE(workspace.create_material_sampler(second, texture), nullptr);
  EXPECT_EQ(second->sampler_for(texture), nullptr);
  EXPECT_EQ(textures_of(*second), second_textures);
  EXPECT_EQ(first->sampler_for(texture), sampler);
  workspace.clear_material_texture(first, "ambient");
  EXPECT_TRUE(first->ambient_texture().has_value());
  workspace.clear_material_texture(first, "Ambient");
  EXPECT_FALSE(first->ambient_texture().has_value());
  workspace.remove_material(second);
  ASSERT_EQ(workspace.material_store().size(), 1u);
  EXPECT_EQ(workspace.material_store().get(0), first);
  EXPECT_EQ(workspace.material_store().find_index(first), 0u);
  EXPECT_FALSE(workspace.material_store().find_index(second));
  workspace.remove_material(second);
  EXPECT_EQ(sink->count("Material Gold not present in Assets. Not deleting."), 1u);
  backend::SamplerDesc desc;
  desc.address_mode_u = 2;
  workspace.update_sampler(sampler, desc);
  EXPECT_EQ(sampler->description().address_mode_u, 2u);
}

// ---------------------------------------------------------------- corrupt and hostile workspaces

struct Corruption {
  const char* name;
  const char* file;     // written into the workspace; empty: the case needs no file
  const char* content;  // empty with a file name: the file is removed
};

void PrintTo(const Corruption& corruption, std::ostream* out) { *out << corruption.name; }

class CorruptWorkspaces : public RichWorkspace, public ::testing::WithParamInterface<Corruption> {};

TEST_P(CorruptWorkspaces, LeaveTheSceneAndStoresAsTheyWere) {
  const fs::path good = folder / "good";
  const fs::path bad = folder / "bad";
  open_with_a_copy(good, bad);
  const Corruption& corruption = GetParam();
  fs::path target = bad;
  if (std::string(corruption.name) == "missing_folder") target = folder / "none";
  if (std::string(corruption.name) == "a_file") target = bad / "master.json";
  if (*corruption.file) {
    if (*corruption.content) {
      std::string content = corruption.content;
      // "{camera}" names the position of a camera component.
      if (const auto at = content.find("{camera}"); at != std::string::npos) {
        const json components = json::parse(read_text(bad / "components.json"));
        std::size_t index = 0;
        while (components["Components"][index]["key"] != "Camera") ++index;
        content.replace(at, 8, std::to_string(index));
      }
      std::ofstream(bad / corruption.file, std::ios_base::binary | std::ios_base::trunc) << content;
    } else {
      fs::remove(bad / corruption.file);
    }
  }
  const Held before = held();
  const auto transform = scene.roots[3]->get_component<engine::TranslationComponent>()->translate;

  EXPECT_ANY_THROW(workspace.load(target.string()));
  expect_held(before);
  EXPECT_EQ(scene.roots[3]->get_component<engine::TranslationComponent>()->translate, transform);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CorruptWorkspaces,
    ::testing::Values(
        Corruption{"missing_folder", "", ""}, Corruption{"a_file", "", ""},
        Corruption{"master_not_json", "master.json", "{\"Objs\": ["},
        Corruption{"samplers_empty_file", "samplers.json", " "},
        Corruption{"missing_texture_image", "Textures/bricks_0.png", ""},
        Corruption{"wrong_types", "components.json", R"({"Components": [{"key": "Light", "data": {"Type": true}}]})"},
        Corruption{"traversal_image", "textures.json",
                   R"({"Textures": [{"name": "x", "GenerateMipMap": false, "TargetType": "texture_2D",
                       "Images": ["../../../../etc/hostname"]}]})"},
        Corruption{"huge_table", "action_tasks.json",
                   R"({"Tasks": [{"key": "Animation", "name": "a", "Refs": [], "data": {
                       "t_x": null, "t_x_lut": 1e15, "t_y": null, "t_y_lut": 1, "t_z": null, "t_z_lut": 1,
                       "r_x": null, "r_x_lut": 1, "r_y": null, "r_y_lut": 1, "r_z": null, "r_z_lut": 1,
                       "s_x": null, "s_x_lut": 1, "s_y": null, "s_y_lut": 1, "s_z": null, "s_z_lut": 1}}]})"},
        Corruption{
            "translation_at_a_camera", "action_tasks.json",
            R"({"Tasks": [{"key": "Translation", "name": "t", "Refs": [], "data": {"Translation": {camera}}}]})"},
        Corruption{"scene_entry_not_number", "master.json", R"({"Objs": [{"name": "A", "Components": ["1"]}]})"},
        Corruption{"scene_without_objs", "master.json", R"({"Objects": []})"},
        Corruption{"material_past_textures", "materials.json",
                   R"({"materials": [{"Name": "m", "Type": "default", "Ambient": {"R": 0, "G": 0, "B": 0, "A": 1},
                       "Diffuse": {"R": 0, "G": 0, "B": 0, "A": 1}, "Specular": {"R": 0, "G": 0, "B": 0, "A": 1},
                       "Shineness": 1, "AlphaDiscard": "OFF", "Transparency": "OFF", "Diffuse_tex": 99}]})"},
        Corruption{"mesh_index_past_vertices", "mesh_points.json",
                   R"({"Meshes": [{"name": "m", "DynamicMesh": "OFF",
                       "Points": {"Vertices": [[0, 0, 0]], "Indices": [[0, 1, 2]]}}]})"}),
    [](const auto& info) { return std::string(info.param.name); });

// Animation tables received from elsewhere that pass the load's budget
// (tasks of nine tables of 1 MiB): the load is refused at the table that
// passes it, before the table takes its memory, naming the file, the curve
// and the task, and the editor keeps its scene, its stores and its tasks.
TEST_F(RichWorkspace, AnimationTablesPastTheBudgetAreRefusedLeavingTheSceneAndStoresAsTheyWere) {
  const fs::path good = folder / "good";
  const fs::path bad = folder / "bad";
  open_with_a_copy(good, bad);
  json data;
  for (const char* key : {"t_x", "t_y", "t_z", "r_x", "r_y", "r_z", "s_x", "s_y", "s_z"}) {
    data[key] = {{{"x", 0}, {"y", 0}}, {{"x", 0.25}, {"y", 0}}, {{"x", 0.75}, {"y", 1}}, {{"x", 1}, {"y", 1}}};
    data[std::string(key) + "_lut"] = (1 << 17) - 1;
  }
  json tasks = {{"Tasks", json::array()}};
  for (int i = 0; i < 4; ++i) {
    tasks["Tasks"].push_back(
        {{"key", "Animation"}, {"name", "Big " + std::to_string(i)}, {"Refs", json::array()}, {"data", data}});
  }
  std::ofstream(bad / "action_tasks.json", std::ios_base::binary | std::ios_base::trunc) << tasks.dump();

  // The least budget that loads the good set, with room for one task's
  // tables (9 MiB) and not for two.
  const std::uint64_t low = test::least_load_memory([&] { workspace.load(good.string()); });
  const Held before = held();
  const auto entries = scene.roots.back()->get_component<engine::ActionComponent>()->get_entries();
  ASSERT_EQ(entries.size(), 2u);

  const std::uint64_t budget = low + (27 << 19);
  const test::LoadMemoryLimit limit(budget);
  try {
    workspace.load(bad.string());
    ADD_FAILURE() << "loaded";
  } catch (const std::exception& error) {
    const std::string said = error.what();
    EXPECT_EQ(said.rfind("action_tasks.json: Cannot make the animation table of \"", 0), 0u) << said;
    EXPECT_NE(said.find("\" of task 1 \"Big 1\": the set needs more memory than a set may take (" +
                        std::to_string(budget) + " bytes)"),
              std::string::npos)
        << said;
  }
  expect_held(before);
  const auto entries_after = scene.roots.back()->get_component<engine::ActionComponent>()->get_entries();
  ASSERT_EQ(entries_after.size(), entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(entries_after[i].task, entries[i].task);
}

// A task in the editor whose table (8 MiB) its load would refuse under the
// budget: the save is refused before it makes anything, naming the tables;
// with room for it, the set is saved and loads within the same budget.
TEST_F(Workspace, ASaveRefusesAnimationTablesItsLoadWouldRefuse) {
  auto action = add("Show")->add_component<engine::ActionComponent>();
  action->set_name("Spin");
  auto rise = std::make_shared<engine::AnimationTask>();
  rise->set_name("Rise");
  rise->t_y.keys.push_back({{0, 0}, {0.3f, 0.5f}, {0.6f, 1}, {1, 1}});
  rise->t_y.lut_resolution = engine::AnimationCurve::kMaxTableSamples - 1;
  action->add_task(rise, 0.0, 1000.0);
  const fs::path set = folder / "set";
  {
    const std::uint64_t budget = 4 << 20;
    const test::LoadMemoryLimit limit(budget);
    try {
      workspace.save(set.string());
      ADD_FAILURE() << "saved";
    } catch (const std::exception& error) {
      const std::string said = error.what();
      EXPECT_EQ(said.rfind("Cannot save the animation tables of " + (set / "action_tasks.json").string() +
                               ": reading it back would take ",
                           0),
                0u)
          << said;
      EXPECT_NE(said.find("more than the " + std::to_string(budget) + " bytes a set may take"), std::string::npos)
          << said;
    }
    EXPECT_FALSE(fs::exists(set));
  }
  const test::LoadMemoryLimit limit(16 << 20);
  workspace.save(set.string());
  workspace.load(set.string());
  const auto loaded = scene.roots.back()->get_component<engine::ActionComponent>();
  ASSERT_EQ(loaded->get_entries().size(), 1u);
  const auto task = std::dynamic_pointer_cast<engine::AnimationTask>(loaded->get_entries()[0].task);
  ASSERT_TRUE(task);
  EXPECT_EQ(task->t_y.lut.size(), engine::AnimationCurve::kMaxTableSamples);
}

TEST_F(RichWorkspace, ASkyBoxOfAFlatTextureIsRefused) {
  build();
  workspace.save(folder.path().string());
  workspace.load(folder.path().string());
  json components = json::parse(read_text(folder / "components.json"));
  const json textures = json::parse(read_text(folder / "textures.json"));
  std::size_t wall = 0;
  while (textures["Textures"][wall]["name"] != "wall") ++wall;
  for (auto& element : components["Components"]) {
    if (element["key"] == "SkyBox") element["data"]["SkyBox"] = wall;
  }
  folder.write("components.json", components.dump());
  const auto before = roots();
  try {
    workspace.load(folder.path().string());
    FAIL();
  } catch (const std::exception& error) {
    EXPECT_NE(std::string(error.what()).find("components.json: Sky box texture wall is not a cube map"),
              std::string::npos)
        << error.what();
  }
  EXPECT_EQ(roots(), before);
}

TEST_F(RichWorkspace, OddButReadableFilesLoad) {
  build();
  workspace.save(folder.path().string());
  // A broken "videos.json" is not used; keys a reader does not know are ignored.
  folder.write("videos.json", "{{{");
  json master = json::parse(read_text(folder / "master.json"));
  master["Comment"] = "unknown keys are ignored";
  master["Objs"][0]["Extra"] = 1;
  folder.write("master.json", master.dump());
  fs::remove(folder / "action_tasks.json");
  workspace.load(folder.path().string());
  EXPECT_EQ(scene.roots[3]->get_name(), "Set");
  EXPECT_TRUE(scene.roots.back()->get_component<engine::ActionComponent>()->get_entries().empty());
}

TEST_F(RichWorkspace, AFailedSaveIsReportedAndKeepsTheEditorObjectsAndOldFiles) {
  build();
  workspace.save(folder.path().string());
  const std::string master_before = read_text(folder / "master.json");
  add("Extra");
  const auto before = roots();
  // The new master file's temporary cannot be written completely (a full
  // disk); the half of it that is there goes again.
  utils::set_file_fault([failed = false](const fs::path& step) mutable {
    if (failed || step.filename().string().rfind(".master.json.saving", 0) != 0) return false;
    return failed = true;
  });
  EXPECT_ANY_THROW(workspace.save(folder.path().string()));
  utils::set_file_fault({});
  EXPECT_EQ(roots(), after_save(before));
  EXPECT_EQ(read_text(folder / "master.json"), master_before);
  for (const auto& entry : fs::directory_iterator(folder.path())) {
    const std::string name = entry.path().filename().string();
    EXPECT_EQ(name.find(".saving"), std::string::npos) << name;
  }
  // A folder that cannot be made.
  folder.write("plain_file", "x");
  EXPECT_ANY_THROW(workspace.save((folder / "plain_file" / "inside").string()));
  EXPECT_EQ(roots(), after_save(before));
}

TEST_F(RichWorkspace, ASaveWritesThroughNoNamePlantedInTheFolder) {
  build();
  workspace.save(folder.path().string());
  // Files outside the workspace, reachable from names planted in it: at the
  // names the temporaries of older saves had, and at a target itself.
  test::TempFolder outside;
  const fs::path linked = outside.write("linked.txt", "linked");
  const fs::path hard = outside.write("hard.txt", "hard");
  fs::create_symlink(linked, folder / ".master.json.saving");
  fs::create_hard_link(hard, folder / "Textures" / ".bricks_0.png.saving");
  fs::remove(folder / "samplers.json");
  fs::create_symlink(linked, folder / "samplers.json");

  workspace.save(folder.path().string());
  EXPECT_EQ(read_text(linked), "linked");
  EXPECT_EQ(read_text(hard), "hard");
  EXPECT_EQ(fs::hard_link_count(hard), 2u) << "the planted hard link is still there";
  EXPECT_EQ(fs::read_symlink(folder / ".master.json.saving"), linked);
  for (const char* saved : {"master.json", "samplers.json", "Textures/bricks_0.png"}) {
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder / saved))) << saved;
  }
  EXPECT_NO_THROW(workspace.load(folder.path().string()));
}

// ---------------------------------------------------------------- a save as one set

// The rich scene with media assets: what it saves, changed, saved again into
// the same folder with a file step failing at every point in turn.
class WholeSetSave : public RichWorkspace {
 protected:
  WholeSetSave() {
    for (MediaAssets* assets : {&media, &other_media}) {
      assets->source_creator_list.push_back(
          std::make_unique<SourceMaker>("Fake Source", "FakeSrc", std::vector<std::string>{"Desk", "Slides"}));
    }
    with_media.set_editor_objects({camera, screen, pipe});
  }
  void add_played(const std::string& title, const std::string& name) {
    auto made = static_cast<SourceMaker&>(*media.source_creator_list.front()).made(title);
    media.add_source("Fake Source", made);
    ASSERT_TRUE(media.add_player(name, media.make_player(made.source), made.source));
  }
  // Copies the old set into a new folder of its own.
  fs::path copy_of(const fs::path& set, const std::string& name) {
    const fs::path copy = folder / name;
    fs::copy(set, copy, fs::copy_options::recursive);
    return copy;
  }

  // The names of the objects the second editor's scene holds.
  std::vector<std::string> reader_names() const { return names_of(other_scene); }

  using SourceMaker = assets_test::FakeCreator<media::IMediaSource>;
  MediaAssets media;
  WorkspaceManager with_media{[this]() -> engine::Scene& { return scene; }, &manager(), &device(), &media};
  // A second editor of its own, so the scene being saved stays as it is.
  engine::Scene other_scene{observer};
  MediaAssets other_media;
  WorkspaceManager reader{[this]() -> engine::Scene& { return other_scene; }, &manager(), &device(), &other_media};
};

TEST_F(WholeSetSave, StoppedAtAnyStepTheFolderLoadsAsTheOldOrTheNewWorkspace) {
  build();
  add_played("Desk", "Desk Player");
  const fs::path old_folder = folder / "old";
  with_media.save(old_folder.string());
  const auto old_files = test::folder_files(old_folder);

  // The new workspace: an object gone with its texture, one more object and
  // one more player.
  const auto wall = std::find_if(scene.roots.begin(), scene.roots.end(),
                                 [](const ObjectPtr& object) { return object->get_name() == "Wall"; });
  ASSERT_NE(wall, scene.roots.end());
  scene.remove_obj(*wall);
  stop_storing_images(with_media, "wall");
  add("Extra");
  add_played("Slides", "Slides Player");
  std::size_t steps = 0;
  const fs::path new_folder = copy_of(old_folder, "new");
  {
    test::FileFaults counter;
    with_media.save(new_folder.string());
    steps = counter.steps();
  }
  const auto new_files = test::folder_files(new_folder);
  ASSERT_NE(old_files, new_files);
  ASSERT_EQ(new_files.count("Textures/wall_0.png"), 0u);
  ASSERT_EQ(new_files.count("media_assets/players.json"), 1u);

  for (const auto mode : {test::FileFaults::Mode::fail_one, test::FileFaults::Mode::crash}) {
    for (std::size_t step = 0; step < steps; ++step) {
      const std::string where = (mode == test::FileFaults::Mode::crash ? "crash at step " : "failure at step ") +
                                std::to_string(step) + " of " + std::to_string(steps);
      SCOPED_TRACE(where);
      const fs::path target = copy_of(old_folder, "stopped");
      {
        test::FileFaults faults(mode, step);
        try {
          with_media.save(target.string());
        } catch (const std::exception&) {
        }
      }
      ASSERT_NO_THROW(reader.load(target.string()));
      const auto files = test::folder_files(target);
      const bool is_old = files == old_files;
      EXPECT_TRUE(is_old || files == new_files);
      EXPECT_EQ(other_media.player_list.entries.size(), is_old ? 1u : 2u);
      fs::remove_all(target);
    }
  }
}

// A set whose image or media folder is a link to a folder outside it: the
// save is refused before anything is written, there or in the set, and so is
// a load, before anything changes; moved back inside, the set loads as the
// old workspace.
TEST_F(WholeSetSave, ASetWithAFolderLinkedOutsideIsNotSavedAndStaysWhole) {
  build();
  add_played("Desk", "Desk Player");
  const fs::path old_folder = folder / "old";
  with_media.save(old_folder.string());
  add("Extra");

  struct Case {
    const char* folder;
    bool moved;  // the set's folder moved outside; else the link leads to none yet
  };
  const Case cases[] = {{"Textures", true}, {"Textures", false}, {"media_assets", true}, {"media_assets", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.folder) + (c.moved ? " moved outside" : " leading nowhere yet"));
    test::TempFolder outside;
    const fs::path set = copy_of(old_folder, "set");
    const fs::path linked = outside / c.folder;
    if (c.moved) {
      fs::rename(set / c.folder, linked);
    } else {
      fs::remove_all(set / c.folder);
    }
    fs::create_directory_symlink(linked, set / c.folder);
    const auto set_before = test::folder_entries(set);
    const auto outside_before = test::folder_entries(outside.path());

    {
      // Counts every file written, renamed, removed or flushed.
      test::FileFaults steps;
      try {
        with_media.save(set.string());
        ADD_FAILURE() << "saved";
      } catch (const std::exception& error) {
        const std::string what = error.what();
        EXPECT_NE(what.find((set / c.folder).generic_string()), std::string::npos) << what;
        EXPECT_NE(what.find("lies outside the folder"), std::string::npos) << what;
      }
      EXPECT_EQ(steps.steps(), 0u) << "refused only after writing";
    }
    EXPECT_EQ(test::folder_entries(set), set_before);
    EXPECT_EQ(test::folder_entries(outside.path()), outside_before);
    EXPECT_EQ(fs::exists(linked), c.moved);

    // A load applies the same rule, with the same words, before anything of
    // the reader changes: a set that could never be saved back is not
    // opened for editing.
    const auto reader_before = reader_names();
    const std::size_t players_before = other_media.player_list.entries.size();
    try {
      reader.load(set.string());
      ADD_FAILURE() << "loaded";
    } catch (const std::exception& error) {
      const std::string what = error.what();
      EXPECT_NE(what.find((set / c.folder).generic_string() + " lies outside the folder " + set.generic_string()),
                std::string::npos)
          << what;
    }
    EXPECT_EQ(reader_names(), reader_before);
    EXPECT_EQ(other_media.player_list.entries.size(), players_before);
    EXPECT_EQ(test::folder_entries(set), set_before);

    // Back inside, the set loads as the old workspace. With its images gone
    // it never loaded, before the save or after.
    if (!c.moved && std::string(c.folder) == "Textures") {
      fs::remove_all(set);
      continue;
    }
    fs::remove(set / c.folder);
    if (c.moved) fs::rename(linked, set / c.folder);
    ASSERT_NO_THROW(reader.load(set.string()));
    const auto loaded = reader_names();
    EXPECT_NE(std::find(loaded.begin(), loaded.end(), "Set"), loaded.end());
    EXPECT_EQ(std::find(loaded.begin(), loaded.end(), "Extra"), loaded.end());
    fs::remove_all(set);
  }
}

// A document or an image a save would write that is larger than its reader
// takes: at the limit the set saves and loads back; one byte over, the save
// is refused naming the file, its size and the limit, before anything is put
// in place, and the set loads as it was.
TEST_F(WholeSetSave, NothingIsSavedThatItsReaderWouldRefuse) {
  build();
  add_played("Desk", "Desk Player");
  const fs::path old_set = folder / "old";
  with_media.save(old_set.string());
  add("Extra");
  const fs::path probe = folder / "probe";
  with_media.save(probe.string());

  const auto has_extra = [&] {
    return std::any_of(other_scene.roots.begin(), other_scene.roots.end(),
                       [](const ObjectPtr& root) { return root->get_name() == "Extra"; });
  };

  struct Kind {
    const char* extension;
    const char* said;
    std::function<std::shared_ptr<void>(std::uint64_t)> limit;
  };
  const Kind kinds[] = {
      {".json", "a document", [](std::uint64_t bytes) { return std::make_shared<test::DocumentLimit>(bytes); }},
      {".png", "an image file", [](std::uint64_t bytes) { return std::make_shared<test::ImageFileLimit>(bytes); }},
  };
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.said);
    // The largest files of their kind the edited scene saves.
    std::vector<std::string> largest;
    std::uint64_t size = 0;
    for (const auto& [file, bytes] : test::folder_files(probe)) {
      if (fs::path(file).extension() != kind.extension || bytes.size() < size) continue;
      if (bytes.size() > size) largest.clear();
      largest.push_back(fs::path(file).filename().string());
      size = bytes.size();
    }
    ASSERT_GT(size, 1u);
    const fs::path set = copy_of(old_set, "set");
    const auto before = test::folder_entries(set);
    {
      const auto over = kind.limit(size - 1);
      try {
        with_media.save(set.string());
        ADD_FAILURE() << "saved";
      } catch (const std::exception& error) {
        const std::string what = error.what();
        EXPECT_TRUE(std::any_of(largest.begin(), largest.end(), [&](const std::string& name) {
          return what.find("/" + name + ": it would be " + std::to_string(size) + " bytes, more than the " +
                           std::to_string(size - 1) + " bytes " + kind.said + " may have") != std::string::npos;
        })) << what;
      }
    }
    EXPECT_EQ(test::folder_entries(set), before);
    ASSERT_NO_THROW(reader.load(set.string()));
    EXPECT_FALSE(has_extra());
    {
      const auto at = kind.limit(size);
      ASSERT_NO_THROW(with_media.save(set.string()));
      ASSERT_NO_THROW(reader.load(set.string()));
      EXPECT_TRUE(has_extra());
    }
    fs::remove_all(set);
  }
}

// A set received from elsewhere nested past the bound, in a member of a
// component's data that no reader asks for or in the journal of a save that
// did not end: the load is refused at read naming the file, a save into the
// folder too (it finishes the journal first), and the process lives on.
TEST_F(WholeSetSave, ADocumentNestedPastTheBoundIsRefusedAtRead) {
  build();
  const fs::path old_set = folder / "old";
  with_media.save(old_set.string());
  const std::string deep = std::string(300'000, '[') + std::string(300'000, ']');
  struct Case {
    const char* name;
    const char* file;
    std::function<std::string(const fs::path& set)> text;
  };
  const Case cases[] = {
      {"a member of a component's data", "components.json",
       [&](const fs::path& set) {
         json components = json::parse(read_text(set / "components.json"));
         for (json& element : components["Components"]) {
           if (!element["data"].is_object()) continue;
           element["data"]["unused"] = "here";
           break;
         }
         std::string text = components.dump();
         text.replace(text.find(R"("here")"), 6, deep);
         return text;
       }},
      {"the journal of a save that did not end", ".save_journal.json",
       [&](const fs::path&) { return R"({"replace": [], "remove": [)" + deep + "]}"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path set = copy_of(old_set, "set");
    const std::string text = c.text(set);
    std::ofstream(set / c.file, std::ios_base::binary | std::ios_base::trunc) << text;
    const std::string refusal =
        (set / c.file).string() + " is nested deeper than " + std::to_string(utils::kMaxJsonDepth) + " levels";
    const auto before = reader_names();
    try {
      reader.load(set.string());
      ADD_FAILURE() << "loaded";
    } catch (const std::exception& error) {
      EXPECT_NE(std::string(error.what()).find(refusal), std::string::npos) << error.what();
    }
    EXPECT_EQ(reader_names(), before);
    if (std::string(c.file) == ".save_journal.json") {
      const auto entries = test::folder_entries(set);
      try {
        with_media.save(set.string());
        ADD_FAILURE() << "saved";
      } catch (const std::exception& error) {
        EXPECT_NE(std::string(error.what()).find(refusal), std::string::npos) << error.what();
      }
      EXPECT_EQ(test::folder_entries(set), entries);
    }
    fs::remove_all(set);
  }
}

// The documents of a set, the media assets' included, and what the load
// makes of them take memory together: just under what a load of the set
// takes, it is refused before anything changes, naming the file it was
// reading and what it was making of it. A save refuses what its
// load would: past the least budget a save takes, what it wrote loads, and
// under it the set stays as it was.
TEST_F(WholeSetSave, ASetPastItsMemoryIsRefusedAndWhatASaveWritesLoads) {
  build();
  add_played("Desk", "Desk Player");
  const fs::path old_set = folder / "old";
  with_media.save(old_set.string());
  add("Extra");
  std::string said;
  const auto succeeds = [&](std::uint64_t budget, const std::function<void()>& operation) {
    const test::LoadMemoryLimit limit(budget);
    try {
      operation();
      return true;
    } catch (const std::exception& error) {
      said = error.what();
      return false;
    }
  };
  // The least budget with which the operation succeeds.
  const auto least = [&](const std::function<void()>& operation) {
    std::uint64_t low = 1, high = std::uint64_t{1} << 26;
    while (low < high) {
      const std::uint64_t middle = low + (high - low) / 2;
      if (succeeds(middle, operation)) {
        high = middle;
      } else {
        low = middle + 1;
      }
    }
    return low;
  };
  const auto load_old = [&] { reader.load(old_set.string()); };
  const std::uint64_t load_needs = least(load_old);
  const auto before = reader_names();
  const std::size_t players = other_media.player_list.entries.size();
  ASSERT_FALSE(succeeds(load_needs - 1, load_old));
  // What the frames keep of the drawn set is charged last of all, beside
  // what the load made, once its documents are let go of: for this small
  // set, it takes more than the documents did.
  EXPECT_EQ(said.rfind("components.json: Cannot make the frames that draw components.json", 0), 0u) << said;
  EXPECT_NE(said.find(": the set needs more memory than a set may take (" + std::to_string(load_needs - 1) + " bytes)"),
            std::string::npos)
      << said;
  EXPECT_EQ(reader_names(), before);
  EXPECT_EQ(other_media.player_list.entries.size(), players);

  // Names of a length no editor gives, kept by the objects and the material
  // a load makes.
  const std::string long_name(100'000, 'n');
  auto named_long = add(long_name);
  named_long->add_component<engine::MaterialComponent>()->materials().push_back(
      backend::create_default_material(manager(), long_name + "m"));
  const fs::path set = copy_of(old_set, "set");
  const auto save = [&] { with_media.save(set.string()); };
  const std::uint64_t save_needs = least(save);
  // The save works out exactly what its load takes, textures and kept
  // names included: it refuses no set its load would take.
  EXPECT_EQ(least([&] { reader.load(set.string()); }), save_needs) << said;
  ASSERT_TRUE(succeeds(save_needs, [&] { reader.load(set.string()); })) << said;
  const auto loaded = reader_names();
  EXPECT_NE(std::find(loaded.begin(), loaded.end(), "Extra"), loaded.end());
  EXPECT_NE(std::find(loaded.begin(), loaded.end(), long_name), loaded.end());
  fs::remove_all(set);
  const fs::path copy = copy_of(old_set, "set");
  const auto entries = test::folder_entries(copy);
  ASSERT_FALSE(succeeds(save_needs - 1, save));
  // The set would be drawn within the budget but for its texture.
  EXPECT_EQ(said.rfind("Cannot save the texture \"bricks\" of " + (copy / "textures.json").string() +
                           ": drawing the set once read back would take ",
                       0),
            0u)
      << said;
  EXPECT_NE(said.find("bytes a set may take"), std::string::npos) << said;
  EXPECT_EQ(test::folder_entries(copy), entries);
  // Refused into a new place, the save makes nothing there: no set folder,
  // no parent of it, no image folder.
  ASSERT_FALSE(succeeds(save_needs - 1, [&] { with_media.save((folder / "new" / "set").string()); }));
  EXPECT_FALSE(fs::exists(folder / "new")) << said;
}

// Folders of the set that are links to folders inside it, not made yet or
// the set folder itself, written with a trailing separator or with a name
// that is not UTF-8: the save makes each where it leads, with its missing
// parents, and goes on; the set loads back with the edit, and a save of what
// loaded succeeds and loads again.
TEST_F(WholeSetSave, FoldersLinkedInsideTheSetAreMadeWhereTheyLeadAndRoundTrip) {
  struct Case {
    const char* name;
    const char* textures;  // where the link "Textures" leads
    const char* media;     // where the link "media_assets" leads
    const char* images;    // where the images land, relative to the set
    const char* files;     // where the media files land
  };
  const Case cases[] = {
      {"folders not made yet", "Pictures", "Media", "Pictures", "Media"},
      {"a trailing separator and missing parents", "Pictures/", "Media/deeper/", "Pictures", "Media/deeper"},
      {"the set folder itself", ".", "./", ".", "."},
      {"a name that is not UTF-8", "caf\xe9", "caf\xe9/m", "caf\xe9", "caf\xe9/m"},
  };
  build();
  add_played("Desk", "Desk Player");
  add("Extra");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path set = folder / "set";
    fs::remove_all(set);
    fs::create_directories(set);
    fs::create_directory_symlink(c.textures, set / "Textures");
    fs::create_directory_symlink(c.media, set / "media_assets");
    ASSERT_NO_THROW(with_media.save(set.string()));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(set / c.images / "bricks_0.png")));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(set / c.files / "players.json")));
    EXPECT_EQ(fs::read_symlink(set / "Textures"), c.textures);

    ASSERT_NO_THROW(reader.load(set.string()));
    EXPECT_EQ(other_scene.roots.back()->get_name(), "Extra");
    EXPECT_EQ(other_media.player_list.entries.size(), 1u);
    // What loaded saves, through the journal, and loads again.
    auto edit = other_scene.create_obj();
    edit->set_name("Edit");
    other_scene.add_obj(edit, nullptr);
    ASSERT_NO_THROW(reader.save(set.string()));
    EXPECT_FALSE(fs::exists(set / ".save_journal.json"));
    ASSERT_NO_THROW(with_media.load(set.string()));
    EXPECT_EQ(scene.roots.back()->get_name(), "Edit");
    scene.remove_obj(scene.roots.back());
  }
}

// Old image names that read one way as text and are found another way by
// the system, through links in the image folder ("l" to "b/c", "self" to the
// folder itself): the bricks texture's image is named so in the index a save
// replaces. The set loads with the image where the system finds it; the save
// after an edit reports success and removes only what that load found and
// the new set does not write; the set then loads back as saved, and saved
// again writes the same documents and images.
TEST_F(RichWorkspace, OldImageNamesThatReadOneWayAndResolveAnotherRoundTrip) {
  struct Case {
    const char* name;
    const char* image;   // the bricks texture's image in the old index
    const char* placed;  // where a copy of its PNG is put; empty: none
  };
  const Case cases[] = {
      {"to a document of the set", "l/../../master.json", "Textures/master.json"},
      {"to a folder", "l/../../Textures", "Textures/Textures"},
      {"to another texture's image", "self/wall_0.png", ""},
      {"to the image the save writes under the same name", "self/bricks_0.png", ""},
  };
  build();
  const fs::path original = folder / "original";
  workspace.save(original.string());
  engine::Scene other_scene{observer};
  WorkspaceManager reader{[&]() -> engine::Scene& { return other_scene; }, &manager(), &device(), nullptr};
  const auto names = [](const engine::Scene& of) {
    std::vector<std::string> list;
    for (const auto& root : of.roots) list.push_back(root->get_name());
    return list;
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path set = folder / "set";
    fs::remove_all(set);
    fs::copy(original, set, fs::copy_options::recursive);
    fs::create_directories(set / "Textures" / "b" / "c");
    fs::create_directory_symlink("b/c", set / "Textures" / "l");
    fs::create_directory_symlink(".", set / "Textures" / "self");
    if (*c.placed) fs::copy_file(set / "Textures" / "bricks_0.png", set / c.placed);
    json textures = json::parse(read_text(set / "textures.json"));
    for (auto& entry : textures["Textures"]) {
      if (entry["name"] == "bricks") entry["Images"][0] = c.image;
    }
    folder.write("set/textures.json", textures.dump());

    ASSERT_NO_THROW(workspace.load(set.string()));
    add("Edit");
    ASSERT_NO_THROW(workspace.save(set.string()));
    auto saved = names(scene);
    saved.resize(saved.size() - 3);  // the editor's own objects, last after a save
    EXPECT_TRUE(fs::is_regular_file(set / "master.json"));
    EXPECT_TRUE(fs::is_directory(set / "Textures"));

    ASSERT_NO_THROW(reader.load(set.string()));
    EXPECT_EQ(names(other_scene), saved);
    const fs::path again = folder / "again";
    fs::remove_all(again);
    reader.save(again.string());
    const json saved_textures = json::parse(read_text(set / "textures.json"));
    // The other two documents hold the ids the device gave.
    for (const char* file : {"master.json", "components.json", "action_tasks.json", "textures.json", "samplers.json"}) {
      EXPECT_TRUE(read_text(again / file) == read_text(set / file)) << file;
    }
    for (const auto& entry : saved_textures["Textures"]) {
      for (const auto& image : entry.value("Images", json::array())) {
        const fs::path name = fs::path("Textures") / image.get<std::string>();
        EXPECT_EQ(read_text(again / name), read_text(set / name)) << name;
      }
    }
  }
}

// A set holding, where a file of it is read, something that is not a regular
// file: a load, which finishes a pending save first, is refused without
// waiting, naming the file and what it is, and the editor keeps its scene.
TEST_F(WholeSetSave, ASetHoldingWhatIsNotARegularFileIsRefusedAtOnce) {
  build();
  add_played("Desk", "Desk Player");
  const fs::path good = folder / "good";
  with_media.save(good.string());
  with_media.load(good.string());
  const auto before = roots();
  for (const char* file : {".save_journal.json", "master.json", "Textures/bricks_0.png", "media_assets/players.json"}) {
    for (const test::SpecialFile& kind : test::kSpecialFiles) {
      SCOPED_TRACE(std::string(file) + " as " + kind.name);
      const fs::path set = copy_of(good, "set");
      test::plant_special(set / file, kind.kind);
      std::string refusal;
      // The load reads and uploads the set's other files first, which takes
      // its time on a loaded machine; a reader waiting on the fifo never
      // returns at all.
      EXPECT_TRUE(test::returns_within(std::chrono::seconds(10), set / file, [&] {
        try {
          with_media.load(set.string());
        } catch (const std::exception& error) {
          refusal = error.what();
        }
      }));
      // An image is read only inside the image folder, where no device lies.
      const bool image_link =
          kind.kind == test::SpecialKind::device_link && std::string(file) == "Textures/bricks_0.png";
      const std::string reason = image_link ? "Texture image \"bricks_0.png\" lies outside the texture folder"
                                            : (set / file).string() + " is not a regular file but " + kind.said;
      EXPECT_NE(refusal.find(reason), std::string::npos) << refusal;
      EXPECT_EQ(roots(), before);
      EXPECT_EQ(media.player_list.entries.size(), 1u);
      fs::remove_all(set);
    }
  }
}

TEST_F(RichWorkspace, ImagesOfTexturesNoLongerSavedAreRemovedAndNoOtherFile) {
  build();
  workspace.save(folder.path().string());
  // Files of the folder the index does not name, or names outside the
  // image folder, are never the save's to remove.
  folder.write("Textures/own_notes.png", "mine");
  folder.write("outside.png", "mine too");
  json textures = json::parse(read_text(folder / "textures.json"));
  textures["Textures"].push_back({{"name", "x"}, {"Images", {"../outside.png", "/etc/hostname"}}});
  folder.write("textures.json", textures.dump());

  // The wall texture's images are no longer stored.
  stop_storing_images(workspace, "wall");
  workspace.save(folder.path().string());

  struct Case {
    const char* file;
    bool kept;
  };
  const Case cases[] = {
      {"Textures/wall_0.png", false}, {"Textures/bricks_0.png", true},  {"Textures/sky_0.png", true},
      {"Textures/sky_5.png", true},   {"Textures/own_notes.png", true}, {"outside.png", true},
  };
  for (const Case& c : cases) EXPECT_EQ(fs::exists(folder / c.file), c.kept) << c.file;
  EXPECT_TRUE(fs::exists("/etc/hostname"));
  workspace.load(folder.path().string());
}

TEST_F(RichWorkspace, TextureImagesOutsideTheTextureFolderAreRefused) {
  build();
  workspace.save(folder.path().string());
  fs::copy_file(folder / "Textures" / "bricks_0.png", folder / "bricks_0.png");
  fs::create_directories(folder / "Other");
  fs::copy_file(folder / "Textures" / "bricks_0.png", folder / "Other" / "bricks_0.png");
  const json original = json::parse(read_text(folder / "textures.json"));
  for (const char* name : {"../bricks_0.png", "../Other/bricks_0.png", "./../Textures/../bricks_0.png"}) {
    SCOPED_TRACE(name);
    json textures = original;
    for (auto& entry : textures["Textures"]) {
      if (entry["name"] == "bricks") entry["Images"][0] = name;
    }
    folder.write("textures.json", textures.dump());
    try {
      workspace.load(folder.path().string());
      ADD_FAILURE() << "loaded";
    } catch (const std::exception& error) {
      EXPECT_NE(std::string(error.what()).find("lies outside the texture folder"), std::string::npos) << error.what();
    }
  }
  // Inside the image folder a path of several parts is fine.
  json textures = original;
  for (auto& entry : textures["Textures"]) {
    if (entry["name"] == "bricks") entry["Images"][0] = "../Textures/bricks_0.png";
  }
  folder.write("textures.json", textures.dump());
  EXPECT_NO_THROW(workspace.load(folder.path().string()));
}

TEST_F(Workspace, AComponentWithoutSerializerFailsTheSaveButNotTheScene) {
  auto extra = add("Second Pipe");
  extra->add_component(std::make_shared<engine::PipeComponent>(camera->get_component<engine::CameraComponent>(),
                                                               screen->get_component<engine::ScreenComponent>()));
  const auto before = roots();
  EXPECT_ANY_THROW(workspace.save(folder.path().string()));
  EXPECT_EQ(roots(), after_save(before));
  EXPECT_FALSE(fs::exists(folder / "master.json"));
}

}  // namespace
}  // namespace corvan::k5
