// The material pass of one camera, read back: targets, the ambient pass, the
// sky box behind the scene, textures per material and the error paths.
#include "backend/passes/material_pass.hpp"

#include <gtest/gtest.h>

#include "backend/device/errors.hpp"
#include "pass_fixture.hpp"
#include "support/log_capture.hpp"

namespace corvan::backend::testing {
namespace {

// Each test gets a material pass fed by the fixture's cached pipelines, a camera five units back
// on z at the fixture's default 200 by 200 size, and a quad of half-size 1.
class MaterialPassTest : public PassTest {
 protected:
  MaterialPass pass{device, pipelines};
  Camera camera = camera_at({0, 0, -5});
  std::shared_ptr<Mesh> quad = make_facing_quad(1.0f);

  // Records one frame and reads back its colour output. If the colour output is missing, it
  // returns an empty image so the failed expectation is reported instead of a crash.
  utils::Image<> render(const std::shared_ptr<CommandList>& commands, const MaterialPass::LightLists& lights = {},
                        const std::shared_ptr<Texture>& env = nullptr) {
    pass.record(camera, commands, lights, env);
    auto [colour, depth] = pass.get_outputs();
    EXPECT_TRUE(colour);
    EXPECT_TRUE(depth);
    return colour ? read_level(colour) : utils::Image<>{};
  }

  // Uploads the same 4 by 4 solid image to all six faces, so the sky box looks the same in every
  // direction.
  std::shared_ptr<Texture> solid_cube(Rgba colour) {
    auto cube = make_texture("environment", {4, 4}, utils::pix::RGBA8, false, texture::target_type::cube_map);
    std::vector<utils::Image<>> faces;
    for (int i = 0; i < 6; ++i) faces.push_back(solid_image({4, 4}, colour));
    immediate->update_cube_texture(cube, faces);
    return cube;
  }
};

TEST_F(MaterialPassTest, TargetsAreMadeAtTheCamerasSizeAndKeptWhileItStays) {
  // Before any record, both outputs are empty pointers.
  EXPECT_EQ(pass.get_outputs(), (std::pair<std::shared_ptr<Texture>, std::shared_ptr<Texture>>{}));
  auto commands = std::make_shared<CommandList>();
  pass.record(camera, commands, {}, nullptr);
  const auto [colour, depth] = pass.get_outputs();
  ASSERT_TRUE(colour && depth);
  EXPECT_EQ(colour->name, "Material Pass Color");
  EXPECT_EQ(depth->name, "Material Pass Depth");
  EXPECT_EQ(colour->levels.at(0).meta.size, (utils::ImgSize{200, 200}));
  EXPECT_EQ(colour->levels.at(0).meta.format, utils::pix::RGBA8);
  EXPECT_EQ(depth->levels.at(0).meta.format, utils::pix::Depth24Stencil8);
  // Recording again with an unchanged camera size keeps the same textures, which is checked by
  // pointer.
  pass.record(camera, commands, {}, nullptr);
  EXPECT_EQ(pass.get_outputs().first, colour);
  EXPECT_EQ(pass.get_outputs().second, depth);

  // A new camera size replaces both textures with new ones of exactly that size.
  camera.dimension = {120, 80};
  pass.record(camera, commands, {}, nullptr);
  const auto [resized, resized_depth] = pass.get_outputs();
  EXPECT_NE(resized, colour);
  EXPECT_NE(resized_depth, depth);
  EXPECT_EQ(resized->levels.at(0).meta.size, (utils::ImgSize{120, 80}));
  EXPECT_EQ(resized_depth->levels.at(0).meta.size, (utils::ImgSize{120, 80}));
}

TEST_F(MaterialPassTest, AmbientPassDrawsEachMeshInItsAmbientColourFromTheFirstFrameOn) {
  auto image = render(commands_of({{material({0.2f, 0.4f, 0.6f, 1.0f}), quad}}));
  // Ambient 0.2, 0.4, 0.6 becomes 51, 102, 153 in bytes.
  EXPECT_EQ(pixel(image, 100, 100), (Rgba{51, 102, 153, 255}));
  EXPECT_EQ(pixel(image, 5, 5), (Rgba{0, 0, 0, 0}));
  // The next frame clears and draws again.
  image = render(commands_of({{material({1.0f, 0.0f, 0.0f, 0.0f}), quad}}));
  // An ambient alpha of 0 still gives alpha 255, so the picture's alpha does not come from the
  // ambient alpha.
  EXPECT_EQ(pixel(image, 100, 100), (Rgba{255, 0, 0, 255}));
}

TEST_F(MaterialPassTest, ADiffuseTextureTintsOnlyItsOwnMaterial) {
  auto texture = solid_texture({4, 4}, {255, 0, 0, 255});
  auto textured = material({1, 1, 1, 1});
  textured.textures[1] = texture;
  auto left = make_facing_quad(0.5f, {1, 0, 0});
  auto right = make_facing_quad(0.5f, {-1, 0, 0});
  // The same white ambient is used on both quads; only the left one has a texture in slot 1.
  const auto image = render(commands_of({{textured, left}, {material({1, 1, 1, 1}), right}}));
  // World +x lies on the image's left for this camera.
  EXPECT_EQ(pixel(image, 65, 100), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(pixel(image, 135, 100), (Rgba{255, 255, 255, 255}));
}

// A video's texture takes each frame at its size: a frame of another size
// (a cutting crop) replaces the Direct3D texture behind the same handle, and
// the next frame draws the new one, as it draws every later upload.
TEST_F(MaterialPassTest, ADiffuseTextureUploadedAtAnotherSizeShowsInTheNextFrame) {
  auto texture = solid_texture({4, 4}, {255, 0, 0, 255});
  auto textured = material({1, 1, 1, 1});
  textured.textures[1] = texture;
  const auto commands = commands_of({{textured, quad}});
  EXPECT_EQ(pixel(render(commands), 100, 100), (Rgba{255, 0, 0, 255}));
  // An upload of another size changes the texture's recorded size to 8 by 2 through the same
  // handle.
  immediate->update_texture(texture, solid_image({8, 2}, {0, 0, 255, 255}));
  ASSERT_EQ(texture->levels.at(0).meta.size, (utils::ImgSize{8, 2}));
  // The very next frame already samples the new blue image.
  EXPECT_EQ(pixel(render(commands), 100, 100), (Rgba{0, 0, 255, 255}));
  immediate->update_texture(texture, solid_image({8, 2}, {0, 255, 0, 255}));
  // A later upload at the same new size also shows, so the pass does not keep the first
  // replacement.
  EXPECT_EQ(pixel(render(commands), 100, 100), (Rgba{0, 255, 0, 255}));
}

TEST_F(MaterialPassTest, TheSkyBoxFillsOnlyWhatNothingElseCovers) {
  // The camera stands at the origin, and the small quad at z = 0.6 covers only the middle of the
  // picture.
  camera = camera_at({0, 0, 0});
  auto near_quad = make_facing_quad(0.2f, {0, 0, 0.6f});
  const auto commands = commands_of({{material({0.0f, 0.0f, 1.0f, 1.0f}), near_quad}});
  auto image = render(commands, {}, solid_cube({0, 200, 0, 255}));
  // Where the quad is drawn, the sky box must not overwrite it.
  EXPECT_EQ(pixel(image, 100, 100), (Rgba{0, 0, 255, 255}));
  EXPECT_EQ(pixel(image, 5, 5), (Rgba{0, 200, 0, 255}));
  // Both the corner and the right edge show the cube colour, because nothing else covers them.
  EXPECT_EQ(pixel(image, 195, 100), (Rgba{0, 200, 0, 255}));
  // Without an environment texture the background stays clear.
  image = render(commands);
  EXPECT_EQ(pixel(image, 5, 5), (Rgba{0, 0, 0, 0}));
  EXPECT_EQ(pixel(image, 100, 100), (Rgba{0, 0, 255, 255}));
}

TEST_F(MaterialPassTest, TheSkyBoxSurroundsTheCameraWhereverItStands) {
  // The camera is far from the origin, with the quad five units in front of it.
  camera = camera_at({30, -4, -50});
  const auto commands = commands_of({{material({0.0f, 0.0f, 1.0f, 1.0f}), make_facing_quad(1.0f, {30, -4, -45})}});
  const auto image = render(commands, {}, solid_cube({0, 200, 0, 255}));
  EXPECT_EQ(pixel(image, 100, 100), (Rgba{0, 0, 255, 255}));
  // All four corners show the cube colour, so the sky box moves with the camera rather than
  // staying at the origin.
  for (const auto& [x, y] : {std::pair{2, 2}, std::pair{197, 2}, std::pair{2, 197}, std::pair{197, 197}}) {
    EXPECT_EQ(pixel(image, x, y), (Rgba{0, 200, 0, 255})) << x << ", " << y;
  }
}

TEST_F(MaterialPassTest, TheSkyBoxReadsTheCubeMapInTheViewDirection) {
  camera = camera_at({0, 0, 0});
  auto cube = make_texture("faces", {4, 4}, utils::pix::RGBA8, false, texture::target_type::cube_map);
  std::vector<utils::Image<>> faces;
  for (std::uint8_t i = 0; i < 6; ++i)
    faces.push_back(solid_image({4, 4}, {static_cast<std::uint8_t>(40 * i), 0, 0, 255}));
  immediate->update_cube_texture(cube, faces);
  // Looking along +z the middle of the picture shows the +z face (index 4).
  auto image = render(std::make_shared<CommandList>(), {}, cube);
  EXPECT_EQ(pixel(image, 100, 100), (Rgba{160, 0, 0, 255}));
  // Turned to look along -z, the centre reads face index 5: 40 x 5 = 200.
  camera = camera_at({0, 0, 0}, {0, 0, -1});
  image = render(std::make_shared<CommandList>(), {}, cube);
  EXPECT_EQ(pixel(image, 100, 100), (Rgba{200, 0, 0, 255}));
}

TEST_F(MaterialPassTest, AZeroSizedCameraIsSkippedWithOneLogLine) {
  auto commands = commands_of({{material({1, 1, 1, 1}), quad}});
  // This good frame sets the outputs that the skipped frames must leave untouched.
  pass.record(camera, commands, {}, nullptr);
  const auto before = pass.get_outputs();
  test::LogCapture capture(logger());
  camera.dimension = {0, 600};
  // A zero width or height makes record return without throwing, three times here and once more
  // below.
  for (int i = 0; i < 3; ++i) EXPECT_NO_THROW(pass.record(camera, commands, {}, nullptr));
  camera.dimension = {600, 0};
  EXPECT_NO_THROW(pass.record(camera, commands, {}, nullptr));
  // Four skipped records with two different zero sizes produce a single log line.
  EXPECT_EQ(capture.count_containing("not Rendered"), 1u);
  EXPECT_EQ(pass.get_outputs(), before);
}

TEST_F(MaterialPassTest, AMissingPipelineOrCommandListIsAClearError) {
  auto commands = std::make_shared<CommandList>();
  MaterialPass::LightLists lights;
  lights.spot_lights.push_back({});
  // This source hands out every pipeline except "Phong Spot", and the one spot light in the list
  // needs it.
  MaterialPass without_lights(device, [this](std::string_view name, const utils::ImgSize& size) {
    return name == "Phong Spot" ? std::shared_ptr<GraphicsPipeline>() : pipelines(name, size);
  });
  // The missing spot pipeline fails the record with a configuration error.
  EXPECT_THROW(without_lights.record(camera, commands, lights, nullptr), excpt::InvalidConfigError);
  // What was submitted before the failure can still be waited for.
  EXPECT_TRUE(without_lights.get_outputs().first);

  // An empty pipeline source cannot supply any pipeline, so even a frame without lights fails.
  MaterialPass without_source(device, PipelineSource{});
  EXPECT_THROW(without_source.record(camera, commands, {}, nullptr), excpt::InvalidConfigError);
  // A null command list is rejected as an invalid argument.
  EXPECT_THROW(pass.record(camera, nullptr, {}, nullptr), std::invalid_argument);
}

TEST_F(MaterialPassTest, AFailingPassLeavesItsBinderDetached) {
  auto missing = std::make_shared<Mesh>();
  // No mesh with this id was created, so drawing it fails with out_of_range.
  missing->id = 99999;
  const auto broken = commands_of({{material({1, 1, 1, 1}), missing}});
  EXPECT_THROW(pass.record(camera, broken, {}, nullptr), std::out_of_range);
  // The binder's blocks are written straight to the device again, and the
  // next frame draws normally.
  const auto image = render(commands_of({{material({0.0f, 1.0f, 0.0f, 1.0f}), quad}}));
  // After the failure, the next frame draws its green quad normally.
  EXPECT_EQ(pixel(image, 100, 100), (Rgba{0, 255, 0, 255}));
}

TEST_F(MaterialPassTest, TheCubeMeshHasFourVerticesPerFaceAndTwelveTriangles) {
  auto cube = make_cube_mesh(device);
  // 36 indices make 12 triangles, two for each of the 6 faces.
  EXPECT_EQ(immediate->get_index_count(cube->id), 36u);
  std::vector<std::array<std::uint32_t, 3>> triangles;
  immediate->read_mesh_indices(cube->id, &triangles, 4, 12);
  ASSERT_EQ(triangles.size(), 12u);
  EXPECT_EQ(triangles.front(), (std::array<std::uint32_t, 3>{0, 1, 2}));
  // The last triangle follows make_quad's second-triangle order, 2, 1, 3, shifted by 20 for the
  // sixth face.
  EXPECT_EQ(triangles.back(), (std::array<std::uint32_t, 3>{22, 21, 23}));
  // Locations 0 and 2 carry positions and normals, as in make_quad, at 12 bytes each (3 floats)
  // for 24 vertices, 6 faces times 4.
  for (const auto& [location, width] : {std::pair{0, 12u}, std::pair{2, 12u}}) {
    std::vector<std::array<float, 3>> values;
    immediate->read_mesh_attribute(cube->id, &values, 0, 4, width, location);
    EXPECT_EQ(values.size(), 24u) << location;
  }
  std::vector<std::array<float, 2>> coords;
  // Texture coordinates sit at location 3 with 8 bytes (2 floats) each.
  immediate->read_mesh_attribute(cube->id, &coords, 0, 4, 8, 3);
  ASSERT_EQ(coords.size(), 24u);
  EXPECT_EQ(coords[1], (std::array<float, 2>{0, 1}));
}

}  // namespace
}  // namespace corvan::backend::testing
