// One live source played by two players at once, as one captured window
// shown on two objects: each player shows the source's frames through its
// own filters, on its own time line, and one player going leaves the other
// playing.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "media/media_manager.hpp"
#include "media/media_player.hpp"
#include "media_fakes.hpp"

namespace {

using namespace media_test;

// A live source that stamps each frame when it is read with the time since
// the source last started, as a captured window does.
class WindowLikeSource final : public FakeSource {
 public:
  WindowLikeSource() : FakeSource({kLiveSource}, {{4, 4}}), stamped_(std::make_shared<Stamped>(this)) {}
  bool set_state(const PlayState& state) override {
    if (FakeSource::state() == PlayState::stopped && state == PlayState::playing) started_us = now_us();
    if (state == PlayState::playing && while_answering_play) while_answering_play();
    return FakeSource::set_state(state);
  }
  std::shared_ptr<IVideoStream> video_stream(std::uint32_t) override { return stamped_; }

  std::atomic<std::uint64_t> started_us{0};
  // Runs while the source is asked to play, before it answers: a capture
  // takes its time to start.
  std::function<void()> while_answering_play;

 private:
  class Stamped final : public IVideoStream {
   public:
    explicit Stamped(WindowLikeSource* source) : source_(source) {}
    std::uint32_t stream_id() override { return 0; }
    ReadResult<VideoFrame> read() override {
      ReadResult<VideoFrame> result = source_->video(0).read();
      if (result.frame) result.frame->meta.pts = now_us() - source_->started_us;
      return result;
    }
    std::optional<std::uint64_t> optional_value_a() override { return {}; }
    utils::ImgSize size() override { return source_->video(0).size(); }
    std::optional<std::uint64_t> optional_value_b() override { return {}; }
    std::optional<std::uint64_t> optional_value_c() override { return {}; }

   private:
    WindowLikeSource* source_;
  };
  std::shared_ptr<Stamped> stamped_;
};

class SharedSource : public ::testing::Test {
 protected:
  // The next frame the player shows, once one is due.
  static std::optional<VideoFrame> shown(IMediaPlayer& player) {
    std::optional<VideoFrame> frame;
    eventually([&] {
      frame = player.video_source(0)->current_frame();
      return frame && frame->resource.payload;
    });
    return frame;
  }
  static int first_byte(const std::optional<VideoFrame>& frame) {
    return frame && frame->resource.payload ? frame->resource.payload->data[0] : -1;
  }
  // A player of the source that adds `delta` to every byte of its frames, playing.
  std::shared_ptr<IMediaPlayer> playing(std::uint8_t delta) {
    auto player = manager.create_media_player(source);
    player->video_source(0)->add_filter(std::make_unique<AddFilter>(delta));
    player->play();
    return player;
  }

  MediaManager manager;
  VideoFramePool pool;
  std::shared_ptr<WindowLikeSource> source = std::make_shared<WindowLikeSource>();
};

TEST_F(SharedSource, ASecondPlayerShowsTheFramesTheFirstTookEachThroughItsOwnFiltersOnItsOwnTimeLine) {
  auto first = playing(3);
  source->video(0).queue(make_video_frame(pool, {4, 4}, 0, 1));
  EXPECT_EQ(first_byte(shown(*first)), 4);
  // The window holds still: the source has nothing new when the second
  // player starts, a while after the first.
  const std::uint64_t first_started = source->started_us;
  ASSERT_TRUE(eventually([&] { return now_us() - first_started >= 100'000; }));
  const std::uint64_t second_started = now_us();
  auto second = playing(5);
  const std::optional<VideoFrame> frame = shown(*second);
  EXPECT_EQ(first_byte(frame), 6) << "the second player shows the frame the first took";
  ASSERT_TRUE(frame.has_value());
  EXPECT_LE(frame->meta.pts, now_us() - second_started) << "stamped on the second player's time line";
  // Frames that come later reach both.
  source->video(0).queue(make_video_frame(pool, {4, 4}, 0, 10));
  EXPECT_EQ(first_byte(shown(*first)), 13);
  EXPECT_EQ(first_byte(shown(*second)), 15);
  first->stop();
  second->stop();
}

// A player's clock runs before it asks its source to play, so its fetches go
// on while the source answers: the second player's tap is read before it has
// started.
TEST_F(SharedSource, ASecondPlayerFetchingWhileItsSourceAnswersThePlayShowsTheFrameTheFirstTookOnceOnItsOwnTimeLine) {
  auto first = playing(3);
  source->video(0).queue(make_video_frame(pool, {4, 4}, 0, 1));
  EXPECT_EQ(first_byte(shown(*first)), 4);
  auto second = manager.create_media_player(source);
  second->video_source(0)->add_filter(std::make_unique<AddFilter>(5));
  auto* fetching = dynamic_cast<MediaPlayerImpl*>(second.get());
  ASSERT_NE(fetching, nullptr);
  source->while_answering_play = [fetching] {
    // A fetch at the clock's very start has nothing due, and reads nothing.
    ASSERT_TRUE(eventually([&] { return fetching->fetcher().clock().position() > 0; }));
    fetching->fetcher().post_async();
    fetching->fetcher().wait_idle();
    // Any run it started ends before a frame comes that it could show again.
    fetching->processor().wait_idle();
  };
  const std::uint64_t second_started = now_us();
  second->play();
  source->while_answering_play = nullptr;
  const std::optional<VideoFrame> frame = shown(*second);
  EXPECT_EQ(first_byte(frame), 6) << "the second player shows the frame the first took";
  ASSERT_TRUE(frame.has_value());
  EXPECT_LE(frame->meta.pts, now_us() - second_started) << "stamped on the second player's time line";
  source->video(0).queue(make_video_frame(pool, {4, 4}, 0, 10));
  EXPECT_EQ(first_byte(shown(*second)), 15) << "the frame the first took was shown twice";
  first->stop();
  second->stop();
}

TEST_F(SharedSource, OnePlayerGoingLeavesTheSourcePlayingForTheOther) {
  auto first = playing(0);
  auto second = playing(2);
  first->stop();
  EXPECT_EQ(source->state(), PlayState::playing) << "a stop of one player stopped the source";
  first->play();
  first.reset();
  EXPECT_EQ(source->state(), PlayState::playing) << "the player that went stopped the source";
  source->video(0).queue(make_video_frame(pool, {4, 4}, 0, 7));
  EXPECT_EQ(first_byte(shown(*second)), 9);
  second->stop();
  EXPECT_EQ(source->state(), PlayState::stopped) << "the last player's stop stops the source";
}

}  // namespace
