/*
 * Exercises MediaPlayerImpl against a FakeSource and a manual clock. The fixture builds a player
 * on the shared scheduler, and pump advances time, runs one update, then waits for the fetch task
 * and the processing task to go idle. Parameterized suites check how the source's kinds set the
 * fetch clock offset, the audio ring capacity and the log lines, and how play, pause and stop
 * reach the player, each stream, each reader clock and the source. The other tests follow frames
 * through fetching, filters and the processed queues. make_player must run before any helper that
 * touches source or player.
 */
#include "media/media_player.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "media_fakes.hpp"

namespace {

using namespace media_test;

// Every frame queue_video makes has this size, whatever size the stream it is queued on was given.
const utils::ImgSize kSize{4, 2};

class PlayerTest : public MediaEngineTest {
 protected:
  std::shared_ptr<FakeSource> source;
  std::unique_ptr<MediaPlayerImpl> player;

  // Replaces both source and player, so a test may call it more than once. The defaults give one
  // live source with one video stream of kSize and no audio streams.
  void make_player(std::set<int> kinds = {kLiveSource}, std::vector<utils::ImgSize> video = {kSize},
                   std::vector<AudioFormat> audio = {}) {
    source = std::make_shared<FakeSource>(std::move(kinds), std::move(video), std::move(audio));
    player = std::make_unique<MediaPlayerImpl>(source, &scheduler);
  }
  // pts is on the same microsecond scale as the player's position, so one pump(2) from the start
  // brings the position to 2000.
  void queue_video(std::uint64_t pts, std::uint8_t fill = 1, std::size_t stream = 0) {
    source->video(stream).queue(make_video_frame(frames, kSize, pts, fill));
  }
  // One update with everything it starts run to the end.
  void pump(std::int64_t advance_ms = 2) {
    // The fetcher is awaited before the processor, so any processing the fetch posts is already
    // queued when the processor is awaited.
    ManualClock::advance_ms(advance_ms);
    player->update();
    player->fetcher().wait_idle();
    player->processor().wait_idle();
  }
  // Counts frames still waiting on the processed queue; pop_video removes them, so counts after a
  // pop start afresh.
  std::size_t processed_count(unsigned stream = 0) { return player->processed().video_frame_count(stream); }
};

// offset is the fetch clock's offset_us. processed_audio_capacity is the capacity of the processed
// audio ring for stream 0.
struct KindCase {
  std::set<int> kinds;
  std::uint64_t offset;
  const char* line;  // empty: no kind line
  std::uint32_t processed_audio_capacity;
};

class PlayerKinds : public PlayerTest, public ::testing::WithParamInterface<KindCase> {};

TEST_P(PlayerKinds, SourceKindSetsOffsetCapacitiesAndLogLine) {
  const KindCase& c = GetParam();
  make_player(c.kinds, {kSize}, {kWorking});
  EXPECT_EQ(player->fetcher().clock().offset_us.load(), c.offset);
  // An empty line equals neither string, so that case expects neither log line. With both kinds
  // only the live line is expected.
  for (const char* line : {"Media Source Live", "Media Source Recorded"})
    EXPECT_EQ(log.contains(line), std::string(c.line) == line) << line;
  EXPECT_TRUE(log.contains("Media Sources VStreams 1"));
  EXPECT_TRUE(log.contains("Media Sources AStreams 1"));
  // A frame is pushed to audio stream 0 before its ring is read, so audio_ring(0) is asked for
  // only after that stream has had audio.
  player->processed().push_audio(AudioFrame{}, 0);
  EXPECT_EQ(player->processed().audio_ring(0)->capacity(), c.processed_audio_capacity);
}

// Live with recorded gives offset 0 and capacity 6, the same offset and line as a plain live
// source would. Recorded alone gives a 100'000 offset and capacity 12. No kinds gives offset 0, no
// line and capacity 5.
INSTANTIATE_TEST_SUITE_P(Cases, PlayerKinds,
                         ::testing::Values(KindCase{{kLiveSource, kRecordedSource}, 0, "Media Source Live", 6},
                                           KindCase{{kRecordedSource}, 100'000, "Media Source Recorded", 12},
                                           KindCase{{}, 0, "", 5}));

struct StateCase {
  const char* name;
  std::vector<std::string> steps;
  PlayState state;
  // The states the fake source was set to, in order, as its state_log records them.
  std::vector<PlayState> source_states;
};

class PlayerStates : public PlayerTest, public ::testing::WithParamInterface<StateCase> {};

TEST_P(PlayerStates, EveryPartFollowsThePlayer) {
  const StateCase& c = GetParam();
  make_player({kLiveSource}, {kSize}, {kWorking});
  for (const auto& step : c.steps) {
    if (step == "play") player->play();
    if (step == "pause") player->pause();
    if (step == "stop") player->stop();
  }
  EXPECT_EQ(player->is_playing(), c.state == PlayState::playing);
  EXPECT_EQ(player->is_paused(), c.state == PlayState::paused);
  EXPECT_EQ(player->is_stopped(), c.state == PlayState::stopped);
  // The video stream is checked through is_paused and the audio stream through is_playing, so
  // together they cover both non-stopped states.
  EXPECT_EQ(player->video_source(0)->is_paused(), c.state == PlayState::paused);
  EXPECT_EQ(player->audio_source(0)->is_playing(), c.state == PlayState::playing);
  // The casts rely on the streams being these implementation types; both reader clocks must report
  // the player's state.
  EXPECT_EQ(static_cast<VideoSource_impl*>(player->video_source(0))->reader().clock().current(), c.state);
  EXPECT_EQ(static_cast<AudioSource_Impl*>(player->audio_source(0))->reader().clock().current(), c.state);
  EXPECT_EQ(source->state_log(), c.source_states);
}

// "new" expects an empty source log: building a player sets no state on its source.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlayerStates,
    ::testing::Values(StateCase{"new", {}, PlayState::stopped, {}},
                      StateCase{"play", {"play"}, PlayState::playing, {PlayState::playing}},
                      StateCase{"pause", {"play", "pause"}, PlayState::paused, {PlayState::playing, PlayState::paused}},
                      StateCase{"resume",
                                {"play", "pause", "play"},
                                PlayState::playing,
                                {PlayState::playing, PlayState::paused, PlayState::playing}},
                      StateCase{"stop", {"play", "stop"}, PlayState::stopped, {PlayState::playing, PlayState::stopped}},
                      // A stopped source is started before it is paused, so a later play resumes it.
                      StateCase{"pause_stopped",
                                {"play", "stop", "pause"},
                                PlayState::paused,
                                {PlayState::playing, PlayState::stopped, PlayState::playing, PlayState::paused}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PlayerTest, StopLeavesOneBlankFrameOfCurrentSizePerStream) {
  // Two streams of different sizes, so the blank frame's size has to come from each stream rather
  // than from kSize.
  make_player({kLiveSource}, {kSize, {6, 3}});
  player->play();
  player->stop();
  for (unsigned stream = 0; stream < 2; ++stream) {
    // Exactly one frame per stream, stamped 0, is left after stop even though nothing was ever
    // fetched.
    ASSERT_EQ(processed_count(stream), 1u);
    VideoFrame frame = player->processed().pop_video(stream);
    EXPECT_EQ(frame.meta.pts, 0u);
    EXPECT_EQ(frame.resource.payload->meta.size, source->video(stream).size());
    // Scribble on it; the next stop must not show it again.
    std::fill(frame.resource.payload->data.begin(), frame.resource.payload->data.end(), 0xEE);
  }
  // A second stop must give zeroed bytes again. The 0xEE written into the popped frame must not
  // show up in the new blank frame.
  player->stop();
  VideoFrame again = player->processed().pop_video(0);
  EXPECT_TRUE(std::all_of(again.resource.payload->data.begin(), again.resource.payload->data.end(),
                          [](auto b) { return b == 0; }));
  EXPECT_TRUE(log.contains("Media Player Impl Stop"));
}

TEST_F(PlayerTest, EndOfStreamStopsThePlayerAtTheNextUpdate) {
  make_player();
  // The fake's idle status is end of stream, so a read with nothing queued reports it. The first
  // pump must log the EOF, and the player must be stopped after the second pump.
  source->video(0).idle_status = read_end_of_stream;
  player->play();
  pump();
  EXPECT_TRUE(log.contains("Source Fetcher EOF"));
  pump();  // the event is handled by the update after the fetch that met the end, at the latest
  EXPECT_TRUE(player->is_stopped());
}

// Worked case: pump(2) puts the position at 2000. Frames at 500 and 1500 are read, and so is the
// one at 2500, the first to reach the position. The one at 3500 is not read. That gives 3 reads, 3
// filter calls and 3 processed frames. The front frame is the one at 500: fill 1 plus 2 is 3.
TEST_F(PlayerTest, FetchReadsUntilThePositionAndFiltersInOrder) {
  make_player();
  auto* filter = static_cast<AddFilter*>(player->video_source(0)->add_filter(std::make_unique<AddFilter>(2)));
  player->play();
  queue_video(500, 1);
  queue_video(1500, 1);
  queue_video(2500, 1);  // read too: the fetch reads until a frame reaches the position
  queue_video(3500, 1);
  pump(2);
  EXPECT_EQ(source->video(0).reads, 3);
  EXPECT_EQ(filter->calls, 3);
  ASSERT_EQ(processed_count(), 3u);
  EXPECT_EQ(player->processed().front_video(0)->resource.payload->data[0], 3);
}

TEST_F(PlayerTest, CurrentFrameIsHandedOutOnceDue) {
  make_player();
  player->processor().set_synchronous(true);
  player->play();
  queue_video(5000, 1);
  pump(2);  // position 2000
  IVideoSource* video = player->video_source(0);
  // The position is 2000 and the pts is 5000.
  EXPECT_FALSE(video->current_frame()) << "stamped after the position";
  ManualClock::advance_us(3000);
  // After 3000 more the position is exactly 5000, and the frame is still not due: it is handed out
  // only once the position passes its pts.
  EXPECT_FALSE(video->current_frame()) << "stamped at the position";
  // The clock moves without an update; current_frame reads the clock itself.
  ManualClock::advance_us(1);
  auto frame = video->current_frame();
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->meta.pts, 5000u);
}

// Fill 10 plus 1 gives 11. Each paused pump runs the held frame through the filter again (1 call,
// then 3) without reading from the source, so the fetched queue stays empty. Every frame returned
// reads 11, never 12 or 13.
TEST_F(PlayerTest, PausedUpdatesRefilterTheHeldFrame) {
  make_player();
  auto* filter = static_cast<AddFilter*>(player->video_source(0)->add_filter(std::make_unique<AddFilter>(1)));
  player->play();
  queue_video(100, 10);
  pump();
  ASSERT_EQ(filter->calls, 1);
  player->pause();
  pump();
  pump();
  EXPECT_EQ(filter->calls, 3);
  EXPECT_EQ(player->fetched().video_frame_count(0), 0u);
  IVideoSource* video = player->video_source(0);
  for (int i = 0; i < 3; ++i) {
    auto frame = video->current_frame();
    ASSERT_TRUE(frame) << "no time test while paused";
    EXPECT_EQ(frame->resource.payload->data[0], 11) << "each run filters a fresh copy of the held frame";
  }
}

// A filter whose setting is changed in place, as its panel does.
class SettingFilter : public IVideoSource::IFilter {
 public:
  // The cast wraps each sum modulo 256. delta is atomic because the test thread changes it while
  // processing may be running on worker threads.
  void process(Image& image) override {
    for (auto& b : image.data) b = static_cast<std::uint8_t>(b + delta.load());
  }
  std::atomic<std::uint8_t> delta{1};
};

// A playing source whose picture does not change brings no new frame: a
// change of the chain, or of a filter's settings, runs the last frame through
// the chain again at the next update, and only then.
struct ChainChange {
  const char* name;
  std::function<void(IVideoSource*, SettingFilter*)> change;
  // shown is the first byte expected after the change, starting from fill 10 through
  // SettingFilter's +1.
  std::uint8_t shown;  // the first byte of the frame the change brings
};

class PlayerChainChanges : public PlayerTest, public ::testing::WithParamInterface<ChainChange> {};

// The first pump shows 11, and a pump with no change shows nothing. After the change exactly one
// frame comes with the next pump, and nothing after that.
TEST_P(PlayerChainChanges, RunTheLastFrameThroughTheChainAgainWhilePlaying) {
  make_player();
  IVideoSource* video = player->video_source(0);
  auto* setting = static_cast<SettingFilter*>(video->add_filter(std::make_unique<SettingFilter>()));
  player->play();
  queue_video(100, 10);
  pump();
  ASSERT_EQ(processed_count(), 1u);
  EXPECT_EQ(player->processed().pop_video(0).resource.payload->data[0], 11);
  pump();
  EXPECT_EQ(processed_count(), 0u) << "no new frame and no change: nothing to show again";

  GetParam().change(video, setting);
  pump();
  ASSERT_EQ(processed_count(), 1u) << "the change shows with the next update";
  EXPECT_EQ(player->processed().pop_video(0).resource.payload->data[0], GetParam().shown);
  pump();
  EXPECT_EQ(processed_count(), 0u) << "once";

  // Stopped, the player shows its stop frame and runs nothing after a change.
  player->stop();
  // Removes the blank frame that stop leaves, so the count afterwards reflects only what the
  // change would run.
  player->processed().pop_video(0);
  video->add_filter(std::make_unique<AddFilter>(1));
  video->filters_changed();
  pump();
  EXPECT_EQ(processed_count(), 0u);
}

// Worked values from fill 10: AddFilter(5) appended gives 10+1+5=16, AddFilter(3) inserted first
// gives 10+3+1=14, removing the setting filter gives 10, and delta 7 gives 10+7=17.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlayerChainChanges,
    ::testing::Values(
        ChainChange{"filter_added",
                    [](IVideoSource* video, SettingFilter*) { video->add_filter(std::make_unique<AddFilter>(5)); }, 16},
        ChainChange{
            "filter_inserted",
            [](IVideoSource* video, SettingFilter*) { video->insert_filter(0, std::make_unique<AddFilter>(3)); }, 14},
        ChainChange{"filter_removed",
                    [](IVideoSource* video, SettingFilter* setting) { video->remove_filter(setting); }, 10},
        ChainChange{"settings_changed",
                    [](IVideoSource* video, SettingFilter* setting) {
                      setting->delta = 7;
                      video->filters_changed();
                    },
                    17}),
    [](const auto& info) { return std::string(info.param.name); });

// Frames are filtered on three queues side by side. A frame whose run
// began before a filter's settings changed, and that comes out after the
// frame the change ran again, would bring the old picture back: it is
// dropped.
TEST_F(PlayerTest, AFrameFilteredBeforeAChangeThatComesOutLastIsDropped) {
  // Holds its first frame until let go.
  class HoldingFilter : public SettingFilter {
   public:
    void process(Image& image) override {
      // exchange returns false only on the first call, so only the first frame blocks; every later
      // frame passes straight through.
      if (!held_one.exchange(true)) {
        holding = true;
        while (!let_go) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      SettingFilter::process(image);
    }
    std::atomic<bool> held_one{false}, holding{false}, let_go{false};
  };
  make_player();
  IVideoSource* video = player->video_source(0);
  auto* filter = static_cast<HoldingFilter*>(video->add_filter(std::make_unique<HoldingFilter>()));
  player->play();
  queue_video(100, 10);
  // update is called directly instead of pump, because waiting on the processor would block on the
  // held filter forever.
  ManualClock::advance_ms(2);
  player->update();
  player->fetcher().wait_idle();
  while (!filter->holding) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  // The change is made while the first frame is held inside the filter, so that frame's run began
  // before the change.
  filter->delta = 7;
  video->filters_changed();
  ManualClock::advance_ms(2);
  player->update();
  player->fetcher().wait_idle();
  while (processed_count() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  filter->let_go = true;
  player->processor().wait_idle();

  ASSERT_EQ(processed_count(), 1u) << "the frame held through the change is not handed on";
  // The only frame handed on is the rerun with delta 7: 10+7=17.
  EXPECT_EQ(player->processed().pop_video(0).resource.payload->data[0], 17);
}

TEST_F(PlayerTest, FilterAddedThroughOneStreamFiltersEveryStream) {
  make_player({kLiveSource}, {kSize, kSize});
  // The filter is added through stream 1 only, yet the test expects both streams to get +4 and
  // stream 0's own filter list to hold it.
  player->video_source(1)->add_filter(std::make_unique<AddFilter>(4));
  player->play();
  queue_video(100, 0, 0);
  queue_video(100, 0, 1);
  pump();
  EXPECT_EQ(player->processed().pop_video(0).resource.payload->data[0], 4);
  EXPECT_EQ(player->processed().pop_video(1).resource.payload->data[0], 4);
  EXPECT_EQ(player->video_source(0)->filters().size(), 1u);
}

TEST_F(PlayerTest, SecondStreamFlowsWhileTheFirstIsSilent) {
  make_player({kLiveSource}, {kSize, kSize});
  player->play();
  // Only stream 1 gets a frame; an empty stream 0 must not hold it back.
  queue_video(100, 0, 1);
  pump();
  EXPECT_EQ(processed_count(1), 1u);
  EXPECT_EQ(processed_count(0), 0u);
}

TEST_F(PlayerTest, CloneFramesGivesTheFilteredImageUpsideDownInAnotherBuffer) {
  make_player();
  player->video_source(0)->set_clone_frames(true);
  player->play();
  VideoFrame frame = make_video_frame(frames, kSize, 100, 0);
  auto& data = frame.resource.payload->data;
  // kSize is 4x2 in RGBA8 (see VideoSourceContract), so each row is 4×4=16 bytes and the image is
  // 32 bytes.
  std::fill(data.begin(), data.begin() + 16, 1);  // first row 1, second row 0
  const Image* original = frame.resource.payload.get();
  source->video(0).queue(std::move(frame));
  pump();
  VideoFrame out = player->processed().pop_video(0);
  // The output lives in another buffer than the queued frame, and it is flipped: byte 0 now holds
  // the old second row (0) and byte 16 the old first row (1).
  EXPECT_NE(out.resource.payload.get(), original);
  EXPECT_EQ(out.resource.payload->data[0], 0);
  EXPECT_EQ(out.resource.payload->data[16], 1);
}

class ThrowFilter : public IVideoSource::IFilter {
 public:
  void process(Image&) override { throw std::runtime_error("plug-in failure"); }
};

TEST_F(PlayerTest, ThrowingFilterLosesOnlyThatFrame) {
  make_player();
  auto* bad = player->video_source(0)->add_filter(std::make_unique<ThrowFilter>());
  player->play();
  queue_video(100);
  // The frame is lost and the exception's message is logged; the player itself goes on.
  pump();
  EXPECT_EQ(processed_count(), 0u);
  EXPECT_TRUE(log.contains("Media Task Failed plug-in failure"));
  player->video_source(0)->remove_filter(bad);
  // The second pump brings the position to 4000, past 3000, so this frame is read and, with the
  // filter gone, processed.
  queue_video(3000);
  pump();
  EXPECT_EQ(processed_count(), 1u);
}

TEST_F(PlayerTest, VideoSourceContract) {
  make_player({kLiveSource}, {kSize});
  IVideoSource* video = player->video_source(0);
  try {
    video->next_frame();
    FAIL();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Don't User Next Frame, Its Removed");
  }
  EXPECT_TRUE(video->image_meta_data() == utils::pix::RGBA8);
  EXPECT_EQ(video->size(), kSize);
  // insert_filter at index 0 of an empty chain returns a falsy result.
  EXPECT_FALSE(video->insert_filter(0, std::make_unique<AddFilter>(1)));
  try {
    player->video_source(1);
    FAIL();
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "invalid vector subscript");
  }
  // The player was built with no audio streams, so audio stream 0 is out of range.
  EXPECT_THROW(player->audio_source(0), std::out_of_range);
}

TEST_F(PlayerTest, WorkingFormatAudioIsForwardedOnlyOnceABufferIsSet) {
  make_player({kLiveSource}, {}, {kWorking});
  player->play();
  source->audio(0).queue(make_audio_frame(samples, kWorking, 1024, 100));
  pump();
  // With no buffer set, the frame stays on the processed audio queue.
  EXPECT_EQ(player->processed().audio_frame_count(0), 1u) << "without a buffer the frame stays";

  auto ring = std::make_shared<AudioRing>(5);
  player->audio_source(0)->set_buffer(ring);
  EXPECT_EQ(player->audio_source(0)->buffer(), ring);
  source->audio(0).queue(make_audio_frame(samples, kWorking, 1024, 1500));
  // After the buffer is set, the next pump forwards both the held frame and the new one, oldest
  // first: 2 frames, front pts 100.
  pump();
  auto locked = ring->acquire();
  ASSERT_EQ(locked->size(), 2u);
  EXPECT_EQ(locked->front().meta.pts, 100u);
}

TEST_F(PlayerTest, OtherRateAudioIsResampledToTheWorkingFormat) {
  const AudioFormat cd(audio_format::F32P_STEREO, 44'100);
  make_player({kLiveSource}, {}, {cd});
  auto ring = std::make_shared<AudioRing>(10);
  player->audio_source(0)->set_buffer(ring);
  player->play();
  for (std::uint64_t i = 0; i < 4; ++i) source->audio(0).queue(make_audio_frame(samples, cd, 1024, 100 + i));
  // pump(10) brings the position to 10000, past all four pts values of 100 to 103.
  pump(10);
  auto locked = ring->acquire();
  ASSERT_GE(locked->size(), 3u);
  for (const auto& frame : locked.ring()) {
    EXPECT_EQ(frame.meta.pts, 0u);
    // Every forwarded frame has pts 0 and carries the working format at 1024 samples, whatever
    // rate the source had.
    EXPECT_TRUE(frame.resource.payload->meta == AudioMetaData(kWorking, 1024));
  }
}

TEST_F(PlayerTest, AudioSourceMakesSilentFrames) {
  make_player({kLiveSource}, {}, {kWorking});
  IAudioSource* audio = player->audio_source(0);
  EXPECT_EQ(audio->frame_samples(), 1024u);
  EXPECT_EQ(audio->sample_rate(), 48'000u);
  auto frame = audio->make_frame();
  ASSERT_TRUE(frame);
  // 1024 samples × 2 channels × 4-byte floats = 8192 bytes.
  EXPECT_EQ(frame->resource.payload->data.size(), 8192u);
  EXPECT_EQ(frame->resource.payload->meta.format.sample_rate, 44'100u);
  EXPECT_TRUE(frame->meta.info == audio_format::F32P_STEREO);
}

}  // namespace
