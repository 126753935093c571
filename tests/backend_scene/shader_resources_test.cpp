// The shader description's shaders by name and the pipeline cache's ring of
// three sizes per shader.
#include "backend/scene/shader_resources.hpp"

#include <gtest/gtest.h>

#include "backend/scene/filter.hpp"
#include "backend/scene/mesh_primitives.hpp"
#include "scene_fixture.hpp"
#include "support/log_capture.hpp"

namespace corvan::backend::testing {
namespace {

// Every test loads the shader description afresh and builds a pipeline cache over it.
class PipelineResourcesTest : public SceneGpuTest {
 protected:
  std::shared_ptr<ShaderResources> shaders = load_shaders();
  PipelineResources pipelines{device, shaders};
};

// Each name must resolve to itself with a shader, and must give a pipeline for a 16 x 16 size.
TEST_F(PipelineResourcesTest, EveryNamedShaderOfTheSceneAndPassesIsLoaded) {
  for (const char* name : {"default", "Custom Color", "Phong Spot", "Phong Dir", "Phong Point", "Env Map"}) {
    const auto entry = shaders->get(name);
    EXPECT_EQ(entry.name, name);
    EXPECT_TRUE(entry.shader) << name;
    EXPECT_TRUE(pipelines.get_or_create(name, {16, 16})) << name;
  }
}

TEST_F(PipelineResourcesTest, ThreeSizesPerNameTheFourthReplacesTheOldest) {
  test::LogCapture log(logger());
  // In sequence: 10 is made; 20 is made and logged; 10 hits; 30 and 40 are made, 40 pushing out
  // 10. Asking for 10 again makes it anew and pushes out 20, so 30 and 40 still hit and 20 has to
  // be made again.
  const auto a = pipelines.get_or_create("default", {10, 10});
  EXPECT_EQ(log.count("Creating Pipeline default"), 0u) << "the first pipeline of a name is not announced";
  EXPECT_EQ(pipelines.get_or_create("default", {10, 10}), a);
  const auto b = pipelines.get_or_create("default", {20, 10});
  EXPECT_EQ(log.count("Creating Pipeline default"), 1u);
  EXPECT_EQ(pipelines.get_or_create("default", {10, 10}), a);
  const auto c = pipelines.get_or_create("default", {30, 10});
  const auto d = pipelines.get_or_create("default", {40, 10});  // replaces a
  EXPECT_NE(pipelines.get_or_create("default", {10, 10}), a);   // replaces b
  EXPECT_EQ(pipelines.get_or_create("default", {30, 10}), c);
  EXPECT_EQ(pipelines.get_or_create("default", {40, 10}), d);
  EXPECT_NE(pipelines.get_or_create("default", {20, 10}), b);
  EXPECT_NE(pipelines.get_or_create("Custom Color", {40, 10}), d) << "names do not share pipelines";
}

TEST_F(PipelineResourcesTest, UnknownNameThrowsAndCachesNothing) {
  test::LogCapture log(logger());
  for (int attempt = 0; attempt < 2; ++attempt) {
    // Nothing is cached on failure, so the second attempt throws and logs at error level exactly
    // as the first did.
    try {
      pipelines.get_or_create("No Such Shader", {8, 8});
      FAIL() << "a pipeline was made";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "Shader No Such Shader Not present");
    }
  }
  EXPECT_EQ(log.count("Shader No Such Shader Not present", spdlog::level::err), 2u);
  EXPECT_EQ(log.count("Creating Pipeline No Such Shader"), 0u) << "no ring was stored";
}

TEST_F(PipelineResourcesTest, FirstOfTwoEqualNamesWins) {
  auto entries = shaders->entries();
  // The copy of the first entry has its shader cleared. A lookup that found this second entry
  // would therefore give a null shader.
  auto second = entries.front();
  second.shader.reset();
  entries.push_back(second);
  const ShaderResources twice(entries);
  EXPECT_TRUE(twice.get(entries.front().name).shader);
}

TEST_F(PipelineResourcesTest, FilterCommonsOwnTheirMeshesAndShareTheCache) {
  auto cache = std::make_shared<PipelineResources>(device, shaders);
  // The first common has no shaders of its own, and shader lookups for it go through the shared
  // cache.
  PipeFilterCommon first(device, nullptr, cache);
  PipeFilterCommon second(device, shaders, cache);
  // A single common gives back the same plane mesh each time, while two commons never share mesh
  // ids. Pipelines for the same name and size do come from the shared cache.
  EXPECT_EQ(first.plane_mesh(), first.plane_mesh());
  EXPECT_NE(first.plane_mesh()->mesh->id, second.plane_mesh()->mesh->id);
  EXPECT_NE(first.cube_mesh()->mesh->id, second.cube_mesh()->mesh->id);
  EXPECT_EQ(first.device(), &device);
  EXPECT_TRUE(first.shader("default")) << "a common without shaders asks the cache's";
  EXPECT_EQ(first.pipeline("default", {8, 8}), second.pipeline("default", {8, 8}));
}

}  // namespace
}  // namespace corvan::backend::testing
