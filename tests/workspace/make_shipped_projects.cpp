// Builds the three presentation sets that ship with the program and saves
// each with the editor's own save into the folder given as argument (the
// repository's "Assets"):
//   build/bin/make_shipped_projects Assets
// With "--view <project file> <png file>" it opens a project in the editor
// instead, renders a few frames and writes what the editor's window screen
// shows as a picture.
// The File menu opens them as "Assets/White_Arena/White_Arena_2.vomk",
// "Assets/Dark_Sky_Present_2/Dark_Sky_Present.vomk" and
// "Assets/darkpurple/darkpurple.vomk".
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <glm/common.hpp>
#include <glm/geometric.hpp>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "app/app.hpp"
#include "app/editor_objects.hpp"
#include "app/engine_controller.hpp"
#include "backend/graph/device.hpp"
#include "backend/graph/device_context.hpp"
#include "backend/scene/material.hpp"
#include "backend/scene/material_manager.hpp"
#include "backend/scene/render_backend.hpp"
#include "engine/components/drawable_components.hpp"
#include "engine/components/light_component.hpp"
#include "engine/components/screen_component.hpp"
#include "engine/components/skybox_component.hpp"
#include "engine/components/translation_component.hpp"
#include "engine/scene/backend_slot.hpp"
#include "foundation/image_files.hpp"
#include "ui/context/ui_service.hpp"
#include "widgets/camera_move/camera_positions_file.hpp"
#include "workspace/assets_manager.hpp"

namespace corvan::k5 {
namespace {

namespace fs = std::filesystem;
using ObjectPtr = std::shared_ptr<engine::IGameObject>;

// The user interface's part of a save: the camera positions of the set.
class SetUiService final : public ui::IService {
 public:
  // Keeps the camera positions until save_workspace_ui writes them into the saved folder; the
  // --view run passes an empty list.
  explicit SetUiService(std::vector<CameraPosition> positions) : positions_(std::move(positions)) {}
  // These hooks do nothing and never call their callbacks back, so any step that waits on an
  // answer from them gets none.
  void show_input_box(const ui::InputBoxInfo&, const std::function<void(const std::vector<std::string>&)>&) override {}
  void enter_screen_only() override {}
  void leave_screen_only() override {}
  // Every notification is printed to stderr and counted as a failure; its callback is never
  // called, and make and main turn failed into an exit status of 1.
  void show_notification(const ui::NotificationInfo& info, const std::function<void(bool)>&) override {
    std::fprintf(stderr, "%s: %s\n", info.title.c_str(), info.message.c_str());
    failed = true;
  }
  void select_file(const ui::FileSelectCreateInfo&, const std::function<void(ui::FileRetInfo&&)>&) override {}
  // create_directories makes the save folder if it is missing, so the positions file can be
  // written even if this runs before the save has made it; a failed write marks the run failed.
  void save_workspace_ui(const std::string& folder) override {
    fs::create_directories(folder);
    if (!write_camera_positions(fs::path(folder) / camera_positions_file_name, positions_)) failed = true;
  }
  void load_workspace_ui(const std::string&) override {}

  // Set by a notification or a failed positions write; only read once the save or the --view
  // frames are done.
  bool failed = false;

 private:
  std::vector<CameraPosition> positions_;
};

using Colour = glm::vec3;

// Keys of SetBuilder's meshes_ map, so each kind has at most one stored mesh.
enum class Shape { cube, plane, sphere, cone };

// One set under construction in a running editor.
class SetBuilder {
 public:
  // backend_ is declared before host_ and objects_, so it is already bound when objects_ is made
  // from it.
  explicit SetBuilder(App& app)
      : backend_(app.controller().backend()),
        host_(app.controller().engine_controller().scene),
        objects_(backend_.create_editor_objects()) {
    // The editor's default cube and light make way for the set.
    for (const char* name : {"Cube", "Spot Light"}) {
      // find_object gives nothing for an absent name, so a scene without the default cube or light
      // is left as it is.
      if (auto object = host_.find_object(name)) host_.remove_object(object);
    }
  }

  // Starts from the default material and overrides ambient, diffuse and shineness; specular is
  // always a fixed 0.6 grey and every alpha is 1.
  backend::Material* material(const std::string& name, Colour diffuse, float shineness, Colour ambient = Colour(0.1f)) {
    backend::Material* made = backend::create_default_material(manager(), name);
    made->set_ambient({ambient, 1.0f});
    made->set_diffuse({diffuse, 1.0f});
    made->set_specular({0.6f, 0.6f, 0.6f, 1.0f});
    made->set_shineness(shineness);
    return made;
  }

  // A 2-D texture drawn by `texel(u, v)` with the material's sampler.
  void texture(backend::Material* material, const std::string& name, int size,
               const std::function<Colour(float, float)>& texel) {
    // A square image of size x size texels, 4 bytes each in RGBA8.
    utils::Image<> image({static_cast<std::uint64_t>(size), static_cast<std::uint64_t>(size)}, utils::pix::RGBA8);
    for (int y = 0; y < size; ++y) {
      // texel is sampled at texel centres: with size 256, x = 0 gives u ≈ 0.00195 and x = 255
      // gives u ≈ 0.998, so it never sees exactly 0 or 1.
      for (int x = 0; x < size; ++x) put(image, x, y, texel((x + 0.5f) / size, (y + 0.5f) / size));
    }
    backend::TextureDesc desc;
    desc.meta = image.meta;
    // The texture is made in the assets' texture store, filled through a fresh immediate context,
    // then bound as the diffuse texture with a sampler made in the material store.
    auto made = backend_.assets->texture_store().create_texture(name, desc);
    device().create_immediate_context()->update_texture(made, image);
    material->set_diffuse_texture(made);
    backend_.assets->material_store().create_material_sampler(material, made);
  }

  // A sky box whose colour follows the view direction.
  void sky(const std::string& name, int size, const std::function<Colour(const glm::vec3&)>& colour) {
    std::vector<utils::Image<>> faces;
    for (int face = 0; face < 6; ++face) {
      utils::Image<> image({static_cast<std::uint64_t>(size), static_cast<std::uint64_t>(size)}, utils::pix::RGBA8);
      for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
          // u and v run across the face from just above -1 to just below 1, through texel centres.
          const float u = 2.0f * (x + 0.5f) / size - 1.0f;
          const float v = 2.0f * (y + 0.5f) / size - 1.0f;
          // Direct3D's face order +X, -X, +Y, -Y, +Z, -Z.
          const glm::vec3 directions[6] = {{1, -v, -u}, {-1, -v, u}, {u, 1, v}, {u, -1, -v}, {u, -v, 1}, {-u, -v, -1}};
          // The direction is normalised first, so colour always gets a unit vector and its y lies
          // in [-1, 1].
          put(image, x, y, colour(glm::normalize(directions[face])));
        }
      }
      faces.push_back(std::move(image));
    }
    backend::TextureDesc desc;
    // All six faces share face 0's meta, since each is made with the same size and format.
    desc.meta = faces[0].meta;
    desc.target = backend::texture::target_type::cube_map;
    auto cube = backend_.assets->texture_store().create_texture(name, desc);
    device().create_immediate_context()->update_cube_texture(cube, faces);
    // The sky box is a root object holding only the cube texture's SkyboxComponent.
    auto object = host_.create_object(name);
    object->add_component(std::make_shared<engine::SkyboxComponent>(cube));
    host_.add_object(object, nullptr);
  }

  // Dereferences the object's TranslationComponent, and its MaterialComponent when a material is
  // given, so both must exist; a non-null material replaces the whole list with one entry, while
  // nullptr leaves the list alone.
  ObjectPtr place(ObjectPtr object, const std::string& name, backend::Material* material, glm::vec3 at,
                  glm::vec3 scale = glm::vec3(1.0f), glm::vec3 rotate = glm::vec3(0.0f), const ObjectPtr& parent = {}) {
    object->set_name(name);
    auto transform = object->get_component<engine::TranslationComponent>();
    transform->translate = at;
    transform->scale = scale;
    transform->rotate = rotate;
    if (material) object->get_component<engine::MaterialComponent>()->materials() = {material};
    host_.add_object(object, parent);
    return object;
  }

  // An object with only a transform, used as the parent passed to place.
  ObjectPtr group(const std::string& name) {
    auto object = host_.create_object(name);
    object->add_component<engine::TranslationComponent>();
    host_.add_object(object, nullptr);
    return object;
  }

  // The direction is normalised before it is set; the light is placed with no material, unit scale
  // and no rotation.
  ObjectPtr spot(const std::string& name, glm::vec3 at, glm::vec3 direction, Colour colour, float intensity,
                 const ObjectPtr& parent = {}) {
    auto object = objects_->create_spot_light();
    auto light = object->get_component<engine::LightComponent>();
    light->set_color(colour);
    light->set_intensity(intensity);
    light->set_direction(glm::normalize(direction));
    return place(object, name, nullptr, at, glm::vec3(1.0f), glm::vec3(0.0f), parent);
  }

  // Placed at (0, 10, 0) with no material; its direction, not its position, is what is set from
  // the argument.
  ObjectPtr sun(const std::string& name, glm::vec3 direction, Colour colour, float intensity) {
    auto object = objects_->create_dir_light();
    auto light = object->get_component<engine::LightComponent>();
    // A light from everywhere: its shadow view would cover only a patch.
    light->set_shadow_enabled(false);
    light->set_color(colour);
    light->set_intensity(intensity);
    light->set_direction(glm::normalize(direction));
    return place(object, name, nullptr, glm::vec3(0.0f, 10.0f, 0.0f));
  }

  // A new object of that shape; objects of one shape share one mesh.
  ObjectPtr shape(Shape kind) {
    // An unknown kind leaves object null, and the get_component below would then dereference it.
    ObjectPtr object;
    switch (kind) {
      case Shape::cube:
        object = objects_->create_cube();
        break;
      case Shape::plane:
        object = objects_->create_plane();
        break;
      case Shape::sphere:
        object = objects_->create_sphere();
        break;
      case Shape::cone:
        object = objects_->create_cone();
        break;
    }
    // A reference to the component's list pointer, so assigning it swaps the list the object
    // holds.
    auto& meshes = object->get_component<engine::MeshComponent>()->meshes;
    // The first object of a kind stores its first mesh; each later one gets a new one-entry list
    // holding that stored mesh, so the three pedestal cubes of the white arena draw one mesh, and
    // the list they first had is replaced, not edited.
    auto [known, added] = meshes_.try_emplace(kind, meshes->front());
    if (!added) meshes = std::make_shared<engine::MeshComponent::MeshList>(1, known->second);
    return object;
  }

 private:
  static void put(utils::Image<>& image, int x, int y, Colour colour) {
    // row_step bytes per row and 4 per texel; the colour is clamped to [0, 1] and rounded, so 0.5
    // gives 127.5 and lround makes it 128; alpha is always 255.
    std::uint8_t* texel = image.data.data() + static_cast<std::size_t>(y) * image.meta.row_step + x * 4;
    const glm::vec3 clamped = glm::clamp(colour, 0.0f, 1.0f);
    texel[0] = static_cast<std::uint8_t>(std::lround(clamped.r * 255.0f));
    texel[1] = static_cast<std::uint8_t>(std::lround(clamped.g * 255.0f));
    texel[2] = static_cast<std::uint8_t>(std::lround(clamped.b * 255.0f));
    texel[3] = 255;
  }
  // Both read the engine's back-end slot on every call rather than keeping a pointer.
  static backend::MaterialManager& manager() { return engine::get_backend()->material_manager(); }
  static backend::Device& device() { return *engine::get_backend()->device(); }

  // References into the App given to the constructor, which must outlive the builder; objects_ is
  // owned.
  AppBackend& backend_;
  SceneHost& host_;
  std::unique_ptr<EditorObjects> objects_;
  std::map<Shape, std::shared_ptr<backend::MeshWrapper>> meshes_;
};

float grid_lines(float u, float v, float cells) {
  // fmod gives the place inside a cell and abs(... - 0.5) its distance from the cell's centre, 0
  // to 0.5; above 0.46 means within 0.04 of an edge, so a line: with 8 cells, u = 0.125 gives 0.5
  // (line), u = 0.0625 gives 0 (none).
  const float fu = std::abs(std::fmod(u * cells, 1.0f) - 0.5f);
  const float fv = std::abs(std::fmod(v * cells, 1.0f) - 0.5f);
  return (fu > 0.46f || fv > 0.46f) ? 1.0f : 0.0f;
}

// A sparse, fixed scatter of stars.
float star(const glm::vec3& direction) {
  // Directions are floored into cells 1/260 wide, and each cell gets a fixed pseudo-random hash,
  // so the same stars appear in every face and every run.
  const glm::vec3 cell = glm::floor(direction * 260.0f);
  const float hash = glm::fract(std::sin(glm::dot(cell, glm::vec3(12.9898f, 78.233f, 37.719f))) * 43758.5453f);
  // About 0.15% of cells are lit; brightness runs linearly from 0.4 to 1.0, so a hash of 0.99925
  // gives 0.4 + 0.6 × 0.5 = 0.7.
  return hash > 0.9985f ? 0.4f + 0.6f * (hash - 0.9985f) / 0.0015f : 0.0f;
}

void build_white_arena(SetBuilder& set) {
  auto* floor = set.material("White Floor", Colour(0.92f), 8.0f, Colour(0.6f));
  set.texture(floor, "white_floor_grid", 256,
              [](float u, float v) { return Colour(0.96f) - Colour(0.12f) * grid_lines(u, v, 8.0f); });
  auto* pedestal = set.material("Pedestal", Colour(0.85f), 64.0f, Colour(0.45f));
  auto* accent = set.material("Soft Grey", Colour(0.72f, 0.74f, 0.78f), 32.0f, Colour(0.25f));
  auto* backdrop = set.material("Backdrop", Colour(0.94f, 0.95f, 0.97f), 4.0f, Colour(0.7f));

  // 1.5707964 and 3.1415927 are π/2 and π radians.
  set.place(set.shape(Shape::plane), "Arena Floor", floor, {0.0f, 0.0f, 4.0f}, glm::vec3(14.0f),
            {-1.5707964f, 0.0f, 0.0f});
  set.place(set.shape(Shape::plane), "Backdrop", backdrop, {0.0f, 5.0f, 14.0f}, {14.0f, 6.0f, 1.0f},
            {0.0f, 3.1415927f, 0.0f});
  // The three pedestals are children of Stage; the sphere and cones are roots.
  auto stage = set.group("Stage");
  set.place(set.shape(Shape::cube), "Centre Pedestal", pedestal, {0.0f, 0.5f, 4.0f}, {1.2f, 0.5f, 1.2f},
            glm::vec3(0.0f), stage);
  set.place(set.shape(Shape::cube), "Left Pedestal", pedestal, {-3.5f, 0.35f, 5.0f}, {0.8f, 0.35f, 0.8f},
            {0.0f, 0.6f, 0.0f}, stage);
  set.place(set.shape(Shape::cube), "Right Pedestal", pedestal, {3.5f, 0.35f, 5.0f}, {0.8f, 0.35f, 0.8f},
            {0.0f, -0.6f, 0.0f}, stage);
  set.place(set.shape(Shape::sphere), "Centre Sphere", accent, {0.0f, 1.75f, 4.0f}, glm::vec3(1.5f));
  set.place(set.shape(Shape::cone), "Left Cone", accent, {-3.5f, 1.3f, 5.0f}, glm::vec3(0.6f),
            {-1.5707964f, 0.0f, 0.0f});
  set.place(set.shape(Shape::cone), "Right Cone", accent, {3.5f, 1.3f, 5.0f}, glm::vec3(0.6f),
            {-1.5707964f, 0.0f, 0.0f});
  // One sun without shadows and four spot lights.
  set.sun("Daylight", {0.3f, -1.0f, 0.6f}, Colour(1.0f), 0.55f);
  set.spot("Key Light", {0.0f, 6.0f, 0.0f}, {0.0f, -1.0f, 0.65f}, Colour(1.0f, 0.98f, 0.94f), 0.55f);
  set.spot("Left Fill", {-5.0f, 5.0f, 1.0f}, {0.8f, -1.0f, 0.6f}, Colour(0.9f, 0.94f, 1.0f), 0.3f);
  set.spot("Right Fill", {5.0f, 5.0f, 1.0f}, {-0.8f, -1.0f, 0.6f}, Colour(0.9f, 0.94f, 1.0f), 0.3f);
  set.spot("Backdrop Wash", {0.0f, 9.0f, 4.0f}, {0.0f, -0.5f, 1.0f}, Colour(1.0f), 0.25f);
}

void build_dark_sky(SetBuilder& set) {
  set.sky("dark_sky", 256, [](const glm::vec3& d) {
    // Above the horizon the colour goes from horizon to zenith by sqrt(up), so up = 0.25 is
    // halfway; below it the horizon colour darkens, to 0.2 times itself at up = -1.
    const float up = glm::clamp(d.y, -1.0f, 1.0f);
    const Colour horizon(0.06f, 0.08f, 0.16f);
    const Colour zenith(0.005f, 0.01f, 0.035f);
    Colour colour = up > 0.0f ? glm::mix(horizon, zenith, std::sqrt(up)) : horizon * (1.0f + up * 0.8f);
    // Stars stop just below the horizon, at up = -0.05.
    if (up > -0.05f) colour += Colour(0.85f, 0.88f, 1.0f) * star(d);
    return colour;
  });
  auto* ground = set.material("Night Ground", Colour(0.08f, 0.09f, 0.12f), 16.0f, Colour(0.18f));
  set.texture(ground, "night_ground_tiles", 256, [](float u, float v) {
    return Colour(0.16f, 0.18f, 0.26f) + Colour(0.15f, 0.3f, 0.8f) * grid_lines(u, v, 10.0f);
  });
  auto* stage = set.material("Stage Metal", Colour(0.3f, 0.33f, 0.42f), 96.0f, Colour(0.12f));
  auto* glow = set.material("Moon Glow", Colour(0.85f, 0.88f, 1.0f), 8.0f, Colour(0.85f, 0.88f, 0.95f));
  auto* pillar = set.material("Blue Pillar", Colour(0.2f, 0.35f, 0.85f), 48.0f, Colour(0.1f, 0.15f, 0.35f));

  set.place(set.shape(Shape::plane), "Ground", ground, {0.0f, 0.0f, 4.0f}, glm::vec3(16.0f), {-1.5707964f, 0.0f, 0.0f});
  auto platform = set.group("Platform");
  set.place(set.shape(Shape::cube), "Stage Deck", stage, {0.0f, 0.2f, 5.0f}, {4.0f, 0.2f, 2.0f}, glm::vec3(0.0f),
            platform);
  set.place(set.shape(Shape::cube), "Left Pillar", pillar, {-4.5f, 1.5f, 6.0f}, {0.3f, 1.5f, 0.3f}, glm::vec3(0.0f),
            platform);
  set.place(set.shape(Shape::cube), "Right Pillar", pillar, {4.5f, 1.5f, 6.0f}, {0.3f, 1.5f, 0.3f}, glm::vec3(0.0f),
            platform);
  // The moon is a lit sphere far behind the stage; its glow comes from its near-white ambient
  // colour.
  set.place(set.shape(Shape::sphere), "Moon", glow, {-6.0f, 7.0f, 18.0f}, glm::vec3(2.5f));
  set.sun("Moonlight", {0.4f, -0.7f, -0.6f}, Colour(0.55f, 0.62f, 0.9f), 0.35f);
  set.spot("Stage Spot", {0.0f, 7.0f, 1.0f}, {0.0f, -1.0f, 0.6f}, Colour(0.75f, 0.85f, 1.0f), 1.2f);
  set.spot("Left Beam", {-4.5f, 3.2f, 6.0f}, {0.5f, -1.0f, 0.1f}, Colour(0.3f, 0.45f, 1.0f), 0.8f);
  set.spot("Right Beam", {4.5f, 3.2f, 6.0f}, {-0.5f, -1.0f, 0.1f}, Colour(0.3f, 0.45f, 1.0f), 0.8f);
}

void build_dark_purple(SetBuilder& set) {
  set.sky("purple_sky", 128, [](const glm::vec3& d) {
    const float up = glm::clamp(d.y, -1.0f, 1.0f);
    const Colour low(0.20f, 0.04f, 0.22f);
    const Colour high(0.05f, 0.01f, 0.09f);
    // A Gaussian glow band peaking at up = 0.08; at up ≈ 0.19 it falls to about 0.37 of its peak.
    const float band = std::exp(-std::pow((up - 0.08f) * 9.0f, 2.0f));
    // The low-to-high mix saturates once up reaches 2/3.
    return glm::mix(low, high, glm::clamp(up * 1.5f, 0.0f, 1.0f)) + Colour(0.35f, 0.08f, 0.30f) * band;
  });
  auto* floor = set.material("Purple Floor", Colour(0.22f, 0.08f, 0.28f), 64.0f, Colour(0.3f));
  set.texture(floor, "purple_floor_glow", 256, [](float u, float v) {
    // Distance from the texture's centre times 12 gives 12 rings per unit; a ring is drawn where
    // the fraction passes 0.92, and the corners, about 0.707 away, reach some 8.5 rings.
    const float ring = std::fmod(std::hypot(u - 0.5f, v - 0.5f) * 12.0f, 1.0f);
    return Colour(0.2f, 0.07f, 0.26f) + Colour(0.45f, 0.1f, 0.5f) * (ring > 0.92f ? 1.0f : 0.0f);
  });
  auto* velvet = set.material("Velvet", Colour(0.35f, 0.06f, 0.42f), 12.0f, Colour(0.06f));
  auto* neon = set.material("Neon Magenta", Colour(0.95f, 0.25f, 0.85f), 128.0f, Colour(0.45f, 0.1f, 0.4f));
  auto* chrome = set.material("Dark Chrome", Colour(0.25f, 0.22f, 0.3f), 160.0f, Colour(0.04f));

  set.place(set.shape(Shape::plane), "Floor", floor, {0.0f, 0.0f, 4.0f}, glm::vec3(14.0f), {-1.5707964f, 0.0f, 0.0f});
  auto stage = set.group("Stage");
  set.place(set.shape(Shape::cube), "Riser", velvet, {0.0f, 0.25f, 5.0f}, {3.5f, 0.25f, 1.6f}, glm::vec3(0.0f), stage);
  set.place(set.shape(Shape::cube), "Screen Frame", chrome, {0.0f, 2.6f, 7.0f}, {3.2f, 1.9f, 0.1f}, glm::vec3(0.0f),
            stage);
  set.place(set.shape(Shape::sphere), "Left Orb", neon, {-3.0f, 1.0f, 3.5f}, glm::vec3(0.9f));
  set.place(set.shape(Shape::sphere), "Right Orb", neon, {3.0f, 1.0f, 3.5f}, glm::vec3(0.9f));
  set.place(set.shape(Shape::cone), "Centre Spire", chrome, {0.0f, 1.2f, 5.0f}, glm::vec3(0.5f),
            {-1.5707964f, 0.0f, 0.0f});
  set.sun("Ambient Glow", {-0.2f, -1.0f, 0.5f}, Colour(0.7f, 0.4f, 0.9f), 0.35f);
  set.spot("Magenta Spot", {-3.0f, 6.0f, 1.0f}, {0.45f, -1.0f, 0.6f}, Colour(1.0f, 0.3f, 0.9f), 1.0f);
  set.spot("Violet Spot", {3.0f, 6.0f, 1.0f}, {-0.45f, -1.0f, 0.6f}, Colour(0.55f, 0.3f, 1.0f), 1.0f);
  set.spot("Floor Glow", {0.0f, 5.0f, -3.0f}, {0.0f, -1.0f, 0.9f}, Colour(0.8f, 0.3f, 0.9f), 0.7f);
}

// Turns (name, pose) pairs into CameraPosition values, which take the pose first.
std::vector<CameraPosition> positions(std::initializer_list<std::pair<const char*, CameraPose>> list) {
  std::vector<CameraPosition> result;
  for (const auto& [name, pose] : list) result.push_back({pose, name});
  return result;
}

struct ShippedSet {
  const char* folder;
  // When it differs from "<folder>.vomk", make renames the saved project file to this.
  const char* project_file;  // the name the File menu opens
  void (*build)(SetBuilder&);
  std::vector<CameraPosition> cameras;
};

// Each set is built in an App of its own, so no set's objects or materials carry into the next.
bool make(const fs::path& assets, const ShippedSet& shipped) {
  App app;
  SetUiService ui(shipped.cameras);
  AppBackend& backend = app.controller().backend();
  // The getter returns a reference to the local ui, so it is cleared below before ui goes out of
  // scope.
  backend.set_ui_service_getter([&ui]() -> ui::IService& { return ui; });
  SetBuilder set(app);
  shipped.build(set);
  const fs::path folder = assets / shipped.folder;
  // The folder is removed first so no file of an earlier build survives beside the new save.
  fs::remove_all(folder);
  fs::create_directories(assets);
  backend.save_workspace(folder.string());
  backend.set_ui_service_getter({});
  // A failed save skips the rename and makes the run's exit status 1.
  if (ui.failed) return false;
  const fs::path saved = folder / (std::string(shipped.folder) + ".vomk");
  // make expects the save to write "<folder>.vomk": White_Arena.vomk becomes White_Arena_2.vomk,
  // while darkpurple.vomk keeps its name.
  if (saved.filename() != shipped.project_file) fs::rename(saved, folder / shipped.project_file);
  return true;
}

}  // namespace
}  // namespace corvan::k5

int main(int argc, char** argv) {
  using namespace corvan;
  using namespace corvan::k5;
  // The view mode runs 60 frames with a 15 ms pause after each, about 0.9 s, before reading the
  // window screen.
  if (argc == 4 && std::string(argv[1]) == "--view") {
    App app;
    SetUiService ui({});
    app.controller().backend().set_ui_service_getter([&ui]() -> ui::IService& { return ui; });
    app.controller().backend().load_workspace(argv[2]);
    for (int frame = 0; frame < 60; ++frame) {
      app.controller().engine_controller().run_frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
    bool written = false;
    // Without a default screen object, or with an empty read-back, written stays false and the
    // exit status is 1.
    if (auto shown = app.controller().backend().default_objects().screen) {
      const auto texture = shown->get_component<engine::ScreenComponent>()->get_texture();
      auto context = engine::get_backend()->device()->create_immediate_context();
      auto images = context->read_texture(texture->levels[0].view);
      written = !images.empty() && utils::write_png(argv[3], *images[0]);
    }
    app.controller().backend().set_ui_service_getter({});
    return ui.failed || !written ? 1 : 0;
  }
  // Exit status 2 is for wrong arguments, 1 for a failed set or view, 0 otherwise.
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <Assets folder>\n", argv[0]);
    return 2;
  }
  // Resolved against the current directory once, before any set is built.
  const std::filesystem::path assets = std::filesystem::absolute(argv[1]);
  const ShippedSet sets[] = {
      {"White_Arena", "White_Arena_2.vomk", build_white_arena,
       positions({{"Overview", {{0.0f, 1.9f, -10.0f}, {0.0f, 0.0f, 0.0f}, {1, 1, 1}}},
                  {"Stage", {{0.0f, 2.5f, -3.0f}, {0.15f, 0.0f, 0.0f}, {1, 1, 1}}},
                  {"Left", {{-6.0f, 2.0f, -2.0f}, {0.05f, 0.6f, 0.0f}, {1, 1, 1}}}})},
      {"Dark_Sky_Present_2", "Dark_Sky_Present.vomk", build_dark_sky,
       positions({{"Overview", {{0.0f, 1.9f, -10.0f}, {0.0f, 0.0f, 0.0f}, {1, 1, 1}}},
                  {"Stage", {{0.0f, 2.2f, -2.0f}, {0.1f, 0.0f, 0.0f}, {1, 1, 1}}},
                  {"Sky", {{0.0f, 1.0f, -8.0f}, {-0.35f, 0.0f, 0.0f}, {1, 1, 1}}}})},
      {"darkpurple", "darkpurple.vomk", build_dark_purple,
       positions({{"Overview", {{0.0f, 1.9f, -10.0f}, {0.0f, 0.0f, 0.0f}, {1, 1, 1}}},
                  {"Screen", {{0.0f, 2.6f, -1.0f}, {0.0f, 0.0f, 0.0f}, {1, 1, 1}}}})},
  };
  bool ok = true;
  // make is called before && ok, so every set is still built after one fails; written the other
  // way round, short-circuiting would skip the remaining sets.
  for (const auto& set : sets) ok = make(assets, set) && ok;
  return ok ? 0 : 1;
}
