/*
 * Exercises the asynchronous texture paths on the shared test device. These are a resource tank
 * holding indexed entries of mixed types, updaters that record uploads on a deferred context, and
 * reads that record copies to be fetched later. The fixture acts as a job list. A test prepares
 * and runs an updater or read on its own deferred context, then execute() runs the pre-tasks, the
 * finished command list and the post-tasks in that order. Results are checked by reading the
 * texture back through the immediate context under the device mutex.
 */
#include "backend/device/async_texture.hpp"

#include <gtest/gtest.h>

#include <mutex>

#include "backend/device/resource_tank.hpp"
#include "backend/device/texture_manager.hpp"
#include "device_fixture.hpp"

using namespace corvan::backend;
using namespace corvan::utils;

namespace {

// Indices are handed out in insertion order from 0, whatever the entry type. An index past the end
// throws out_of_range. Asking for the wrong type throws invalid_argument with a fixed message, and
// the right type still reads back.
TEST(ResourceTank, IndicesAndTypeChecks) {
  ResourceTank tank;
  EXPECT_EQ(tank.add(winrt::com_ptr<ID3D11Texture2D>()), 0u);
  EXPECT_EQ(tank.add(winrt::com_ptr<ID3D11Texture2D>()), 1u);
  EXPECT_EQ(tank.add_entry(std::make_unique<ImageData>(ImgSize{1, 1}, pix::R8)), 2u);
  EXPECT_NO_THROW(tank.get<winrt::com_ptr<ID3D11Texture2D>>(1));
  EXPECT_THROW(tank.get<winrt::com_ptr<ID3D11Texture2D>>(3), std::out_of_range);
  try {
    tank.get<winrt::com_ptr<ID3D11Texture2D>>(2);
    FAIL() << "a mip image was taken as a texture";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Type Cast Not Found");
  }
  EXPECT_EQ(tank.get<std::unique_ptr<ImageData>>(2)->meta.size, (ImgSize{1, 1}));
}

// Records on a fresh deferred context and executes the way a job list does:
// pre-tasks, the command list under the device mutex, then follow-up tasks.
class AsyncTextureTest : public ::testing::Test {
 protected:
  // The one device group shared across the test process; its mutex guards the immediate context,
  // which execute and read_now use.
  DevGroup& group = test_device::device().dev_group();
  TextureManager textures{group.device.get()};
  TaskQueue pre_tasks;
  TaskQueue post_tasks;
  ResourceTank tank;
  winrt::com_ptr<ID3D11DeviceContext> deferred;

  // A fresh deferred context per test, so commands recorded in one test can never be executed by
  // another.
  void SetUp() override { ASSERT_EQ(group.device->CreateDeferredContext(0, deferred.put()), S_OK); }

  std::shared_ptr<Texture> make(std::uint64_t width, std::uint64_t height, bool mips,
                                texture::target_type target = texture::target_type::texture_2d) {
    TextureDesc desc;
    desc.generate_mip_map = mips;
    desc.meta = ImageMetaData(ImgSize{width, height}, pix::RGBA8);
    desc.target = target;
    return textures.create_render_texture("async", desc);
  }

  // Pre-tasks run before the command list because the list may write into resources they create.
  // In the new-size upload, the texture is swapped only here, by the one queued pre-task.
  void execute() {
    winrt::com_ptr<ID3D11CommandList> list;
    ASSERT_EQ(deferred->FinishCommandList(FALSE, list.put()), S_OK);
    while (!pre_tasks.empty()) {
      pre_tasks.front()();
      pre_tasks.pop_front();
    }
    {
      // The immediate context is shared with everything else on the device and is not safe to use
      // from two threads at once, hence the lock.
      std::lock_guard lock(group.mutex);
      group.context->ExecuteCommandList(list.get(), FALSE);
    }
    while (!post_tasks.empty()) {
      post_tasks.front()();
      post_tasks.pop_front();
    }
  }

  // Copies the level out synchronously through the immediate context, so it takes the mutex. It
  // returns one image per array slice, which is six for a cube.
  std::vector<ImageData> read_now(const std::shared_ptr<Texture>& texture, std::uint32_t level) {
    std::lock_guard lock(group.mutex);
    return TextureStager(textures.at(texture->id).resource.get(), group.device.get(), group.context.get())
        .read_subresource(level);
  }
};

TEST_F(AsyncTextureTest, SameSizeUploadRecordsEveryLevelWithoutPreTask) {
  const auto texture = make(512, 256, true);
  // A full chain for 512x256 runs 512, 256, …, 1 on the wider side: 9 halvings plus the base
  // level, giving 10.
  ASSERT_EQ(texture->mip_levels, 10u);
  const ImageData image = test_device::pattern_image<ImageData>(512, 256, pix::RGBA8);
  AsyncTextureUpdater updater(group.device.get(), pre_tasks, tank, textures.at(texture->id), image);
  updater.prepare();
  updater.run(deferred.get());
  EXPECT_TRUE(pre_tasks.empty());
  // Ten levels minus level 0, which is uploaded from the given image itself, leaves 9 tank
  // entries.
  EXPECT_EQ(tank.size(), 9u) << "one generated image per level below 0";
  execute();
  EXPECT_EQ(read_now(texture, 0).at(0).data, image.data);
  // Level 3 of a 512x256 image is 64x32; the updater's generated data must match make_mip_level's
  // result byte for byte.
  EXPECT_EQ(read_now(texture, 3).at(0).data, tex_utils::make_mip_level(image, 3).data);
}

TEST_F(AsyncTextureTest, UploadOfANewSizeLandsInTheRecreatedTexture) {
  const auto texture = make(8, 8, false);
  ID3D11Texture2D* old = textures.at(texture->id).resource.get();
  const ImageData image = test_device::pattern_image<ImageData>(32, 16, pix::RGBA8);
  AsyncTextureUpdater updater(group.device.get(), pre_tasks, tank, textures.at(texture->id), image);
  updater.prepare();
  updater.run(deferred.get());
  // The 32x16 image does not fit the 8x8 texture, so recreating the texture is deferred to a
  // pre-task rather than done during run.
  EXPECT_EQ(pre_tasks.size(), 1u);
  EXPECT_EQ(textures.at(texture->id).resource.get(), old) << "nothing changes before execution";
  execute();
  EXPECT_NE(textures.at(texture->id).resource.get(), old);
  EXPECT_EQ(texture->levels.at(0).meta.size, (ImgSize{32, 16})) << "the handle follows the new size";
  // The recreated texture holds the full chain for its wider side of 32: 32, 16, 8, 4, 2, 1,
  // giving 6 levels.
  EXPECT_EQ(texture->mip_levels, 6u);
  const std::vector<ImageData> back = read_now(texture, 0);
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].data, image.data);
}

TEST_F(AsyncTextureTest, CubeUploadCopiesOneStagingTexture) {
  const auto cube = make(4, 4, false, texture::target_type::cube_map);
  std::vector<ImageData> faces;
  for (std::uint8_t face = 0; face < 6; ++face) {
    // Each face gets a different pattern seed (0, 30, …, 150), so faces written in the wrong slot
    // fail the comparison.
    faces.push_back(test_device::pattern_image<ImageData>(4, 4, pix::RGBA8, static_cast<std::uint8_t>(face * 30)));
  }
  {
    std::lock_guard lock(group.mutex);  // the cube's staging texture is filled on the immediate context
    AsyncTextureUpdater updater(AsyncTextureUpdater::Cube{}, group.device.get(), pre_tasks, tank, textures.at(cube->id),
                                faces.data());
    updater.prepare();
    updater.run(deferred.get());
  }
  // All six faces share one staging texture, so the cube upload adds a single tank entry.
  EXPECT_EQ(tank.size(), 1u);
  execute();
  const std::vector<ImageData> back = read_now(cube, 0);
  ASSERT_EQ(back.size(), 6u);
  for (std::size_t face = 0; face < 6; ++face) EXPECT_EQ(back[face].data, faces[face].data) << "face " << face;
}

TEST_F(AsyncTextureTest, ReadBackDeliversAfterExecution) {
  const auto texture = make(16, 8, true);
  const ImageData image = test_device::pattern_image<ImageData>(16, 8, pix::RGBA8);
  {
    std::lock_guard lock(group.mutex);
    // Fills level 0 right away so the read of level 1 has content; with mips on, level 1 is
    // expected to match make_mip_level.
    TextureStager(textures.at(texture->id).resource.get(), group.device.get(), group.context.get()).upload_level(image);
  }
  // Level 1 of a 16x8 texture is 8x4, which the result size checks.
  auto read = std::make_shared<AsyncTextureRead>(pre_tasks, tank, group.device.get(), textures.at(texture->id), 1);
  read->prepare();
  read->run(deferred.get());
  std::vector<ImageData> results;
  // Results exist only once the list has executed, so they are taken in a post-task, under the
  // device mutex like the other immediate-context reads.
  post_tasks.push_back([&] {
    std::lock_guard lock(group.mutex);
    results = read->read_results();
  });
  execute();
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].meta.size, (ImgSize{8, 4}));
  EXPECT_EQ(results[0].data, tex_utils::make_mip_level(image, 1).data);
}

TEST_F(AsyncTextureTest, CubeReadBackGivesSixFacesAndBadLevelsFailAtOnce) {
  const auto cube = make(4, 4, true, texture::target_type::cube_map);
  // A 4x4 chain is 4, 2, 1, giving 3 levels, so level 3 is one past the last. prepare accepts it,
  // and the failure surfaces in run.
  ASSERT_EQ(cube->mip_levels, 3u);
  AsyncTextureRead read(pre_tasks, tank, group.device.get(), textures.at(cube->id), 0);
  read.prepare();
  read.run(deferred.get());
  execute();
  // read_results is called with the device mutex held, as in the post-task of the previous test.
  std::lock_guard lock(group.mutex);
  EXPECT_EQ(read.read_results().size(), 6u);

  AsyncTextureRead beyond(pre_tasks, tank, group.device.get(), textures.at(cube->id), 3);
  beyond.prepare();
  EXPECT_THROW(beyond.run(deferred.get()), std::out_of_range);
}

}  // namespace
