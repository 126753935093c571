// Video players upload media frames into their texture; the write sink reads
// the pipe's picture back into media frames.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>

#include "backend/graph/worker_executor.hpp"
#include "backend/scene/video_player.hpp"
#include "backend/scene/video_write_sink.hpp"
#include "media/interfaces.hpp"
#include "platform/testing_d3d.hpp"
#include "support/log_capture.hpp"
#include "support/still_media_player.hpp"
#include "test_scene.hpp"

namespace corvan::backend::testing {
namespace {

// A video source that hands out one prepared frame per call of current_frame.
class FakeVideoSource : public media::IVideoSource {
 public:
  bool is_playing() override { return true; }
  bool is_stopped() override { return false; }
  bool is_paused() override { return false; }
  void set_clone_frames(bool) override {}
  IFilter* add_filter(std::unique_ptr<IFilter>&&) override { return nullptr; }
  std::vector<const IFilter*> filters() const override { return {}; }
  std::vector<IFilter*> filters() override { return {}; }
  std::optional<IFilter*> push_filter(std::unique_ptr<IFilter>&&) override { return std::nullopt; }
  std::optional<IFilter*> insert_filter(std::size_t, std::unique_ptr<IFilter>&&) override { return std::nullopt; }
  void remove_filter(IFilter*) override {}
  void remove_filter(std::size_t) override {}
  utils::ImgSize size() override { return frame_size; }
  utils::PixelFormat image_meta_data() override { return utils::pix::RGBA8; }
  std::optional<media::VideoFrame> next_frame() override { return current_frame(); }
  std::optional<media::VideoFrame> current_frame() override {
    ++asked;
    if (broken) throw std::runtime_error("source broken");
    if (!next) return std::nullopt;
    auto frame = std::move(next);
    next.reset();
    return frame;
  }

  void offer(const utils::Image<>& image) {
    media::VideoFrame frame;
    frame.meta.format = image.meta.format;
    frame.resource = media::ResourcePtr<media::Image>(std::make_shared<media::Image>(image), {});
    next = std::move(frame);
  }

  utils::ImgSize frame_size{8, 4};
  std::optional<media::VideoFrame> next;
  int asked = 0;
  bool broken = false;
};

// Playing, with one video source or none.
class FakeMediaPlayer : public test::StillPlayer {
 public:
  std::size_t video_source_count() override { return with_video ? 1 : 0; }
  media::IVideoSource* video_source(unsigned index) override {
    if (index >= video_source_count()) throw std::out_of_range("video source");
    return &source;
  }
  media::IAudioSource* audio_source(unsigned) override { throw std::out_of_range("audio source"); }
  bool is_playing() override { return true; }
  bool is_stopped() override { return false; }

  FakeVideoSource source;
  bool with_video = true;
};

utils::Image<> pattern(utils::ImgSize size, std::uint8_t seed) {
  utils::Image<> image(size, utils::pix::RGBA8);
  for (std::size_t i = 0; i < image.data.size(); ++i) image.data[i] = static_cast<std::uint8_t>(seed + i * 7);
  return image;
}

class VideoPlayerTest : public SceneGpuTest {
 protected:
  RenderBackend backend{device};
  IVideoPlayer& player = backend.player_service().create().second;
  std::shared_ptr<FakeMediaPlayer> media = std::make_shared<FakeMediaPlayer>();
};

TEST_F(VideoPlayerTest, FramesAreUploadedIntoATextureOfTheirSize) {
  player.set_media_player(media);
  const auto texture = player.allocate_texture();
  ASSERT_TRUE(texture);
  EXPECT_EQ(texture->name, "Video Player Tex");
  EXPECT_EQ(texture->levels.at(0).meta.size, (utils::ImgSize{8, 4}));
  EXPECT_EQ(player.texture(), texture);

  media->source.offer(pattern({8, 4}, 1));
  backend.render_frame();
  EXPECT_EQ(media->source.asked, 0) << "the switch is off";
  player.set_texture_update(true);
  backend.render_frame();
  EXPECT_EQ(read(texture).data, pattern({8, 4}, 1).data);

  // A frame of another size: same texture object, now of the new size.
  media->source.offer(pattern({16, 8}, 9));
  backend.render_frame();
  EXPECT_EQ(player.texture(), texture);
  EXPECT_EQ(texture->levels.at(0).meta.size, (utils::ImgSize{16, 8}));
  EXPECT_EQ(read(texture).data, pattern({16, 8}, 9).data);

  backend.render_frame();  // no new frame: the texture keeps its picture
  EXPECT_EQ(read(texture).data, pattern({16, 8}, 9).data);
}

// A failure is logged once per player: a new player failing in the same way
// (its record may take the erased one's place) is logged afresh.
TEST_F(VideoPlayerTest, AFailingUploadIsLoggedOnceForEachPlayer) {
  media->source.broken = true;
  test::LogCapture log(logger());
  for (std::size_t round = 1; round <= 3; ++round) {
    auto [id, failing] = backend.player_service().create();
    failing.set_media_player(media);
    failing.set_texture_update(true);
    backend.render_frame();
    backend.render_frame();
    EXPECT_EQ(log.count_containing("source broken"), round);
    backend.player_service().erase(id);
  }
}

TEST_F(VideoPlayerTest, TexturesComeOnlyFromAVideoAndMustBeTwoDimensional) {
  EXPECT_EQ(player.allocate_texture(), nullptr) << "no media player";
  media->with_video = false;
  player.set_media_player(media);
  EXPECT_EQ(player.allocate_texture(), nullptr) << "no video source";
  media->with_video = true;
  const auto texture = player.allocate_texture();
  const auto cube = make_texture("cube", {4, 4}, utils::pix::RGBA8, texture::target_type::cube_map);
  try {
    player.set_texture(cube);
    FAIL() << "a cube map was taken";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Video Player Texture Target Not 2D");
  }
  EXPECT_EQ(player.texture(), texture);
  player.set_texture(nullptr);
  EXPECT_EQ(player.texture(), nullptr);
}

// Keeps every frame the write sink hands over.
class CollectingSink : public media::IVideoSink {
 public:
  bool is_playing() override { return true; }
  bool is_paused() override { return false; }
  bool is_stopped() override { return false; }
  void set_clone_frames(bool) override {}
  void write(media::VideoFrame&& frame) override { frames.push_back(std::move(frame)); }
  std::vector<media::VideoFrame> frames;
};

const glm::vec4 kGreen{0.25f, 1.0f, 0.5f, 1.0f};
const glm::vec4 kRed{1.0f, 0.0f, 0.25f, 1.0f};

class WriteSinkTest : public SceneGpuTest {
 protected:
  TestScene scene{device, {64, 48}};
  CollectingSink sink;

  void SetUp() override { scene.add_quad({0, 0, 0}, 1.0f, kGreen); }
};

TEST_F(WriteSinkTest, FramesOfTheCameraPictureWithRisingTimes) {
  scene.pipe->add_filter(std::make_unique<VideoWriteSink>(&sink, utils::ImgSize{64, 48}));
  scene.frames(2);  // the pipe has its first picture in the second frame
  EXPECT_TRUE(sink.frames.empty()) << "the first processed frame only starts a read-back";
  scene.frames(4);
  ASSERT_EQ(sink.frames.size(), 4u);
  for (std::size_t i = 0; i < sink.frames.size(); ++i) {
    const utils::Image<>& image = *sink.frames[i].resource.payload;
    ASSERT_EQ(image.meta.size, (utils::ImgSize{64, 48}));
    EXPECT_EQ(pixel(image, 32, 24), to_bytes(kGreen)) << "frame " << i;
    EXPECT_EQ(pixel(image, 1, 1), (Rgba{0, 0, 0, 0}));
    if (i > 0) {
      EXPECT_GT(sink.frames[i].meta.pts, sink.frames[i - 1].meta.pts);
    }
  }
  EXPECT_EQ(sink.frames[0].meta.pts, 0u);
}

TEST_F(WriteSinkTest, AnotherSizeIsScaledAndArrivesOneFrameLater) {
  scene.pipe->add_filter(std::make_unique<VideoWriteSink>(&sink, utils::ImgSize{32, 24}));
  scene.frames(3);
  EXPECT_TRUE(sink.frames.empty());
  scene.frame();
  ASSERT_EQ(sink.frames.size(), 1u);
  const utils::Image<>& image = *sink.frames[0].resource.payload;
  ASSERT_EQ(image.meta.size, (utils::ImgSize{32, 24}));
  EXPECT_EQ(pixel(image, 16, 12), to_bytes(kGreen));
}

TEST_F(WriteSinkTest, NothingIsWrittenOnceTheSinksOwnerIsGone) {
  auto owner = std::make_shared<int>(0);
  scene.pipe->add_filter(std::make_unique<VideoWriteSink>(&sink, utils::ImgSize{64, 48}, owner));
  scene.frames(4);
  const std::size_t written = sink.frames.size();
  EXPECT_GT(written, 0u);
  owner.reset();
  scene.frames(3);
  EXPECT_EQ(sink.frames.size(), written);
}

// Holds the worker until `held` is ready, once, when first processed.
class HoldingFilter : public Filter {
 public:
  HoldingFilter(WorkerExecutor& worker_, std::shared_future<void> held_) : worker(&worker_), held(std::move(held_)) {}
  void init(std::unique_ptr<IFilterCommon>&&) override {}
  PassTarget process(const Camera&, const Screen&, const PassTarget& input) override {
    if (worker) {
      worker->post([held = held] { held.wait_for(std::chrono::seconds(30)); });
      worker = nullptr;
    }
    return input;
  }
  WorkerExecutor* worker;
  std::shared_future<void> held;
};

// A read-back that fails takes its time with it: the frame delivered next
// carries the time of its own frame, not the failed one's (the first, 0).
TEST_F(WriteSinkTest, AFailedReadBackTakesItsTimeWithIt) {
  // Just before the sink queues its first read-back, the worker is held: it
  // reads that read-back back only once let go, and then every mapping fails.
  std::promise<void> let_go;
  std::shared_future<void> held = let_go.get_future().share();
  scene.frames(2);  // the pipe has its picture from here on
  scene.pipe->add_filter(std::make_unique<HoldingFilter>(device.worker_executor(), held));
  scene.pipe->add_filter(std::make_unique<VideoWriteSink>(&sink, utils::ImgSize{64, 48}));
  test::LogCapture log(logger());
  scene.frame();
  platform::testing::fail_next(platform::testing::D3dCall::Map, E_FAIL, 1000000);
  let_go.set_value();
  scene.frames(2);
  platform::testing::clear_failures();
  EXPECT_GE(log.count_containing("Cannot Map Stage Texture"), 1u);
  EXPECT_TRUE(sink.frames.empty());
  scene.frames(4);
  ASSERT_GE(sink.frames.size(), 2u);
  EXPECT_GT(sink.frames[0].meta.pts, 0u) << "the failed read-back's time was handed on";
  for (std::size_t i = 1; i < sink.frames.size(); ++i) EXPECT_GT(sink.frames[i].meta.pts, sink.frames[i - 1].meta.pts);
}

TEST_F(WriteSinkTest, TheFilterPassesItsInputThrough) {
  scene.frames(3);  // the picture needs three frames to arrive
  ASSERT_EQ(pixel(scene.screen_picture(), 32, 24), to_bytes(kGreen));
  // A red quad in front of the green one: the screen shows it only if the
  // camera's new picture passes through the filter.
  scene.pipe->add_filter(std::make_unique<VideoWriteSink>(&sink, utils::ImgSize{64, 48}));
  scene.add_quad({0, 0, -1}, 0.25f, kRed);
  scene.frames(3);
  EXPECT_EQ(pixel(scene.screen_picture(), 32, 24), to_bytes(kRed));
  EXPECT_EQ(pixel(scene.screen_picture(), 32, 18), to_bytes(kGreen));

  // On its own, not yet in a pipe: the same textures come out and nothing is written.
  CollectingSink own_sink;
  VideoWriteSink loose(&own_sink, {8, 8});
  const Filter::PassTarget input{{make_texture("colour", {8, 8}), make_texture("second", {8, 8})},
                                 make_texture("depth", {8, 8}, utils::pix::Depth24Stencil8)};
  const Filter::PassTarget out = loose.process(*scene.camera, *scene.screen, input);
  EXPECT_EQ(out.colours, input.colours);
  EXPECT_EQ(out.depth, input.depth);
  EXPECT_TRUE(own_sink.frames.empty());
}

}  // namespace
}  // namespace corvan::backend::testing
