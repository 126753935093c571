// The window source over another program's window, alone and played through
// the media engine's player.

#include "media/screen/win_source.hpp"

#include <atomic>

#include "media/media_manager.hpp"
#include "media_capture/screen_fixture.hpp"

namespace {

using namespace corvan;
using capture_test::eventually;
using capture_test::ScreenTest;
using media::PlayState;

std::shared_ptr<media::IMediaSource> source_for(const std::string& title) {
  // Only the title is given; the id and sizes are zero. The tests below show that the title alone
  // picks the window, that the stream takes its size from the window, and that the result is null
  // when no title matches exactly.
  return screen::create_window_source(screen::Window_pms{title, 0, 0, 0}, 0);
}

// The next frame the stream delivers.
std::optional<media::VideoFrame> next_frame(media::IVideoStream& stream) {
  // Stays empty if no frame is read within ten seconds; callers check it with ASSERT_TRUE.
  std::optional<media::VideoFrame> frame;
  eventually([&] {
    auto result = stream.read();
    frame = std::move(result.frame);
    return result.status == media::read_frame;
  });
  return frame;
}

std::uint32_t first_pixel(const media::VideoFrame& frame) {
  const auto& data = frame.resource.payload->data;
  // Packs the RGBA bytes with R lowest. For colour 336699, the bytes 33, 66, 99, ff become
  // 0xff996633.
  return data[0] | data[1] << 8 | data[2] << 16 | data[3] << 24;
}

TEST_F(ScreenTest, TitlesMustMatchExactlyIncludingCase) {
  app.open("a", 40, 40, "ff0000", "ff0000", "Source Case");
  EXPECT_EQ(source_for("source case"), nullptr);
  // A trailing space is enough for no window to match.
  EXPECT_EQ(source_for("Source Case "), nullptr);
  EXPECT_NE(source_for("Source Case"), nullptr);
}

TEST_F(ScreenTest, ANewSourceIsAStoppedLiveVideoOnlySource) {
  app.open("a", 40, 40, "ff0000", "ff0000", "Source New");
  auto source = source_for("Source New");
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->state(), PlayState::stopped);
  EXPECT_EQ(source->video_stream_count(), 1u);
  EXPECT_EQ(source->audio_stream_count(), 0u);
  EXPECT_EQ(source->source_kinds(), (std::set<int>{media::kLiveSource}));
  // Reading frames straight from the source gives nothing, for the video index and for an audio
  // index alike.
  EXPECT_FALSE(source->read_video_frame(0));
  EXPECT_FALSE(source->read_audio_frame(3));
  EXPECT_EQ(source->audio_stream(0), nullptr);
  auto stream = source->video_stream(0);
  // Index 7 returns the same single video stream as index 0.
  EXPECT_EQ(source->video_stream(7), stream);
  EXPECT_EQ(stream->size(), (utils::ImgSize{40, 40}));
  // Waits longer than two turns of the frame task; a stopped source has still queued nothing.
  std::this_thread::sleep_for(std::chrono::milliseconds(70));
  EXPECT_EQ(stream->read().status, media::read_no_frame);
}

TEST_F(ScreenTest, PlayingDeliversTheWindowAndStampsTimeSinceTheStart) {
  app.open("a", 48, 32, "336699", "336699", "Source Playing");
  app.command("animate a on");
  auto source = source_for("Source Playing");
  ASSERT_NE(source, nullptr);
  auto stream = source->video_stream(0);
  const std::uint64_t before_play = media::now_us();
  ASSERT_TRUE(source->set_state(PlayState::playing));
  auto frame = next_frame(*stream);
  ASSERT_TRUE(frame);
  EXPECT_EQ(first_pixel(*frame), 0xff996633u);
  EXPECT_EQ(frame->resource.payload->meta.size, (utils::ImgSize{48, 32}));
  // The stamp is no later than the time since just before play, so the time base starts at play.
  EXPECT_LE(frame->meta.pts, media::now_us() - before_play);

  // Pausing keeps the time base...
  ASSERT_TRUE(source->set_state(PlayState::paused));
  // A 100 ms pause. If the pause keeps the time base, the next stamp is at least 100000 µs.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_TRUE(source->set_state(PlayState::playing));
  frame = next_frame(*stream);
  ASSERT_TRUE(frame);
  EXPECT_GE(frame->meta.pts, 100'000u);
  // ...stopping starts it again.
  ASSERT_TRUE(source->set_state(PlayState::stopped));
  // Stopping leaves nothing to read right away.
  EXPECT_EQ(stream->read().status, media::read_no_frame);
  const std::uint64_t before_replay = media::now_us();
  ASSERT_TRUE(source->set_state(PlayState::playing));
  frame = next_frame(*stream);
  ASSERT_TRUE(frame);
  // After playing again, stamps count from the new start, so they stay within the time since
  // before_replay.
  EXPECT_LE(frame->meta.pts, media::now_us() - before_replay);
}

TEST_F(ScreenTest, PausingAStoppedSourceLeavesItAbleToPlay) {
  app.open("a", 32, 32, "ff0000", "ff0000", "Source Paused First");
  app.command("animate a on");
  auto source = source_for("Source Paused First");
  ASSERT_NE(source, nullptr);
  ASSERT_TRUE(source->set_state(PlayState::paused));
  EXPECT_EQ(source->state(), PlayState::paused);
  ASSERT_TRUE(source->set_state(PlayState::playing));
  EXPECT_TRUE(next_frame(*source->video_stream(0)));
}

TEST_F(ScreenTest, AClosedWindowStopsItsSourceForGood) {
  app.open("a", 32, 32, "ff0000", "ff0000", "Source Closing");
  app.command("animate a on");
  auto source = source_for("Source Closing");
  ASSERT_NE(source, nullptr);
  auto stream = source->video_stream(0);
  ASSERT_TRUE(source->set_state(PlayState::playing));
  ASSERT_TRUE(next_frame(*stream));
  app.command("close a");
  // The close stops the source from another thread, so the test waits for the state to change.
  ASSERT_TRUE(eventually([&] { return source->state() == PlayState::stopped; }));
  EXPECT_EQ(stream->read().status, media::read_no_frame);
  // After the close, set_state refuses to play and the source stays stopped with a 0 x 0 stream.
  EXPECT_FALSE(source->set_state(PlayState::playing));
  EXPECT_EQ(source->state(), PlayState::stopped);
  EXPECT_EQ(stream->size(), (utils::ImgSize{0, 0}));
}

TEST_F(ScreenTest, PlaysThroughTheMediaPlayer) {
  app.open("a", 64, 48, "20c040", "20c040", "Source Player");
  app.command("animate a on");
  auto source = source_for("Source Player");
  ASSERT_NE(source, nullptr);
  media::MediaManager manager(2);
  auto player = manager.create_media_player(source);
  ASSERT_EQ(player->video_source_count(), 1u);
  EXPECT_EQ(player->video_source(0)->size(), (utils::ImgSize{64, 48}));
  player->play();
  // play() sets the source's state before it returns.
  EXPECT_EQ(source->state(), PlayState::playing);
  std::optional<media::VideoFrame> frame;
  // Until the window's frames come through, the player shows its empty frame.
  EXPECT_TRUE(eventually([&] {
    frame = player->video_source(0)->current_frame();
    // The payload is checked before reading its first pixel. The window colour 20c040 packs to
    // 0xff40c020.
    return frame && frame->resource.payload && first_pixel(*frame) == 0xff40c020u;
  }));
  player->stop();
  EXPECT_EQ(source->state(), PlayState::stopped);
}

}  // namespace
