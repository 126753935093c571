// Uploads and read-backs through the immediate and the deferred context.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "backend/device/errors.hpp"
#include "backend/graph/worker_executor.hpp"
#include "gpu_fixture.hpp"
#include "platform/testing_d3d.hpp"

namespace corvan::backend::testing {
namespace {

// One colour per cube face, each different from the others. The cube test compares read-back face
// i with entry i, so the upload and the check agree only while both take their faces from this one
// array in this order.
const std::array<Rgba, 6> kFaceColours = {Rgba{255, 0, 0, 255},   Rgba{0, 255, 0, 255},   Rgba{0, 0, 255, 255},
                                          Rgba{255, 255, 0, 255}, Rgba{0, 255, 255, 255}, Rgba{255, 0, 255, 255}};

// Builds six solid images of the given size, in kFaceColours order. upload_cube sends them as the
// cube's faces, and the refusal test reuses them as a face list of the right length.
std::vector<utils::Image<>> cube_faces(utils::ImgSize size) {
  std::vector<utils::Image<>> faces;
  for (const Rgba& colour : kFaceColours) faces.push_back(solid_image(size, colour));
  return faces;
}

// The same checks for both kinds of context: what goes in comes back.
class TextureTransfer : public GpuTest, public ::testing::WithParamInterface<bool> {
 protected:
  // Each TextureTransfer test runs twice. false sends every transfer through the immediate context
  // and true through a fresh deferred context, named "immediate" and "deferred" by the
  // instantiation below.
  bool deferred() const { return GetParam(); }

  // On the deferred path the update is only recorded between begin and end. It runs once the
  // recording is submitted, and the submission's future is awaited so that the upload is finished
  // before the test reads the texture back.
  void upload(const std::shared_ptr<Texture>& texture, const utils::Image<>& image) {
    if (!deferred()) return immediate->update_texture(texture, image);
    auto context = device.create_deferred_context();
    context->begin();
    context->update_texture(texture, image);
    context->end();
    auto done = context->submit();
    // Waits for the whole recording to finish, and fails under the given label if it does not.
    get_or_fail(done, "the deferred upload");
  }

  // Follows the same pattern as upload, but takes a list of faces for a cube texture instead of
  // one image.
  void upload_cube(const std::shared_ptr<Texture>& texture, const std::vector<utils::Image<>>& faces) {
    if (!deferred()) return immediate->update_cube_texture(texture, faces);
    auto context = device.create_deferred_context();
    context->begin();
    context->update_cube_texture(texture, faces);
    context->end();
    auto done = context->submit();
    get_or_fail(done, "the deferred cube upload");
  }

  // Returns one image per face: one for a flat texture and six for a cube. The deferred read
  // returns a future that is fulfilled only while the submitted recording executes.
  ImageList read(const std::shared_ptr<Texture>& texture, std::uint32_t level) {
    if (!deferred()) return immediate->read_texture(ImageView{texture.get(), level});
    auto context = device.create_deferred_context();
    context->begin();
    auto images = context->read_texture(ImageView{texture.get(), level});
    context->end();
    auto done = context->submit();
    get_or_fail(done, "the deferred read-back");
    // A zero-length wait must already find the read ready once the submission has completed. A
    // read is therefore never delivered after its recording reports that it is done.
    EXPECT_EQ(images.wait_for(std::chrono::seconds(0)), std::future_status::ready)
        << "a read is fulfilled before its recording's future";
    return images.get();
  }
};

TEST_P(TextureTransfer, MipLevelsComeBackAsUploaded) {
  // The true argument asks for a mip chain. A 16x8 texture halves down to 8x4, 4x2, 2x1 and 1x1,
  // which makes the 5 levels checked next.
  auto texture = make_texture("mips", {16, 8}, utils::pix::RGBA8, true);
  ASSERT_EQ(texture->mip_levels, 5u);
  const auto image = gradient_image({16, 8});
  upload(texture, image);

  auto level0 = read(texture, 0);
  ASSERT_EQ(level0.size(), 1u);
  EXPECT_EQ(level0[0]->meta.size, (utils::ImgSize{16, 8}));
  EXPECT_EQ(level0[0]->data, image.data);

  // Level 1 keeps every second texel of every second row.
  auto level1 = read(texture, 1);
  ASSERT_EQ(level1.size(), 1u);
  ASSERT_EQ(level1[0]->meta.size, (utils::ImgSize{8, 4}));
  for (std::uint64_t y = 0; y < 4; ++y) {
    // The comparison is exact rather than within a tolerance, so the level holds picked texels and
    // not averages. For example, level-1 texel (3,1) must equal source texel (6,2).
    for (std::uint64_t x = 0; x < 8; ++x) EXPECT_EQ(pixel(*level1[0], x, y), pixel(image, 2 * x, 2 * y));
  }
}

// Uploading a 32x16 image into an 8x8 texture keeps the Texture object and its id. Only the
// recorded level-0 size follows the new image.
TEST_P(TextureTransfer, AnUploadOfAnotherSizeReplacesTheTexture) {
  auto texture = make_texture("resized", {8, 8});
  const std::uint32_t id = texture->id;
  const auto image = gradient_image({32, 16});
  upload(texture, image);

  EXPECT_EQ(texture->id, id);
  EXPECT_EQ(texture->levels.at(0).meta.size, (utils::ImgSize{32, 16}));
  auto level0 = read(texture, 0);
  ASSERT_EQ(level0.size(), 1u);
  EXPECT_EQ(level0[0]->meta.size, (utils::ImgSize{32, 16}));
  EXPECT_EQ(level0[0]->data, image.data);
}

TEST_P(TextureTransfer, CubeMapsComeBackFaceByFace) {
  // This creates a 4x4 RGBA8 cube map without mips, whose six faces are uploaded and read back as
  // a list.
  auto cube = make_texture("cube", {4, 4}, utils::pix::RGBA8, false, texture::target_type::cube_map);
  upload_cube(cube, cube_faces({4, 4}));
  auto faces = read(cube, 0);
  ASSERT_EQ(faces.size(), 6u);
  for (std::size_t i = 0; i < 6; ++i) {
    // Each face is a solid colour, so two opposite corners are enough to tell the faces apart and
    // to catch any reordering.
    EXPECT_EQ(pixel(*faces[i], 0, 0), kFaceColours[i]) << "face " << i;
    EXPECT_EQ(pixel(*faces[i], 3, 3), kFaceColours[i]) << "face " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Contexts, TextureTransfer, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "deferred" : "immediate"; });

class DeferredTransfer : public GpuTest {};

// copy_texture on a deferred context returns a future of whether the copy succeeded. That future
// stays unfulfilled while the copy is only recorded.
TEST_F(DeferredTransfer, CopyIsFulfilledOnlyAfterExecution) {
  auto source = make_texture("source", {8, 8});
  auto target = make_texture("target", {8, 8});
  immediate->update_texture(source, gradient_image({8, 8}));

  auto context = device.create_deferred_context();
  context->begin();
  auto copied = context->copy_texture(ImageView{source.get(), 0}, ImageView{target.get(), 0});
  // Nothing has executed before end and submit, so a zero-length wait times out.
  EXPECT_EQ(copied.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  context->end();
  auto done = context->submit();
  get_or_fail(done, "the copy recording");
  EXPECT_TRUE(get_or_fail(copied, "the copy"));
  EXPECT_EQ(read_level(target).data, gradient_image({8, 8}).data);
}

TEST_F(DeferredTransfer, AFailedReadReachesItsFutureAndTheWorkerGoesOn) {
  auto texture = make_texture("unreadable", {4, 4});
  auto context = device.create_deferred_context();
  context->begin();
  auto images = context->read_texture(ImageView{texture.get(), 0});
  context->end();
  // The failure is armed after recording and before submission, so it hits the Map call made while
  // the read executes. The recording itself still completes, while the read's future carries the
  // error.
  platform::testing::fail_next(platform::testing::D3dCall::Map, E_FAIL);
  auto done = context->submit();
  get_or_fail(done, "the recording with the failing read");
  EXPECT_ANY_THROW(get_or_fail(images, "the failing read"));
  // Disarms any injected failure so it cannot carry over into the next recording or into later
  // tests.
  platform::testing::clear_failures();

  // The device mutex and the budget unit came back: the next recording runs.
  immediate->update_texture(texture, solid_image({4, 4}, {1, 2, 3, 4}));
  auto next = device.create_deferred_context();
  next->begin();
  auto again = next->read_texture(ImageView{texture.get(), 0});
  next->end();
  auto next_done = next->submit();
  get_or_fail(next_done, "the next recording");
  auto result = get_or_fail(again, "the next read");
  ASSERT_EQ(result.size(), 1u);
  // Each channel holds a different value, so this read also catches channels that are swapped.
  EXPECT_EQ(pixel(*result[0], 0, 0), (Rgba{1, 2, 3, 4}));
}

// The context leaves scope without end or submit. Its read promise is destroyed unfulfilled, so by
// the standard library's rules the future throws std::future_error.
TEST_F(DeferredTransfer, AReadOfADroppedRecordingIsABrokenPromise) {
  auto texture = make_texture("dropped", {4, 4});
  std::future<ImageList> images;
  {
    auto context = device.create_deferred_context();
    context->begin();
    images = context->read_texture(ImageView{texture.get(), 0});
  }
  EXPECT_THROW(get_or_fail(images, "the dropped read"), std::future_error);
}

// Each refused call throws while it is being recorded, not at submission. The same context can
// still be ended and submitted afterwards without error.
TEST_F(DeferredTransfer, UnknownTexturesAndWrongKindsAreRefusedAtRecording) {
  auto flat = make_texture("flat", {4, 4});
  auto cube = make_texture("cube", {4, 4}, utils::pix::RGBA8, false, texture::target_type::cube_map);
  Texture stranger;
  stranger.id = 9999;
  auto context = device.create_deferred_context();
  context->begin();
  // No texture with id 9999 was ever made, so the device's lookup of it throws out_of_range.
  EXPECT_THROW(context->read_texture(ImageView{&stranger, 0}), std::out_of_range);
  EXPECT_THROW(context->update_texture(cube, solid_image({4, 4}, {})), excpt::InvalidConfigError);
  EXPECT_THROW(context->update_cube_texture(flat, cube_faces({4, 4})), excpt::InvalidConfigError);
  EXPECT_THROW(context->update_texture(nullptr, solid_image({4, 4}, {})), excpt::InvalidConfigError);
  // Even a valid 1x1 region read throws runtime_error when it is recorded on a deferred context.
  EXPECT_THROW(context->read_sub_texture(ImageView{flat.get(), 0}, {}, 1, 1, 1), std::runtime_error);
  context->end();
  auto done = context->submit();
  get_or_fail(done, "the recording");
}

}  // namespace
}  // namespace corvan::backend::testing

namespace corvan::backend::testing {
namespace {

class ImmediateTextures : public GpuTest {};

TEST_F(ImmediateTextures, RegionReadsCropTwoDimensionalTexturesOnly) {
  auto texture = make_texture("region", {8, 8});
  const auto image = gradient_image({8, 8});
  immediate->update_texture(texture, image);
  // The arguments are an offset, then width, height and depth. An offset of (2,3) with a 3x2 size
  // maps crop texel (0,0) to source (2,3) and crop texel (2,1) to source (4,4).
  auto crops = immediate->read_sub_texture(ImageView{texture.get(), 0}, ReadOffset{2, 3, 0}, 3, 2, 1);
  ASSERT_EQ(crops.size(), 1u);
  ASSERT_EQ(crops[0]->meta.size, (utils::ImgSize{3, 2}));
  EXPECT_EQ(pixel(*crops[0], 0, 0), pixel(image, 2, 3));
  EXPECT_EQ(pixel(*crops[0], 2, 1), pixel(image, 4, 4));
  // Asking a two-dimensional texture for a depth of 2 is out of range.
  EXPECT_THROW(immediate->read_sub_texture(ImageView{texture.get(), 0}, ReadOffset{0, 0, 0}, 1, 1, 2),
               std::out_of_range);

  auto cube = make_texture("cube", {4, 4}, utils::pix::RGBA8, false, texture::target_type::cube_map);
  // For a cube map the region read returns an empty list instead of throwing.
  EXPECT_TRUE(immediate->read_sub_texture(ImageView{cube.get(), 0}, ReadOffset{}, 1, 1, 1).empty());
}

TEST_F(ImmediateTextures, RegionReadsCheckTheRegionAndReachEveryCorner) {
  auto texture = make_texture("corners", {8, 8});
  const auto image = gradient_image({8, 8});
  immediate->update_texture(texture, image);
  for (const auto& [x, y] : {std::pair{0u, 0u}, std::pair{7u, 0u}, std::pair{0u, 7u}, std::pair{7u, 7u}}) {
    auto one = immediate->read_sub_texture(ImageView{texture.get(), 0}, ReadOffset{x, y, 0}, 1, 1, 1);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(pixel(*one[0], 0, 0), pixel(image, x, y));
  }
  // An offset of 7 plus a width of 2 reaches 9, past the 8-texel edge, so the read throws. A
  // region that ends exactly at the edge, as in the corner reads above, is accepted.
  EXPECT_THROW(immediate->read_sub_texture(ImageView{texture.get(), 0}, ReadOffset{7, 0, 0}, 2, 1, 1),
               std::out_of_range);
  // A region of zero size is allowed and yields one 0x0 image.
  EXPECT_EQ(immediate->read_sub_texture(ImageView{texture.get(), 0}, ReadOffset{}, 0, 0, 1).at(0)->meta.size,
            (utils::ImgSize{0, 0}));
}

TEST_F(ImmediateTextures, CopyTakesOnlyTheNamedLevels) {
  auto source = make_texture("source", {8, 8}, utils::pix::RGBA8, true);
  auto target = make_texture("target", {8, 8}, utils::pix::RGBA8, true);
  immediate->update_texture(source, gradient_image({8, 8}));
  immediate->update_texture(target, solid_image({8, 8}, {7, 7, 7, 7}));
  // Only level 1 is copied. Level 0 of the target keeps its earlier 7,7,7,7 fill, which is checked
  // at texel (1,1).
  EXPECT_TRUE(immediate->copy_texture(ImageView{source.get(), 1}, ImageView{target.get(), 1}));
  EXPECT_EQ(pixel(read_level(target, 0), 1, 1), (Rgba{7, 7, 7, 7}));
  EXPECT_EQ(read_level(target, 1).data, read_level(source, 1).data);
}

// A list submitted before an upload and still waiting for the worker (the
// passes of the last frame, when the next one uploads its video frame) reads
// what the texture held before the upload.
TEST_F(ImmediateTextures, AnUploadComesAfterTheListsSubmittedBeforeIt) {
  const auto before = solid_image({8, 8}, {10, 20, 30, 255});
  const auto after = solid_image({8, 8}, {200, 100, 50, 255});
  auto video = make_texture("video", {8, 8});
  auto copy = make_texture("copy", {8, 8});
  immediate->update_texture(video, before);

  WorkerExecutor& worker = device.worker_executor();
  std::promise<void> release;
  auto gate = release.get_future().share();
  // This job holds the worker for up to kTimeout, so the copy submitted next is still queued when
  // the upload starts.
  worker.post([gate] { gate.wait_for(kTimeout); });
  auto context = device.create_deferred_context();
  context->begin();
  auto copied = context->copy_texture(ImageView{video.get(), 0}, ImageView{copy.get(), 0});
  context->end();
  auto done = context->submit();
  // Records how many jobs the worker holds with the copy in its queue, so that growth past this
  // count shows a job queued after the copy.
  const std::size_t queued = worker.waiting();

  // The upload runs on its own thread because it may wait behind the queued copy. Doing it on this
  // thread would then block the thread that has to open the gate.
  auto uploaded = std::async(std::launch::async, [&] { immediate->update_texture(video, after); });
  // The worker is let go once the upload is made or waits behind the copy.
  const auto until = std::chrono::steady_clock::now() + kTimeout;
  // Spins until the upload has added to the worker's queue or has finished, or the time-out
  // passes. Only then is the gate opened.
  while (worker.waiting() == queued && uploaded.wait_for(std::chrono::seconds(0)) != std::future_status::ready &&
         std::chrono::steady_clock::now() < until)
    std::this_thread::yield();
  release.set_value();
  get_or_fail(uploaded, "the upload");
  get_or_fail(done, "the copy's recording");
  EXPECT_TRUE(get_or_fail(copied, "the copy"));
  EXPECT_EQ(read_level(copy).data, before.data) << "the copy read the texture after the upload made later";
  EXPECT_EQ(read_level(video).data, after.data);
}

TEST_F(ImmediateTextures, DrawsAreNotForTheImmediateContext) {
  // The draw mode value is used as the test gives it.
  auto quad = immediate->create_mesh(Mesh::Mode{static_cast<Mesh::draw_mode_std>(4)});
  EXPECT_NO_THROW(immediate->draw_mesh(quad->id));
  EXPECT_NO_THROW(immediate->draw_mesh_range(quad->id, 0, 3));
  EXPECT_NO_THROW(immediate->set_scissor({}));
  EXPECT_NO_THROW(immediate->set_uniform(0, 1.0f));
  bool ran = false;
  // run_custom_task returns without having run the task, so ran stays false.
  immediate->run_custom_task([&ran] { ran = true; });
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace corvan::backend::testing
