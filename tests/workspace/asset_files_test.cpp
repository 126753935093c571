// The texture, mesh, sampler, material and component files and the scene
// file's objects on a real device.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <list>
#include <nlohmann/json.hpp>
#include <random>
#include <thread>

#include "backend/graph/device.hpp"
#include "backend/graph/device_context.hpp"
#include "backend/graph/worker_executor.hpp"
#include "backend/scene/material.hpp"
#include "backend/scene/material_manager.hpp"
#include "backend/scene/mesh_primitives.hpp"
#include "backend/scene/render_backend.hpp"
#include "engine/components/camera_component.hpp"
#include "engine/components/drawable_components.hpp"
#include "engine/components/pipe_component.hpp"
#include "engine/components/screen_component.hpp"
#include "engine/components/skybox_component.hpp"
#include "engine/components/translation_component.hpp"
#include "engine/scene/scene.hpp"
#include "engine/systems/frame_systems.hpp"
#include "foundation/image_files.hpp"
#include "foundation/json_file.hpp"
#include "media/interfaces.hpp"
#include "platform/testing_d3d.hpp"
#include "support/encoded_images.hpp"
#include "support/file_faults.hpp"
#include "support/heap_use.hpp"
#include "support/hostile_images.hpp"
#include "support/size_limits.hpp"
#include "support/still_media_player.hpp"
#include "support/temp_folder.hpp"
#include "support/varied_images.hpp"
#include "workspace/action_task_store.hpp"
#include "workspace/backend_scope.hpp"
#include "workspace/component_serializers.hpp"
#include "workspace/component_store.hpp"
#include "workspace/depth_png.hpp"
#include "workspace/editor_set.hpp"
#include "workspace/json_values.hpp"
#include "workspace/material_store.hpp"
#include "workspace/media_link.hpp"
#include "workspace/mesh_store.hpp"
#include "workspace/sampler_store.hpp"
#include "workspace/scene_serializer.hpp"
#include "workspace/texture_store.hpp"
#include "workspace/workspace_files.hpp"
#include "workspace/workspace_manager.hpp"

namespace corvan::k5 {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

utils::Image<> pattern(std::uint64_t width, std::uint64_t height, std::uint8_t seed) {
  utils::Image<> image({width, height}, utils::pix::RGBA8);
  for (std::size_t i = 0; i < image.data.size(); ++i) image.data[i] = static_cast<std::uint8_t>(i * 7 + seed);
  return image;
}

class AssetFiles : public ::testing::Test, public testing::BackendScope {
 protected:
  void SetUp() override {
    fs::create_directories(folder / "Textures");
    textures.folder = folder / "Textures";
  }

  std::shared_ptr<backend::Texture> texture_2d(const std::string& name, const utils::Image<>& image) {
    backend::TextureDesc desc;
    desc.meta = image.meta;
    auto texture = immediate()->create_texture(name, desc, false);
    immediate()->update_texture(texture, image);
    return texture;
  }

  std::vector<utils::Image<>> read_back(const std::shared_ptr<backend::Texture>& texture) {
    std::vector<utils::Image<>> images;
    for (auto& image : immediate()->read_texture(texture->levels[0].view)) images.push_back(*image);
    return images;
  }

  // Saves the store and reads the files into a new one.
  TextureStore round_trip() {
    FileBatch batch;
    const json document = textures.write(batch);
    batch.commit();
    TextureStore loaded(&device());
    loaded.folder = textures.folder;
    loaded.read(json::parse(document.dump()));
    return loaded;
  }

  // The blocks the device records its work in, once what it was asked is
  // done. They grow with how much work was in flight at once on the machine,
  // whatever was made or drawn, and stay for all later work: what they grow
  // by is the device's own.
  std::int64_t recording_bytes() {
    ID3D11Device* d3d = dynamic_cast<backend::DeviceDX11&>(device()).d3d_device();
    return static_cast<std::int64_t>(platform::testing::recording_bytes(d3d));
  }

  test::TempFolder folder;
  TextureStore textures{&device()};
};

TEST_F(AssetFiles, TexturesRoundTripWithTheirPixels) {
  const utils::Image<> image = pattern(5, 3, 1);
  textures.add(texture_2d("wall", image));
  std::vector<utils::Image<>> faces;
  for (std::uint8_t face = 0; face < 6; ++face) faces.push_back(pattern(4, 4, face * 40));
  backend::TextureDesc cube_desc;
  cube_desc.meta = faces[0].meta;
  cube_desc.target = backend::texture::target_type::cube_map;
  auto cube = immediate()->create_texture("sky", cube_desc, false);
  immediate()->update_cube_texture(cube, faces);
  textures.add(cube);

  FileBatch batch;
  const json document = textures.write(batch);
  batch.commit();
  EXPECT_EQ(document["Version"], "0.0.1");
  EXPECT_EQ(document["Textures"][0].dump(),
            R"({"GenerateMipMap":false,"Images":["wall_0.png"],"TargetType":"texture_2D","height":3,"name":"wall",)"
            R"("pix_type":1,"step":20,"store_image":true,"width":5})");
  EXPECT_EQ(document["Textures"][1]["Images"].size(), 6u);
  EXPECT_TRUE(fs::exists(folder / "Textures" / "sky_5.png"));

  TextureStore loaded(&device());
  loaded.folder = textures.folder;
  loaded.read(document);
  ASSERT_EQ(loaded.size(), 2u);
  EXPECT_EQ(loaded.get(0)->name, "wall");
  EXPECT_EQ(read_back(loaded.get(0))[0].data, image.data);
  EXPECT_EQ(loaded.get(1)->target, backend::texture::target_type::cube_map);
  const auto cube_faces = read_back(loaded.get(1));
  ASSERT_EQ(cube_faces.size(), 6u);
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(cube_faces[i].data, faces[i].data) << "face " << i;
  EXPECT_TRUE(loaded.store_image(0));
}

TEST_F(AssetFiles, DepthTexturesKeepTheirValues) {
  utils::Image<> depth({4, 2}, utils::pix::Depth16);
  for (std::size_t i = 0; i < depth.data.size(); i += 2) {
    const auto value = static_cast<std::uint16_t>(i * 4099 + 3);
    std::memcpy(&depth.data[i], &value, 2);
  }
  backend::TextureDesc desc;
  desc.meta = depth.meta;
  auto texture = immediate()->create_texture("depth", desc, false);
  immediate()->update_texture(texture, depth);
  textures.add(texture);
  const TextureStore loaded = round_trip();
  const auto back = read_back(const_cast<TextureStore&>(loaded).get(0));
  EXPECT_EQ(back[0].meta.format, utils::pix::Depth16);
  EXPECT_EQ(back[0].data, depth.data);
}

TEST_F(AssetFiles, TexturesWithoutStoredImagesAreMadeEmptyOfTheirDescription) {
  auto texture = texture_2d("video", pattern(8, 4, 0));
  textures.add(texture);
  textures.set_store_image(0, false);
  TextureStore loaded = round_trip();
  EXPECT_FALSE(fs::exists(folder / "Textures" / "video_0.png"));
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(loaded.get(0)->levels[0].meta.size, (utils::ImgSize{8, 4}));
  // Whatever the file said, a loaded texture stores its images next time.
  EXPECT_TRUE(loaded.store_image(0));
}

TEST_F(AssetFiles, ImageNamesAreSafeAndUnique) {
  textures.add(texture_2d("a/b", pattern(2, 2, 1)));
  textures.add(texture_2d("a_b", pattern(2, 2, 2)));
  textures.add(texture_2d("..", pattern(2, 2, 3)));
  textures.add(texture_2d("../../escape", pattern(2, 2, 4)));
  FileBatch batch;
  const json document = textures.write(batch);
  batch.commit();
  std::vector<std::string> names;
  for (const auto& entry : document["Textures"]) names.push_back(entry["Images"][0]);
  EXPECT_EQ(names, (std::vector<std::string>{"a_b_0.png", "a_b-2_0.png", "texture_0.png", ".._.._escape_0.png"}));
  for (const auto& name : names) EXPECT_TRUE(fs::exists(folder / "Textures" / name)) << name;
  // The names in the document still are the textures' own.
  EXPECT_EQ(document["Textures"][3]["name"], "../../escape");
  TextureStore loaded(&device());
  loaded.folder = textures.folder;
  loaded.read(document);
  EXPECT_EQ(read_back(loaded.get(1))[0].data, pattern(2, 2, 2).data);
}

struct BadTexture {
  const char* name;
  const char* entry;
};

void PrintTo(const BadTexture& bad, std::ostream* out) { *out << bad.name; }

class BadTextures : public AssetFiles, public ::testing::WithParamInterface<BadTexture> {};

TEST_P(BadTextures, AreRefusedWithoutAddingAnything) {
  ASSERT_TRUE(utils::write_png((folder / "Textures" / "ok_0.png").string(), pattern(2, 2, 0)));
  ASSERT_TRUE(utils::write_png((folder / "outside.png").string(), pattern(2, 2, 0)));
  TextureStore loaded(&device());
  loaded.folder = textures.folder;
  const json document = json::parse(std::string(R"({"Textures": [)") + GetParam().entry + "]}");
  EXPECT_ANY_THROW(loaded.read(document));
  EXPECT_EQ(loaded.size(), 0u);
  loaded.deserialize(document);
  EXPECT_FALSE(loaded.last_error().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadTextures,
    ::testing::Values(
        BadTexture{"escaping_name",
                   R"({"name": "x", "GenerateMipMap": false, "TargetType": 1, "Images": ["../../outside.png"]})"},
        BadTexture{"absolute_name",
                   R"({"name": "x", "GenerateMipMap": false, "TargetType": 1, "Images": ["/etc/passwd"]})"},
        BadTexture{"missing_image",
                   R"({"name": "x", "GenerateMipMap": false, "TargetType": 1, "Images": ["none.png"]})"},
        BadTexture{"no_images", R"({"name": "x", "GenerateMipMap": false, "TargetType": 1, "Images": []})"},
        BadTexture{"five_faces", R"({"name": "x", "GenerateMipMap": false, "TargetType": "cube_map",
                                    "Images": ["ok_0.png", "ok_0.png", "ok_0.png", "ok_0.png", "ok_0.png"]})"},
        BadTexture{"pix_type", R"({"name": "x", "GenerateMipMap": false, "TargetType": 1, "store_image": true,
                                  "width": 2, "height": 2, "step": 8, "pix_type": 3, "Images": ["ok_0.png"]})"},
        BadTexture{"huge_empty", R"({"name": "x", "GenerateMipMap": false, "TargetType": 1, "store_image": false,
                                    "width": 100000, "height": 2, "step": 8, "pix_type": 1})"},
        BadTexture{"name_type", R"({"name": 5, "GenerateMipMap": false, "TargetType": 1, "Images": ["ok_0.png"]})"},
        BadTexture{"no_mip_flag", R"({"name": "x", "TargetType": 1, "Images": ["ok_0.png"]})"}),
    [](const auto& info) { return std::string(info.param.name); });

// What making one texture took of the heap (the device's and the driver's
// blocks, the decoder's, everything), and what the load charged for it.
struct Measured {
  std::int64_t peak = 0;
  std::int64_t held = 0;
  std::uint64_t charged_peak = 0;
  std::uint64_t charged_held = 0;
};

Measured measure_read(TextureStore& store, const json& entry) {
  // Whatever the device still has to let go of goes first.
  backend::finish_queued_work(*store.device);
  utils::JsonMemory memory;
  Measured measured;
  const std::int64_t before = test::heap_use::now();
  test::heap_use::reset_most();
  store.read({{"Textures", {entry}}});
  // Until the device ran what it was asked, a texture without images has no
  // storage yet.
  backend::finish_queued_work(*store.device);
  measured.peak = test::heap_use::most() - before;
  measured.held = test::heap_use::now() - before;
  measured.charged_peak = memory.peak();
  measured.charged_held = memory.held();
  return measured;
}

// Never less than the heap it takes, and not much more: a few KiB of its
// own records beside its pixels or vertices. The device's tables of all its
// objects grow now and then while one is made, by a few dozen KiB at once,
// which are no one object's.
void expect_charged_as_taken(const Measured& measured) {
  if (!test::heap_use::kCounts) return;
  constexpr std::int64_t kDeviceTables = 64 << 10;
  EXPECT_GE(static_cast<std::int64_t>(measured.charged_peak) + kDeviceTables, measured.peak);
  EXPECT_GE(static_cast<std::int64_t>(measured.charged_held) + kDeviceTables, measured.held);
  EXPECT_LE(static_cast<double>(measured.charged_peak), 1.3 * static_cast<double>(measured.peak) + (64 << 10));
  EXPECT_LE(static_cast<double>(measured.charged_held), 1.3 * static_cast<double>(measured.held) + (64 << 10));
}

json texture_entry(const std::string& name, const char* target, bool mips, const json& images) {
  return json{{"name", name}, {"GenerateMipMap", mips}, {"TargetType", target}, {"Images", images}};
}

// Decoding is charged block by block as the decoder takes it, whatever the
// format and its layout: the files that take it the most work for their
// size among them (interlaced and 16-bit PNG, progressive JPEG of three and
// four components, a palette, data in many chunks).
TEST_F(AssetFiles, TexturesOfEveryFormatAreChargedWhatDecodingAndMakingThemTakes) {
  const std::uint32_t width = 640, height = 480;
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files;
  for (const test::encoded::Format& format : test::encoded::formats()) {
    files.emplace_back(format.name, format.make(width, height));
  }
  using test::varied::PngLayout;
  const std::pair<const char*, PngLayout> pngs[] = {
      {"png_grey_16", {0, 16, false, 0}},
      {"png_rgba_16", {6, 16, false, 0}},
      {"png_grey_1", {0, 1, false, 0}},
      {"png_palette_4", {3, 4, false, 0}},
      {"png_grey_alpha", {4, 8, false, 0}},
      {"png_rgb_interlaced", {2, 8, true, 0}},
      {"png_rgba_16_interlaced", {6, 16, true, 0}},
      {"png_in_chunks_of_1000", {6, 8, false, 1000}},
  };
  for (const auto& [name, layout] : pngs) files.emplace_back(name, test::varied::png(width, height, layout));
  files.emplace_back("jpeg_progressive", test::varied::progressive_jpeg(width, height, 3));
  files.emplace_back("jpeg_progressive_cmyk", test::varied::progressive_jpeg(width, height, 4));
  // The first textures a process makes set the device up: made beforehand.
  ASSERT_TRUE(utils::write_png((folder / "Textures" / "first.png").string(), pattern(width, height, 1)));
  for (int i = 0; i < 4; ++i) {
    textures.read({{"Textures", {texture_entry("first " + std::to_string(i), "texture_2D", false, {"first.png"})}}});
  }
  // Kept to the end: a texture let go of is freed by the device later, maybe
  // while the next is measured.
  std::list<TextureStore> stores;
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    std::ofstream(folder / "Textures" / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    TextureStore& store = stores.emplace_back(&device());
    store.folder = textures.folder;
    const Measured measured = measure_read(store, texture_entry(name, "texture_2D", false, {name}));
    ASSERT_EQ(store.size(), 1u);
    EXPECT_EQ(store.get(0)->levels[0].meta.size, (utils::ImgSize{width, height}));
    expect_charged_as_taken(measured);
  }
}

// Each shape of texture is charged what it takes: at its peak and as it is
// held once the device ran its upload. A 2-D entry that lists its image
// twenty times reads it once. Past the budget, the texture is refused before
// its memory is taken, naming it. A save works out exactly what reading
// back what it writes takes.
TEST_F(AssetFiles, TexturesAreChargedTheMemoryTheyTakeAndRefusedPastTheBudget) {
  const std::uint64_t side = 512;
  ASSERT_TRUE(utils::write_png((folder / "Textures" / "face_0.png").string(), pattern(side, side, 3)));
  utils::Image<> depth({side, side}, utils::pix::Depth16);
  for (std::size_t i = 0; i < depth.data.size(); ++i) depth.data[i] = static_cast<std::uint8_t>(i * 13);
  const auto depth_png = encode_depth_png(depth);
  {
    std::ofstream out(folder / "Textures" / "depth_0.png", std::ios::binary);
    out.write(reinterpret_cast<const char*>(depth_png.data()), static_cast<std::streamsize>(depth_png.size()));
  }
  json twenty = json::array();
  for (int i = 0; i < 20; ++i) twenty.push_back("face_0.png");
  json depth_entry = texture_entry("depth", "texture_2D", false, {"depth_0.png"});
  depth_entry.update({{"store_image", true}, {"width", side}, {"height", side}, {"step", 2 * side}, {"pix_type", 2}});
  struct Case {
    const char* name;
    json entry;
  };
  const Case cases[] = {
      {"2-D", texture_entry("plain", "texture_2D", false, {"face_0.png"})},
      {"2-D listing its image twenty times", texture_entry("plain", "texture_2D", false, twenty)},
      {"2-D with its smaller levels", texture_entry("levels", "texture_2D", true, {"face_0.png"})},
      {"cube map", texture_entry("sky", "cube_map", false, json(6, "face_0.png"))},
      {"depth", depth_entry},
      {"described",
       {{"name", "described"},
        {"GenerateMipMap", true},
        {"TargetType", "texture_2D"},
        {"store_image", false},
        {"width", side},
        {"height", side},
        {"step", 4 * side},
        {"pix_type", 1}}},
  };
  // The first texture of each shape a process makes sets the device up for
  // it: each is made once beforehand.
  for (int i = 0; i < 2; ++i) {
    for (const Case& c : cases) textures.read({{"Textures", {c.entry}}});
  }
  std::uint64_t plain_peak = 0;
  std::list<TextureStore> stores;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextureStore& store = stores.emplace_back(&device());
    store.folder = textures.folder;
    const Measured measured = measure_read(store, c.entry);
    ASSERT_EQ(store.size(), 1u);
    if (std::string(c.name) == "2-D") plain_peak = measured.charged_peak;
    if (std::string(c.name).find("twenty") != std::string::npos) {
      EXPECT_EQ(measured.charged_peak, plain_peak);
    }
    expect_charged_as_taken(measured);
    // Saved, the save works out what reading back takes as the read charged it.
    const test::TempFolder saved;
    store.folder = saved.path();
    store.set_store_image(0, c.entry.value("store_image", true));
    FileBatch batch;
    store.write(batch);
    ASSERT_EQ(store.load_costs().size(), 1u);
    EXPECT_EQ(store.load_costs()[0].peak, measured.charged_peak);
    EXPECT_EQ(store.load_costs()[0].held, measured.charged_held);
    // One byte less than its peak: refused, and nothing is left charged.
    TextureStore refused(&device());
    refused.folder = textures.folder;
    utils::JsonMemory too_little(utils::JsonMemory::Holder::set, measured.charged_peak - 1);
    try {
      refused.read({{"Textures", {c.entry}}});
      ADD_FAILURE() << "made";
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(error.what(), "Cannot make the texture \"" + c.entry["name"].get<std::string>() +
                                  "\": the set needs more memory than a set may take (" +
                                  std::to_string(measured.charged_peak - 1) + " bytes)");
    }
    EXPECT_EQ(refused.size(), 0u);
    EXPECT_EQ(too_little.held(), 0u);
  }
}

using testing::EditorSet;

// A whole set, loaded through the workspace manager and drawn: the most it
// takes, from the start of the load to the end of its first frame, is never
// more than the least budget that loads it (what the load charges at its
// peak), nor much less: photographs (large textures), a texture with its
// smaller levels, a cube map, a mesh whose tangents the load works out.
TEST_F(AssetFiles, ASetLoadedAndDrawnTakesWhatItsLoadCharges) {
  EditorSet editor_set;
  engine::Scene& scene = editor_set.scene;
  WorkspaceManager& workspace = editor_set.workspace;
  const auto add = [&](const std::string& name) { return editor_set.add(name); };

  const auto slide = [&](const std::string& name, const std::shared_ptr<backend::Texture>& texture,
                         const std::shared_ptr<backend::MeshWrapper>& mesh) {
    backend::Material* material = backend::create_default_material(manager(), name);
    material->set_diffuse_texture(texture);
    workspace.create_material_sampler(material, texture);
    auto object = add(name);
    object->add_component<engine::TranslationComponent>();
    object->add_component<engine::MeshComponent>()->meshes->push_back(mesh);
    object->add_component<engine::MaterialComponent>()->materials().push_back(material);
    object->add_component<engine::GraphicsComponent>();
  };
  // A mesh without tangents: the load works them out.
  auto plain = std::make_shared<backend::MeshWrapper>();
  plain->mesh = immediate()->create_mesh(backend::Mesh::Mode{backend::Mesh::draw_mode_std::triangles});
  plain->mesh->name = "plain";
  std::vector<std::array<float, 3>> vertices(30'000);
  std::vector<std::array<float, 2>> coordinates(vertices.size());
  std::vector<std::array<std::uint32_t, 3>> triangles(vertices.size() / 3);
  for (std::size_t i = 0; i < vertices.size(); ++i) {
    vertices[i] = {static_cast<float>(i % 100), static_cast<float>(i / 100), 0.5f};
    coordinates[i] = {static_cast<float>(i % 100) / 100, static_cast<float>(i / 100) / 300};
  }
  for (std::size_t i = 0; i < triangles.size(); ++i) {
    triangles[i] = {static_cast<std::uint32_t>(3 * i), static_cast<std::uint32_t>(3 * i + 1),
                    static_cast<std::uint32_t>(3 * i + 2)};
  }
  immediate()->update_mesh_attribute(plain->mesh->id, &std::as_const(vertices), 0, 4, 12, 0);
  immediate()->update_mesh_attribute(plain->mesh->id, &std::as_const(coordinates), 0, 4, 8, 3);
  const auto* indices = &triangles;
  immediate()->update_mesh_indices(plain->mesh->id, indices, 4, 12);
  for (int i = 0; i < 3; ++i) slide("photo " + std::to_string(i), texture_2d("photo", pattern(1200, 800, i)), plain);
  backend::TextureDesc levels;
  levels.meta = utils::ImageMetaData({512, 512}, utils::pix::RGBA8);
  levels.generate_mip_map = true;
  auto with_levels = immediate()->create_texture("levels", levels, false);
  immediate()->update_texture(with_levels, pattern(512, 512, 5));
  slide("levels", with_levels, backend::create_sphere(*immediate(), 0.5, 32, 16));
  add("Sky")->add_component(std::make_shared<engine::SkyboxComponent>([&] {
    backend::TextureDesc cube;
    cube.meta = utils::ImageMetaData({256, 256}, utils::pix::RGBA8);
    cube.target = backend::texture::target_type::cube_map;
    auto sky = immediate()->create_texture("sky", cube, false);
    std::vector<utils::Image<>> faces;
    for (int face = 0; face < 6; ++face) faces.push_back(pattern(256, 256, face));
    immediate()->update_cube_texture(sky, faces);
    return sky;
  }()));
  const fs::path set = folder / "set";
  workspace.save(set.string());

  engine::RenderSystem render(scene);
  // A frame's passes run on the device's worker after it is handed over:
  // done with, everything it took is its own again.
  auto& worker = dynamic_cast<backend::DeviceDX11&>(device()).worker_executor();
  const auto load_and_draw = [&] {
    workspace.load(set.string());
    render.init();
    render.update();
    worker.wait_for_posted();
    backend::finish_queued_work(device());
  };
  // Once, for what the first load and frame set up on the device.
  load_and_draw();
  const std::int64_t recording = recording_bytes();
  const std::int64_t before = test::heap_use::now();
  test::heap_use::reset_most();
  load_and_draw();
  const std::int64_t peak = test::heap_use::most() - before - (recording_bytes() - recording);
  if (!test::heap_use::kCounts) return;
  // The least budget that loads the set is what its load charges at its peak.
  const std::uint64_t low = test::least_load_memory([&] { workspace.load(set.string()); });
  // The set the load replaces is let go of as it ends, after its peak. The
  // device keeps a few buffers of its own for the work it is handed (64 KiB
  // each), made when first needed.
  EXPECT_GE(static_cast<std::int64_t>(low) + (1 << 20), peak);
  EXPECT_LE(static_cast<double>(low), 1.3 * static_cast<double>(peak) + (1 << 20));
}

// Every material a load makes stays in the material manager for good: the
// materials of the set a load replaced keep their place, id and name, but
// let go of their textures and samplers, so loads of one set, or of two in
// turn, hold one set, not one per load. A texture that something still uses
// (here the editor's window screen) lives on; a refused load leaves the open
// set's materials whole.
TEST_F(AssetFiles, ALoadLetsGoOfTheTexturesOfTheSetItReplaced) {
  EditorSet editor_set;
  engine::Scene& scene = editor_set.scene;
  WorkspaceManager& workspace = editor_set.workspace;
  const auto add = [&](const std::string& name) { return editor_set.add(name); };
  const std::shared_ptr<engine::ScreenComponent>& screen = editor_set.screen;

  // Two sets of three 1024 x 1024 photographs (4 MiB each) on slides.
  const auto make_set = [&](const std::string& name, std::uint8_t seed) {
    std::vector<std::shared_ptr<engine::IGameObject>> slides;
    for (int i = 0; i < 3; ++i) {
      const std::string slide = name + " slide " + std::to_string(i);
      backend::Material* material = backend::create_default_material(manager(), slide);
      auto photo = texture_2d(slide, pattern(1024, 1024, static_cast<std::uint8_t>(seed + i)));
      material->set_diffuse_texture(photo);
      workspace.create_material_sampler(material, photo);
      auto object = add(slide);
      object->add_component<engine::MaterialComponent>()->materials().push_back(material);
      object->add_component<engine::GraphicsComponent>();
      slides.push_back(object);
    }
    const fs::path set = folder / name;
    workspace.save(set.string());
    for (const auto& object : slides) scene.remove_obj(object);
    return set;
  };
  const fs::path sets[] = {make_set("first", 1), make_set("second", 50)};

  engine::RenderSystem render(scene);
  auto& worker = dynamic_cast<backend::DeviceDX11&>(device()).worker_executor();
  const auto load_and_draw = [&](const fs::path& set) {
    workspace.load(set.string());
    render.init();
    render.update();
    worker.wait_for_posted();
    backend::finish_queued_work(device());
  };
  // What the editor holds once a set is open and drawn, with everything the
  // device was asked done, and the storage of the textures let go of that
  // the device keeps for reuse for a while given back; the device's
  // recording blocks are its own.
  const auto held_at_rest = [&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(3500));
    backend::finish_queued_work(device());
    return test::heap_use::now() - recording_bytes();
  };
  struct Made {
    backend::Material* material;
    std::uint32_t id;
    std::string name;
  };
  std::vector<Made> made;
  const auto note_made = [&] {
    MaterialStore& store = workspace.material_store();
    for (std::uint32_t i = 0; i < store.size(); ++i) {
      made.push_back({store.get(i), store.get(i)->id(), store.get(i)->name()});
    }
  };
  // The first loads and frames set the device up: its tables of textures,
  // samplers and command lists grow to their size over them.
  for (const fs::path& set : {sets[1], sets[0], sets[1]}) {
    load_and_draw(set);
    note_made();
  }
  // The first set, the second, and so on in turn.
  std::int64_t first = 0;
  for (int i = 0; i < 5; ++i) {
    load_and_draw(sets[i % 2]);
    note_made();
    if (i == 0) first = held_at_rest();
  }
  const std::int64_t fifth = held_at_rest();
  // The materials each load made, some 500 bytes each, stay; the device
  // makes a buffer of 64 KiB for the work it is handed now and then. A set
  // here is 12 or 24 MiB of pixels.
  constexpr std::int64_t kMaterialsAndTables = 1 << 20;
  if (test::heap_use::kCounts) {
    EXPECT_LE(std::abs(fifth - first), kMaterialsAndTables) << first << " then " << fifth;
  }
  const std::vector<backend::Material*> all = manager().all_materials();
  const std::size_t open = made.size() - workspace.material_store().size();
  for (std::size_t i = 0; i < made.size(); ++i) {
    SCOPED_TRACE(made[i].name);
    ASSERT_NE(std::find(all.begin(), all.end(), made[i].material), all.end());
    EXPECT_EQ(made[i].material->id(), made[i].id);
    EXPECT_EQ(made[i].material->name(), made[i].name);
    EXPECT_EQ(made[i].material->diffuse_texture().has_value(), i >= open);
    EXPECT_TRUE(made[i].material->diffuse().has_value());
  }

  // The window screen shows a texture of the open set: the next load lets go
  // of its material's hold, not of the texture.
  backend::Material* shown = workspace.material_store().get(0);
  std::shared_ptr<backend::Texture> texture = *shown->diffuse_texture();
  const std::weak_ptr<backend::Texture> watched = texture;
  screen->get_record().set_output_texture(texture, {});
  const std::weak_ptr<backend::Sampler> sampler = shown->sampler_for(texture);
  ASSERT_FALSE(sampler.expired());
  texture.reset();
  load_and_draw(sets[0]);
  EXPECT_FALSE(shown->diffuse_texture().has_value());
  EXPECT_TRUE(sampler.expired());
  ASSERT_FALSE(watched.expired());
  EXPECT_EQ(screen->get_record().output_texture(), watched.lock());

  // A refused load leaves the open set's materials as they were.
  std::vector<std::pair<backend::Material*, std::shared_ptr<backend::Texture>>> open_set;
  for (std::uint32_t i = 0; i < workspace.material_store().size(); ++i) {
    backend::Material* material = workspace.material_store().get(i);
    open_set.emplace_back(material, *material->diffuse_texture());
  }
  {
    const test::LoadMemoryLimit limit(1 << 20);
    EXPECT_THROW(workspace.load(sets[1].string()), std::runtime_error);
  }
  ASSERT_EQ(workspace.material_store().size(), open_set.size());
  for (std::size_t i = 0; i < open_set.size(); ++i) {
    EXPECT_EQ(workspace.material_store().get(static_cast<std::uint32_t>(i)), open_set[i].first);
    EXPECT_EQ(open_set[i].first->diffuse_texture(), std::optional(open_set[i].second));
    EXPECT_NE(open_set[i].first->sampler_for(open_set[i].second), nullptr);
  }
}

// A save knows what its documents and images take before it makes them: a
// set whose mesh_points.json would pass the document limit, or whose
// reading back would pass the budget, is refused before the document's text
// is made, and one whose images could not be read back within the budget
// before they are encoded; each with the program's message, having taken a
// small part of what making them takes, and the set as it was.
TEST_F(AssetFiles, ASaveIsRefusedBeforeItTakesWhatItsLoadWouldRefuse) {
  engine::Scene scene{std::weak_ptr<engine::scene_::IObjObserver>()};
  WorkspaceManager workspace([&]() -> engine::Scene& { return scene; }, &manager(), &device(), nullptr);
  auto object = scene.create_obj();
  object->set_name("Field");
  auto field = backend::create_sphere(*immediate(), 0.5, 100, 50);
  field->mesh->name = "field";
  object->add_component<engine::MeshComponent>()->meshes->push_back(field);
  backend::Material* material = backend::create_default_material(manager(), "photos");
  auto photo = texture_2d("photo", pattern(2048, 2048, 7));
  material->set_diffuse_texture(photo);
  workspace.create_material_sampler(material, photo);
  object->add_component<engine::MaterialComponent>()->materials().push_back(material);
  scene.add_obj(object, nullptr);
  const fs::path set = folder / "set";
  workspace.save(set.string());
  const std::uint64_t points_bytes = fs::file_size(set / "mesh_points.json");
  const auto entries = test::folder_entries(set);

  // The text and values of mesh_points.json alone take more than this.
  const std::int64_t mesh_document = static_cast<std::int64_t>(points_bytes);
  const auto refused = [&](const std::string& expected) {
    backend::finish_queued_work(device());
    const std::int64_t before = test::heap_use::now();
    test::heap_use::reset_most();
    try {
      workspace.save(set.string());
      ADD_FAILURE() << "saved";
    } catch (const std::runtime_error& error) {
      EXPECT_NE(std::string(error.what()).find(expected), std::string::npos) << error.what();
    }
    const std::int64_t peak = test::heap_use::most() - before;
    EXPECT_EQ(test::folder_entries(set), entries);
    return peak;
  };
  {
    const test::DocumentLimit limit(points_bytes - 1);
    const std::int64_t peak = refused((set / "mesh_points.json").string());
    EXPECT_LT(peak, mesh_document / 2);
  }
  {
    // Reading mesh_points.json back takes its text and more.
    const test::LoadMemoryLimit limit(points_bytes);
    const std::int64_t peak = refused("Cannot save " + (set / "mesh_points.json").string() + ": reading it back");
    EXPECT_LT(peak, mesh_document / 2);
  }
  {
    // The documents fit and the photograph cannot: refused before it is read
    // from the device and encoded (16 MiB of pixels, their PNG beside them).
    const std::uint64_t low = test::least_load_memory([&] { workspace.save((folder / "probe").string()); });
    const test::LoadMemoryLimit limit(low - (4 << 20));
    const std::int64_t peak = refused("Cannot save the texture \"photo\"");
    EXPECT_LT(peak, 16 << 20);
  }
}

// A name from a file may be megabytes long: an error quotes only its first
// 80 characters, so what is logged and shown stays short.
TEST_F(AssetFiles, ErrorsQuoteHugeNamesCut) {
  ASSERT_TRUE(utils::write_png((folder / "Textures" / "ok_0.png").string(), pattern(2, 2, 0)));
  const std::string huge(std::size_t{4} << 20, 'n');
  const std::string cut = std::string(80, 'n') + "\xE2\x80\xA6";
  std::string escaping;
  while (escaping.size() < (std::size_t{3} << 20)) escaping += "../";
  escaping += "outside.png";
  const auto read_texture = [this](const std::string& name, const char* target, const json& images) {
    TextureStore store(&device());
    store.folder = textures.folder;
    store.read(
        {{"Textures", {{{"name", name}, {"GenerateMipMap", false}, {"TargetType", target}, {"Images", images}}}}});
  };
  const std::pair<std::function<void()>, std::string> cases[] = {
      {[&] { read_texture(huge, "texture_2D", json::array()); }, "Texture " + cut + " names no image"},
      {[&] { read_texture(huge, "cube_map", {"ok_0.png"}); }, "Cube map " + cut + " needs six images"},
      {[&] { read_texture("x", "texture_2D", {escaping}); },
       "Texture image \"" + escaping.substr(0, 80) + "\xE2\x80\xA6\" lies outside the texture folder"},
      {[&] {
         const json points = {{"Vertices", {{0, 0, 0}}}, {"Indices", {{0, 0, 5}}}};
         MeshStore(&device()).read({{"Meshes", {{{"name", huge}, {"DynamicMesh", "OFF"}, {"Points", points}}}}});
       },
       "Mesh " + cut + ": triangle index 5 past the vertices"},
      {[&] {
         textures.add(texture_2d(huge, pattern(2, 2, 0)));
         SkyBoxLoaderSaver(&textures).load_component({{"SkyBox", 0}});
       },
       "Sky box texture " + cut + " is not a cube map"},
  };
  for (const auto& [read, message] : cases) {
    try {
      read();
      ADD_FAILURE() << "no error for " << message;
    } catch (const std::exception& error) {
      // Cut for the report of a failure, which would print megabytes.
      EXPECT_EQ(std::string(error.what()).substr(0, 300), message);
    }
  }
}

struct OversizeImage {
  const char* name;
  std::vector<std::uint8_t> bytes;
  int repeats;
  std::uint32_t pix_type;
};

void PrintTo(const OversizeImage& image, std::ostream* out) { *out << image.name; }

class OversizeImages : public AssetFiles, public ::testing::WithParamInterface<OversizeImage> {};

// The side limit applies to each image's header before any image of the
// entry is decoded: a 54-byte file declaring 16 million columns, named four
// times, would take gigabytes otherwise. The PNG's pixel data is broken, so
// only a check before decoding reports its size.
TEST_P(OversizeImages, AreRefusedFromTheirHeader) {
  const OversizeImage& image = GetParam();
  const std::string file = std::string("oversize_") + image.name;
  std::ofstream(folder / "Textures" / file, std::ios_base::binary)
      .write(reinterpret_cast<const char*>(image.bytes.data()), static_cast<std::streamsize>(image.bytes.size()));
  json entry = {{"name", "x"}, {"GenerateMipMap", false}, {"TargetType", 1}, {"Images", json::array()}};
  for (int i = 0; i < image.repeats; ++i) entry["Images"].push_back(file);
  if (image.pix_type != 0) {
    entry.update({{"store_image", true}, {"width", 4}, {"height", 4}, {"step", 16}, {"pix_type", image.pix_type}});
  }
  TextureStore loaded(&device());
  loaded.folder = textures.folder;
  EXPECT_THROW(loaded.read(json{{"Textures", {entry}}}), std::out_of_range);
  EXPECT_EQ(loaded.size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OversizeImages,
    ::testing::Values(OversizeImage{"bmp_16_million_wide_four_times", test::bmp_header(15'990'786, 6), 4, 0},
                      OversizeImage{"png_wider_than_a_texture", test::png_with_idat(16385, 1, 4, 4), 1, 0},
                      OversizeImage{"png_wider_than_a_texture_as_depth", test::png_with_idat(16385, 1, 4, 4), 1, 2},
                      OversizeImage{"pnm_zero_wide", test::bytes_of_text("P6\n0 4\n255\n"), 1, 0}),
    [](const auto& info) { return std::string(info.param.name); });

struct ShortImage {
  const char* name;
  std::vector<std::uint8_t> bytes;
  std::uint32_t pix_type;
};

void PrintTo(const ShortImage& image, std::ostream* out) { *out << image.name; }

class ShortImages : public AssetFiles, public ::testing::WithParamInterface<ShortImage> {};

// Files that hold less than their header declares are refused before they
// are decoded, as colour and as depth textures: the decoder would fill what
// is missing with zeros, for a 23-byte file declaring 16384 x 16384 pixels
// over half a minute and gigabytes.
TEST_P(ShortImages, AreRefusedBeforeDecoding) {
  const ShortImage& image = GetParam();
  const std::string file = std::string("short_") + image.name;
  std::ofstream(folder / "Textures" / file, std::ios_base::binary)
      .write(reinterpret_cast<const char*>(image.bytes.data()), static_cast<std::streamsize>(image.bytes.size()));
  json entry = {{"name", "x"}, {"GenerateMipMap", false}, {"TargetType", 1}, {"Images", {file}}};
  if (image.pix_type != 0) {
    entry.update({{"store_image", true}, {"width", 4}, {"height", 4}, {"step", 16}, {"pix_type", image.pix_type}});
  }
  const json document{{"Textures", {entry}}};
  TextureStore loaded(&device());
  loaded.folder = textures.folder;
  try {
    loaded.read(document);
    ADD_FAILURE() << "read";
  } catch (const std::invalid_argument& error) {
    EXPECT_STREQ(error.what(), "Image Size Not Supported");
  }
  EXPECT_EQ(loaded.size(), 0u);
  loaded.deserialize(document);
  EXPECT_NE(loaded.last_error().find("Image Size Not Supported"), std::string::npos) << loaded.last_error();
  EXPECT_EQ(loaded.size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShortImages,
    ::testing::Values(ShortImage{"tga_of_the_largest_size", test::tga_header(16384, 16384, 5), 0},
                      ShortImage{"tga_of_the_largest_size_as_depth", test::tga_header(16384, 16384, 5), 2},
                      ShortImage{"tga_without_its_last_row", test::tga_header(4, 4, 4 * 3 * 3), 0},
                      ShortImage{"tga_without_its_last_row_as_depth", test::tga_header(4, 4, 4 * 3 * 3), 2}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- meshes

TEST_F(AssetFiles, MeshesRoundTripWithEveryList) {
  MeshStore meshes(&device());
  auto cube = backend::create_cube(*immediate(), {1.0f, 2.0f, 0.5f}, {1, 1, 1});
  cube->mesh->name = "Box";
  meshes.add(cube);
  const json document = meshes.write();
  ASSERT_EQ(document["Meshes"].size(), 1u);
  const json& entry = document["Meshes"][0];
  EXPECT_EQ(entry["DynamicMesh"], "OFF");
  EXPECT_EQ(entry["name"], "Box");
  for (const char* key : {"Vertices", "Normals", "TextureCoordinates", "Tangents", "Indices"}) {
    EXPECT_TRUE(entry["Points"].contains(key)) << key;
  }
  EXPECT_FALSE(entry["Points"].contains("Colors"));

  MeshStore loaded(&device());
  loaded.read(document);
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_NE(loaded.get(0)->mesh->id, cube->mesh->id);
  const json again = loaded.write();
  EXPECT_EQ(again["Meshes"][0]["Points"], entry["Points"]);
  EXPECT_EQ(again["Meshes"][0]["name"], "Box");

  MeshStore empty(&device());
  EXPECT_TRUE(empty.write().is_null());
}

TEST_F(AssetFiles, MeshTangentsAreMadeWhenTheFileHasNone) {
  const json document = json::parse(R"({"Meshes": [{"name": "tri", "DynamicMesh": "ON", "Points": {
      "Vertices": [[0, 0, 0], [1, 0], 0],
      "TextureCoordinates": [[0, 0], [1, 0], [0, 1]],
      "Indices": [[0, 1, 2.9]],
      "Unknown": 7}}]})");
  MeshStore loaded(&device());
  loaded.read(document);
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_TRUE(loaded.get(0)->flag);
  const json written = loaded.write()["Meshes"][0]["Points"];
  EXPECT_EQ(written["Vertices"], json::parse("[[0.0, 0.0, 0.0], [1.0, 0.0, 0.0], [0.0, 0.0, 0.0]]"));
  EXPECT_EQ(written["Indices"], json::parse("[[0, 1, 2]]"));
  EXPECT_EQ(written["Tangents"].size(), 3u);
}

// The save makes mesh_points.json list by list without its values: the very
// text the library writes of them, of the length worked out beforehand, and
// what reading it back charges, worked out as exactly as the read charges
// it, for meshes of every list, of numbers of every form (negative zero,
// not finite, long fractions, large and small exponents), names that are not
// UTF-8 or need escapes, and no mesh at all.
TEST_F(AssetFiles, TheMeshesDocumentIsTheLibrarysTextAndCostsWhatItsReadCharges) {
  std::mt19937 random(11);
  const float specials[] = {0.0f,
                            -0.0f,
                            1.0f,
                            -1.5f,
                            1e-7f,
                            3.4e38f,
                            -1.17549435e-38f,
                            1e20f,
                            0.1f,
                            1.0f / 3,
                            16777216,
                            1e-45f,
                            std::numeric_limits<float>::infinity(),
                            std::nanf("")};
  // Numbers that are not finite are written as null, which no load reads:
  // only the text is compared for them.
  bool finite = true;
  const auto number = [&] {
    return random() % 3 == 0 ? specials[random() % (std::size(specials) - (finite ? 2 : 0))]
                             : std::uniform_real_distribution<float>(-1e6f, 1e6f)(random) *
                                   std::pow(10.0f, static_cast<float>(static_cast<int>(random() % 20) - 12));
  };
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    finite = round < 4;
    MeshStore meshes(&device());
    for (int m = 0; m < std::min(round, 3); ++m) {
      auto mesh = std::make_shared<backend::MeshWrapper>();
      mesh->mesh = immediate()->create_mesh(backend::Mesh::Mode{backend::Mesh::draw_mode_std::triangles});
      mesh->mesh->name = m == 0 ? std::string("bad \xff utf-8 \"quoted\"\n") : "mesh " + std::to_string(m);
      mesh->flag = m % 2 == 1;
      const std::size_t vertices = 1 + random() % 300;
      std::vector<std::array<float, 3>> triples(vertices);
      for (auto& triple : triples) triple = {number(), number(), number()};
      std::vector<std::array<float, 2>> pairs(vertices);
      for (auto& pair : pairs) pair = {number(), number()};
      std::vector<std::array<std::uint32_t, 3>> triangles(vertices / 3);
      for (auto& triangle : triangles) {
        triangle = {static_cast<std::uint32_t>(random() % vertices), static_cast<std::uint32_t>(random() % vertices),
                    static_cast<std::uint32_t>(random() % vertices)};
      }
      const auto put = [&](const auto& list, std::int32_t slot) {
        immediate()->update_mesh_attribute(mesh->mesh->id, &list, 0, 4, sizeof(list.front()), slot);
      };
      put(triples, 0);
      if (m != 1) put(pairs, 3);
      if (m == 2) put(triples, 1);
      if (m != 1) {
        const auto* indices = &triangles;
        immediate()->update_mesh_indices(mesh->mesh->id, indices, 4, 12);
      }
      meshes.add(mesh);
    }
    const MeshStore::Document measured = meshes.measure();
    const std::string text = meshes.write_text(measured.text_bytes);
    const json values = meshes.write();
    ASSERT_EQ(text, json_values::to_file_text(values));
    EXPECT_EQ(measured.text_bytes, text.size());
    const utils::JsonCost from_values = utils::json_cost(values, text.size());
    EXPECT_EQ(measured.cost.held, from_values.held);
    EXPECT_EQ(measured.cost.peak, from_values.peak);
    EXPECT_EQ(measured.cost.depth, from_values.depth);
    EXPECT_EQ(measured.kept_names, json_values::kept_names_bytes(values));
    if (!finite) continue;
    // Read back, each mesh is charged what the save worked out.
    const test::TempFolder folder;
    std::ofstream(folder / "mesh_points.json", std::ios::binary) << text;
    utils::JsonMemory memory;
    const json read = utils::read_json_file(folder / "mesh_points.json");
    EXPECT_EQ(memory.held(), measured.cost.held);
    EXPECT_EQ(memory.peak(), measured.cost.peak);
    std::uint64_t held = memory.held();
    std::uint64_t peak = memory.peak();
    MeshStore loaded(&device());
    loaded.read(read);
    for (const LoadCost& mesh : measured.meshes) {
      peak = std::max(peak, held + mesh.peak);
      held += mesh.held;
    }
    EXPECT_EQ(memory.held(), held);
    EXPECT_EQ(memory.peak(), peak);
  }
}

// Making a mesh is charged what it takes, at its peak and as it is held
// once its buffers are on the device: its lists as read, the tangents worked
// out where the file has none, its buffers and the copies they are uploaded
// through. Past the budget it is refused before its memory is taken, naming
// it.
TEST_F(AssetFiles, MeshesAreChargedWhatTheyTakeAndRefusedPastTheBudget) {
  const std::size_t vertices = 300'000;
  const auto list = [&](std::size_t count, std::size_t components, bool indices) {
    json values = json::array();
    for (std::size_t i = 0; i < count; ++i) {
      json element = json::array();
      for (std::size_t c = 0; c < components; ++c) {
        if (indices) {
          element.push_back((3 * i + c) % vertices);
        } else {
          element.push_back(static_cast<double>((i * 7 + c) % 1000) / 100);
        }
      }
      values.push_back(std::move(element));
    }
    return values;
  };
  json with_tangents = {{"Vertices", list(vertices, 3, false)},
                        {"Normals", list(vertices, 3, false)},
                        {"Tangents", list(vertices, 3, false)},
                        {"TextureCoordinates", list(vertices, 2, false)},
                        {"Indices", list(vertices / 3, 3, true)}};
  json without_tangents = with_tangents;
  without_tangents.erase("Tangents");
  struct Case {
    const char* name;
    const json& points;
  };
  std::list<MeshStore> stores;
  for (const Case& c : {Case{"with its tangents", with_tangents}, Case{"its tangents worked out", without_tangents}}) {
    SCOPED_TRACE(c.name);
    const json document = {{"Meshes", {{{"name", "field"}, {"DynamicMesh", "OFF"}, {"Points", c.points}}}}};
    MeshStore& store = stores.emplace_back(&device());
    backend::finish_queued_work(device());
    utils::JsonMemory memory;
    const std::int64_t before = test::heap_use::now();
    test::heap_use::reset_most();
    store.read(document);
    backend::finish_queued_work(device());
    Measured measured;
    measured.peak = test::heap_use::most() - before;
    measured.held = test::heap_use::now() - before;
    measured.charged_peak = memory.peak();
    measured.charged_held = memory.held();
    ASSERT_EQ(store.size(), 1u);
    expect_charged_as_taken(measured);

    MeshStore refused(&device());
    utils::JsonMemory too_little(utils::JsonMemory::Holder::set, measured.charged_peak - 1);
    try {
      refused.read(document);
      ADD_FAILURE() << "made";
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(error.what(), "Cannot make the mesh \"field\": the set needs more memory than a set may take (" +
                                  std::to_string(measured.charged_peak - 1) + " bytes)");
    }
    EXPECT_EQ(refused.size(), 0u);
    EXPECT_EQ(too_little.held(), 0u);
  }
}

TEST_F(AssetFiles, BrokenMeshesAreRefused) {
  const char* broken[] = {
      R"({"Meshes": [{"name": "m", "DynamicMesh": "OFF", "Points": {"Vertices": [[0,0,0]], "Indices": [[0, 0, 5]]}}]})",
      R"({"Meshes": [{"name": "m", "DynamicMesh": "OFF", "Points": {"Vertices": [[0, 0, 0, 1]]}}]})",
      R"({"Meshes": [{"name": "m", "DynamicMesh": "OFF", "Points": {"Vertices": [["a"]]}}]})",
      R"({"Meshes": [{"name": "m", "Points": null}]})",
      R"({"Meshes": [{"name": 3, "DynamicMesh": "OFF", "Points": null}]})",
  };
  for (const char* text : broken) {
    MeshStore loaded(&device());
    EXPECT_ANY_THROW(loaded.read(json::parse(text))) << text;
    EXPECT_EQ(loaded.size(), 0u) << text;
  }
}

// ---------------------------------------------------------------- samplers

TEST_F(AssetFiles, SamplersRoundTripTheirDescriptions) {
  SamplerStore samplers(&device());
  backend::SamplerDesc desc;
  desc.address_mode_u = 3;
  desc.min_lod = 0.1f;
  desc.border_color = 5;
  samplers.add(immediate()->create_sampler(desc));
  samplers.add(immediate()->create_sampler(backend::SamplerDesc{}));
  const json document = samplers.write();
  EXPECT_EQ(document["samplers"][0].dump(),
            R"({"address_mode_u":3,"address_mode_v":0,"address_mode_w":0,"border_color":5,"lod_bias":0.0,)"
            R"("mag_filter":1,"max_lod":0.25,"min_filter":1,"min_lod":0.10000000149011612,"mipmap_mode":0})");
  SamplerStore loaded(&device());
  loaded.read(document);
  ASSERT_EQ(loaded.size(), 2u);
  EXPECT_EQ(loaded.get(0)->description().border_color, 5u);
  EXPECT_EQ(loaded.get(0)->description().address_mode_u, 3u);
  EXPECT_FLOAT_EQ(loaded.get(0)->description().min_lod, 0.1f);

  SamplerStore refused(&device());
  json bad = document;
  bad["samplers"][1]["address_mode_v"] = 5;
  bad["samplers"][0]["mag_filter"] = 1.9;
  refused.deserialize(bad);
  EXPECT_EQ(refused.last_error(), "To Dx11 Config Error");
  ASSERT_EQ(refused.size(), 1u);  // the records before the failing one stay
  EXPECT_EQ(refused.get(0)->description().mag_filter, 1u);
  SamplerStore empty(&device());
  EXPECT_TRUE(empty.write().is_null());
  empty.read(json::array());
  EXPECT_EQ(empty.size(), 0u);
}

// The samplers a load reads are charged what they take on the device.
TEST_F(AssetFiles, SamplersAreChargedWhatTheyTake) {
  json document = {{"samplers", json::array()}};
  for (int i = 0; i < 5000; ++i) {
    document["samplers"].push_back({{"mag_filter", i % 2},
                                    {"min_filter", 1},
                                    {"mipmap_mode", 0},
                                    {"address_mode_u", i % 3},
                                    {"address_mode_v", 0},
                                    {"address_mode_w", 0},
                                    {"min_lod", 0.0},
                                    {"max_lod", 0.25},
                                    {"lod_bias", 0.0},
                                    {"border_color", 3}});
  }
  backend::finish_queued_work(device());
  const std::int64_t before = test::heap_use::now();
  test::heap_use::reset_most();
  SamplerStore samplers(&device());
  samplers.read(document);
  backend::finish_queued_work(device());
  Measured measured;
  measured.peak = test::heap_use::most() - before;
  measured.held = test::heap_use::now() - before;
  measured.charged_peak = measured.charged_held = SamplerStore::made_bytes(document);
  ASSERT_EQ(samplers.size(), 5000u);
  expect_charged_as_taken(measured);
}

// ---------------------------------------------------------------- materials

class MaterialFiles : public AssetFiles {
 protected:
  SamplerStore samplers{&device()};
  MaterialStore materials{&manager(), &textures, &samplers};
};

TEST_F(MaterialFiles, MaterialsRoundTripWithEachSlotsOwnSampler) {
  auto texture = texture_2d("shared", pattern(2, 2, 0));
  auto diffuse_sampler = immediate()->create_sampler(backend::SamplerDesc{});
  backend::SamplerDesc point;
  point.mag_filter = 0;
  auto specular_sampler = immediate()->create_sampler(point);
  backend::Material* material = backend::create_default_material(manager(), "Brick");
  material->set_diffuse_texture(texture);
  material->set_specular_texture(texture);
  material->set_sampler_for(texture, diffuse_sampler);
  for (const auto& parameter : material->parameters()) {
    if (parameter->name() == "material.specularTex") {
      static_cast<backend::material::TextureMetaData*>(parameter.get())->set_sampler(specular_sampler);
    }
  }
  material->set_alpha_discard(true);
  materials.add(material);
  textures.add(texture);
  textures.set_store_image(0, false);

  const json document = materials.write();
  EXPECT_EQ(document["materials"][0].dump(),
            R"({"AlphaDiscard":"ON","Ambient":{"A":1.0,"B":0.10000000149011612,"G":0.10000000149011612,)"
            R"("R":0.10000000149011612},"Diffuse":{"A":1.0,"B":0.0,"G":0.0,"R":1.0},"Diffuse_sampler":0,)"
            R"("Diffuse_tex":0,"ID":)" +
                std::to_string(material->id()) +
                R"(,"Name":"Brick","Shineness":32.0,"Specular":{"A":1.0,"B":1.0,"G":1.0,"R":1.0},)"
                R"("Specular_sampler":1,"Specular_tex":0,"Transparency":"OFF","Type":"default"})");
  // A texture already in the store keeps its flag.
  EXPECT_FALSE(textures.store_image(0));
  EXPECT_EQ(samplers.size(), 2u);

  MaterialStore loaded(&manager(), &textures, &samplers);
  loaded.read(document);
  ASSERT_EQ(loaded.size(), 1u);
  backend::Material* read = loaded.get(0);
  EXPECT_NE(read, material);
  EXPECT_EQ(read->name(), "Brick");
  EXPECT_TRUE(read->alpha_discard());
  EXPECT_FALSE(read->transparency());
  EXPECT_EQ(read->diffuse_texture(), std::optional(texture));
  EXPECT_EQ(loaded.write()["materials"][0]["Specular_sampler"], 1);
  EXPECT_EQ(loaded.write()["materials"][0]["Diffuse_sampler"], 0);
}

// The materials a load reads are charged what they take, from their records
// to their copies in the material manager: never less than the heap they
// take at the most, and not much more.
TEST_F(MaterialFiles, MaterialsAreChargedWhatTheyTake) {
  for (int i = 0; i < 3; ++i) textures.add(texture_2d("t" + std::to_string(i), pattern(2, 2, 0)));
  samplers.add(immediate()->create_sampler(backend::SamplerDesc{}));
  const json colour = {{"R", 0.5}, {"G", 0.5}, {"B", 0.5}, {"A", 1}};
  json document = {{"materials", json::array()}};
  for (int i = 0; i < 3000; ++i) {
    json record = {{"Name", "m"},
                   {"Type", "default"},
                   {"Ambient", colour},
                   {"Diffuse", colour},
                   {"Specular", colour},
                   {"Shineness", 8},
                   {"AlphaDiscard", i % 2 ? "ON" : "OFF"},
                   {"Transparency", i % 3 ? "OFF" : "ON"}};
    const char* slots[] = {"Ambient", "Diffuse", "Specular"};
    for (int slot = 0; slot < i % 4; ++slot) {
      record[std::string(slots[slot]) + "_tex"] = slot;
      if (i % 5 == 0) record[std::string(slots[slot]) + "_sampler"] = 0;
    }
    document["materials"].push_back(record);
  }
  const std::uint64_t charged = MaterialStore::made_bytes(document) + json_values::kept_names_bytes(document);
  // As a workspace load makes them: read aside, then made in the manager,
  // and the ones read aside let go of.
  const std::int64_t before = test::heap_use::now();
  test::heap_use::reset_most();
  {
    DetachedMaterials detached;
    detached.read(materials, document);
    detached.attach(materials, manager());
  }
  const std::int64_t peak = test::heap_use::most() - before;
  ASSERT_EQ(materials.size(), 3000u);
  if (!test::heap_use::kCounts) return;
  EXPECT_GE(static_cast<std::int64_t>(charged), peak);
  EXPECT_LE(static_cast<double>(charged), 1.3 * static_cast<double>(peak));
}

TEST_F(MaterialFiles, AFailedReadMakesNoMaterial) {
  textures.add(texture_2d("t", pattern(2, 2, 0)));
  const std::size_t before = manager().materials().size();
  const json document = json::parse(R"({"materials": [
      {"Name": "ok", "Type": "default", "Ambient": {"R": 0, "G": 0, "B": 0, "A": 1},
       "Diffuse": {"R": 0, "G": 0, "B": 0, "A": 1}, "Specular": {"R": 0, "G": 0, "B": 0, "A": 1},
       "Shineness": 8, "AlphaDiscard": "on", "Transparency": true},
      {"Name": "bad", "Type": "default", "Ambient": {"R": 0, "G": 0, "B": 0, "A": 1},
       "Diffuse": {"R": 0, "G": 0, "B": 0, "A": 1}, "Specular": {"R": 0, "G": 0, "B": 0, "A": 1},
       "Shineness": 8, "AlphaDiscard": "OFF", "Transparency": "OFF", "Diffuse_tex": 2}]})");
  materials.deserialize(document);
  EXPECT_EQ(materials.last_error(), "invalid vector subscript");
  EXPECT_EQ(manager().materials().size(), before);
  EXPECT_EQ(materials.size(), 0u);

  json good = document;
  good["materials"].erase(1);
  good["materials"][0]["Ambient_sampler"] = 4;  // ignored without "Ambient_tex"
  materials.read(good);
  ASSERT_EQ(materials.size(), 1u);
  EXPECT_FALSE(materials.get(0)->alpha_discard());
  EXPECT_FALSE(materials.get(0)->transparency());
  EXPECT_EQ(manager().materials().size(), before + 1);
}

}  // namespace
}  // namespace corvan::k5

// ---------------------------------------------------------------- objects and components

namespace corvan::k5 {
namespace {

// Objects and their components, made as a load makes them, over stores that
// hold a mesh, a material, a cube map and a texture, and with one listed
// media player.
class SceneFiles : public AssetFiles {
 protected:
  void SetUp() override {
    AssetFiles::SetUp();
    meshes.add(backend::create_sphere(*immediate(), 0.5, 8, 4));
    materials.add(backend::create_default_material(manager(), "plain"));
    backend::TextureDesc cube;
    cube.meta = utils::ImageMetaData({8, 8}, utils::pix::RGBA8);
    cube.target = backend::texture::target_type::cube_map;
    textures.add(immediate()->create_texture("sky", cube, false));
    textures.add(texture_2d("shown", pattern(8, 8, 0)));
  }

  // A store with every serializer, as a load's is.
  ComponentStore& new_component_store() {
    ComponentStore& store = component_stores.emplace_back();
    ComponentSerializerSetup setup;
    setup.components = &store;
    setup.tasks = std::make_shared<ActionTaskStore>(&store);
    setup.meshes = &meshes;
    setup.textures = &textures;
    setup.materials = &materials;
    setup.players = [this] { return media_link::PlayerEntries{{"Desk", {}, player}}; };
    setup.register_all();
    return store;
  }

  // Frames until the heap stays as it is: by then the device has let go of
  // what the frames before made and dropped.
  void draw_until_settled() {
    auto& worker = dynamic_cast<backend::DeviceDX11&>(device()).worker_executor();
    std::int64_t before = -1;
    for (int round = 0; round < 20 && test::heap_use::now() != before; ++round) {
      before = test::heap_use::now();
      for (int frame = 0; frame < 2; ++frame) render().render_frame();
      worker.wait_for_posted();
      backend::finish_queued_work(device());
    }
  }

  // A charge taken before anything is made and held to the load's end
  // covers the most that making it takes, and not much more, but for what
  // the device takes meanwhile for all its objects (`others`).
  static void expect_charge_covers(std::uint64_t charge, const Measured& measured,
                                   std::int64_t others = std::int64_t{64} << 10) {
    if (!test::heap_use::kCounts) return;
    EXPECT_GE(static_cast<std::int64_t>(charge) + others, measured.peak);
    EXPECT_LE(static_cast<double>(charge), 1.3 * static_cast<double>(measured.peak) + static_cast<double>(others));
  }

  // What `make` takes of the heap. What each case makes is kept to the end
  // of the test, so that nothing is let go of while the next is measured.
  // What the device's recording blocks grow by meanwhile is the device's.
  template <class Make>
  Measured measure_making(Make&& make) {
    const std::int64_t recording = recording_bytes();
    const std::int64_t before = test::heap_use::now();
    test::heap_use::reset_most();
    make();
    const std::int64_t recorded = recording_bytes();
    Measured measured;
    measured.peak = test::heap_use::most() - before;
    measured.held = test::heap_use::now() - before - (recorded - recording);
    return measured;
  }

  SamplerStore samplers{&device()};
  MaterialStore materials{&manager(), &textures, &samplers};
  MeshStore meshes{&device()};
  std::shared_ptr<media::IMediaPlayer> player = std::make_shared<test::StillPlayer>();
  std::list<ComponentStore> component_stores;
};

json scene_object(const std::string& name, json positions) {
  return {{"name", name}, {"Components", std::move(positions)}};
}

json components_document(const char* key, const json& data, int count) {
  json elements = json::array();
  for (int i = 0; i < count; ++i) elements.push_back({{"key", key}, {"data", data}});
  return {{"Components", std::move(elements)}};
}

// What the scene takes for each object, its name and its components'
// entries, in its group or among the roots, is what the load charges for
// it before it is made: names as the editor gives them and of every length
// a name's copy grows through, objects listing several components, groups
// of many children, deep chains.
TEST_F(SceneFiles, ObjectsAreChargedWhatTheSceneTakesForThem) {
  ComponentStore& components = new_component_store();
  for (int i = 0; i < 3000; ++i) {
    components.add({typeid(engine::TranslationComponent), std::make_shared<engine::TranslationComponent>()});
  }
  constexpr int kObjects = 20'000;
  const auto roots = [&](const std::function<json(int)>& object) {
    json list = json::array();
    for (int i = 0; i < kObjects; ++i) list.push_back(object(i));
    return json{{"Objs", std::move(list)}};
  };
  json groups = json::array();
  for (int g = 0; g < kObjects / 50; ++g) {
    json group = scene_object("Group " + std::to_string(g), {g % 1000});
    for (int c = 0; c < 49; ++c) group["Children"].push_back(scene_object("Child", {1000 + c}));
    groups.push_back(std::move(group));
  }
  json chains = json::array();
  for (int c = 0; c < kObjects / 200; ++c) {
    json link = scene_object("Leaf", json::array());
    for (int depth = 1; depth < 200; ++depth) {
      link = {{"name", "Link"}, {"Components", {depth}}, {"Children", {std::move(link)}}};
    }
    chains.push_back(std::move(link));
  }
  struct Case {
    const char* name;
    json document;
  };
  const Case cases[] = {
      {"roots named as the editor names them",
       roots([](int i) { return scene_object("Object " + std::to_string(i), json::array()); })},
      {"roots named with 16 to 40 bytes",
       roots([](int i) { return scene_object(std::string(16 + i % 25, 'n'), json::array()); })},
      {"roots listing three components", roots([](int i) {
         return scene_object("Object", {i % 1000, 1000 + i % 1000, 2000 + i % 7});
       })},
      {"groups of 49 children", {{"Objs", groups}}},
      {"chains 200 deep", {{"Objs", chains}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine::Scene scene{std::weak_ptr<engine::scene_::IObjObserver>()};
    const std::uint64_t charge = SceneDeserializer::made_bytes(c.document) + json_values::kept_names_bytes(c.document);
    const Measured measured = measure_making([&] { SceneDeserializer(scene, components).read(c.document); });
    ASSERT_EQ(scene.roots.size(), c.document["Objs"].size());
    expect_charge_covers(charge, measured);
  }
}

// Each kind of component the back end does not draw is charged what making
// it takes, the lists it keeps following the data's, beside its entry in
// the component store.
TEST_F(SceneFiles, ComponentsAreChargedWhatTheyTake) {
  const auto triple = [](const char* x, const char* y, const char* z) { return json{{x, 1.0}, {y, 2.0}, {z, 3.0}}; };
  const json hundred_positions(100, 0);
  json hundred_actions = json::array();
  for (int i = 0; i < 100; ++i) hundred_actions.push_back({{"index", 0}, {"start", i * 10.0}, {"duration", 5.0}});
  const json action = {{"duration", 1000.0}, {"play_speed", 1.0}, {"name", "Wave"}};
  // The editor's view, in whose renderer each light has an entry.
  const engine::CameraComponent view(64, 64);
  struct Case {
    const char* name;
    const char* key;
    json data;
    int count;
  };
  const Case cases[] = {
      {"transforms",
       "Translation",
       {{"translate", triple("X", "Y", "Z")}, {"rotate", triple("X", "Y", "Z")}, {"scale", triple("X", "Y", "Z")}},
       1000},
      {"visibility switches", "Graphics", {{"Graphics", true}}, 1000},
      {"meshes of one mesh", "Mesh", {{"meshes", {0}}}, 1000},
      {"meshes of a hundred meshes", "Mesh", {{"meshes", hundred_positions}}, 100},
      {"materials of one material", "Material", {{"materials", {0}}}, 1000},
      {"materials of a hundred materials", "Material", {{"materials", hundred_positions}}, 100},
      {"lights",
       "Light",
       {{"Type", 0},
        {"Intensity", 1.0},
        {"Cutoff", 0.3},
        {"OuterCutoff", 0.5},
        {"ConstantFactor", 1.0},
        {"LinearFactor", 0.1},
        {"QuadraticFactor", 0.0},
        {"Color", triple("R", "G", "B")},
        {"Direction", triple("X", "Y", "Z")},
        {"LightON", true},
        {"ShadowEnabled", false}},
       1000},
      {"sky boxes", "SkyBox", {{"SkyBox", 0}}, 1000},
      {"video sources", "VideoSource", {{"version", "0.1.0"}, {"color_source", "Desk"}}, 1000},
      {"actions", "Action", action, 1000},
      {"sequences without actions", "ActionSeq", {{"duration", 0.0}, {"name", "Show"}}, 1000},
      {"sequences of a hundred actions",
       "ActionSeq",
       {{"duration", 1000.0}, {"name", "Show"}, {"actions", hundred_actions}},
       100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json document = components_document(c.key, c.data, c.count);
    // The sequences' actions are the store's first component.
    document["Components"].insert(document["Components"].begin(), json{{"key", "Action"}, {"data", action}});
    ComponentStore& store = new_component_store();
    const std::uint64_t charge = ComponentStore::made_bytes(document) + json_values::kept_names_bytes(document);
    const Measured measured = measure_making([&] { store.read(document); });
    ASSERT_EQ(store.size(), static_cast<std::size_t>(c.count) + 1);
    ASSERT_NE(store.get(1).component, nullptr);
    expect_charge_covers(charge, measured);
  }
}

// A camera or a screen is charged what it takes up to the end of its first
// frame, whatever its size: a camera's renderer with its binders' textures
// and its targets of its size, a screen's renderer with the texture of its
// size that it makes, or its window.
TEST_F(SceneFiles, CamerasAndScreensAreChargedWhatTheyTakeToTheirFirstFrame) {
  const auto camera = [](int width, int height) {
    const json triple = {{"x", 0.0}, {"y", 1.0}, {"z", 0.0}};
    return json{{"dimension", {{"x", width}, {"y", height}}},
                {"near_plane", 0.1},
                {"far_plane", 100.0},
                {"fovy", 45.0},
                {"up_vector", triple},
                {"front_vector", triple},
                {"bg_color", {{"x", 0.0}, {"y", 0.0}, {"z", 0.0}, {"w", 1.0}}},
                {"capture_enabled", false}};
  };
  const auto screen = [](double width, double height, int type) {
    return json{{"width", width}, {"height", height}, {"type", type}, {"visibility", true}};
  };
  json shown = screen(256, 256, 0);
  shown["screen_texture"] = 1;
  struct Case {
    const char* name;
    const char* key;
    json data;
    int count;
  };
  std::vector<Case> cases = {
      {"screens with a texture of their own", "Screen", screen(256, 256, 0), 4},
      {"a large screen", "Screen", screen(2048, 1024, 0), 1},
      {"screens showing a texture of the set", "Screen", shown, 4},
      {"small cameras", "Camera", camera(64, 64), 4},
      {"a camera of 1024 x 768", "Camera", camera(1024, 768), 1},
      {"a camera of 2048 x 2048", "Camera", camera(2048, 2048), 1},
  };
  // A window needs the desktop.
  if (std::getenv("DISPLAY")) cases.insert(cases.begin() + 3, {"a window", "Screen", screen(1024, 768, 1), 1});
  // What a process makes once, with its first camera, screen and window, is
  // made beforehand.
  ComponentStore& first = new_component_store();
  first.read(components_document("Camera", camera(32, 32), 1));
  first.read(components_document("Screen", screen(32, 32, 0), 1));
  if (std::getenv("DISPLAY")) first.read(components_document("Screen", screen(32, 32, 1), 1));
  draw_until_settled();
  // The device keeps the storage of textures let go of for two seconds, to
  // give it to the next of the same shape (the binders' textures of a camera
  // of an earlier test): what each case makes is made anew.
  std::this_thread::sleep_for(std::chrono::milliseconds(3500));
  draw_until_settled();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const json document = components_document(c.key, c.data, c.count);
    ComponentStore& store = new_component_store();
    const std::uint64_t charge = ComponentStore::made_bytes(document);
    const Measured made = measure_making([&] { store.read(document); });
    // What the frames keep for it once they drew it; the blocks a frame
    // takes and lets go of for its own work (up to tens of MiB for large
    // targets) are the frame's.
    const Measured drawn = measure_making([&] { draw_until_settled(); });
    ASSERT_EQ(store.size(), static_cast<std::size_t>(c.count));
    Measured measured;
    measured.held = made.held + drawn.held;
    measured.peak = std::max(made.peak, measured.held);
    // The driver keeps a few hundred KiB more of its own now and then on a
    // busy machine.
    expect_charge_covers(charge, measured, std::int64_t{1} << 20);
  }
}

// A set of objects takes what its load charges, its documents and the
// objects and components made of them: the least budget that loads it is
// never less than the most the load takes, nor much more, and one byte less
// is refused as the load makes what it charged last, naming its file.
TEST_F(SceneFiles, ASetOfObjectsTakesWhatItsLoadChargesAndIsRefusedPastIt) {
  struct Case {
    const char* name;
    bool components;
    const char* refused;
  };
  const Case cases[] = {
      {"named objects in groups", false, "master.json"},
      {"objects with a transform and a visibility switch", true, "components.json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine::Scene scene{std::weak_ptr<engine::scene_::IObjObserver>()};
    WorkspaceManager workspace([&]() -> engine::Scene& { return scene; }, &manager(), &device(), nullptr);
    for (int g = 0; g < 100; ++g) {
      auto group = scene.create_obj();
      group->set_name("Group " + std::to_string(g));
      scene.add_obj(group, nullptr);
      for (int i = 0; i < 49; ++i) {
        auto object = scene.create_obj();
        object->set_name("Object " + std::to_string(g) + "." + std::to_string(i));
        if (c.components) {
          object->add_component<engine::TranslationComponent>();
          object->add_component<engine::GraphicsComponent>();
        }
        scene.add_obj(object, group);
      }
    }
    const fs::path set = folder / c.name;
    workspace.save(set.string());
    // Once, for what the first load sets up.
    workspace.load(set.string());
    backend::finish_queued_work(device());
    const std::int64_t before = test::heap_use::now();
    test::heap_use::reset_most();
    workspace.load(set.string());
    const std::int64_t peak = test::heap_use::most() - before;
    const std::uint64_t low = test::least_load_memory([&] { workspace.load(set.string()); });
    {
      const test::LoadMemoryLimit limit(low - 1);
      try {
        workspace.load(set.string());
        ADD_FAILURE() << "loaded";
      } catch (const std::runtime_error& error) {
        EXPECT_EQ(error.what(), std::string(c.refused) + ": Cannot make the names and objects of " + c.refused +
                                    ": the set needs more memory than a set may take (" + std::to_string(low - 1) +
                                    " bytes)");
      }
    }
    ASSERT_EQ(scene.roots.size(), 100u);
    if (!test::heap_use::kCounts) continue;
    // The objects the load replaces are let go of as it ends, after its peak.
    EXPECT_GE(static_cast<std::int64_t>(low) + (64 << 10), peak);
    EXPECT_LE(static_cast<double>(low), 1.3 * static_cast<double>(peak) + (64 << 10));
  }
}

}  // namespace
}  // namespace corvan::k5
