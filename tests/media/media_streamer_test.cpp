/*
 * Exercises MediaStreamerImpl against a FakeSink: one input per sink stream, how play, pause and
 * stop reach the sink, and how update writes the queued frames to the sink on a task that stop
 * waits for. Further tests cover interleaved backlog passes, a busy sink, stamping input video on
 * the play clock, cloned frames, and audio drains that stamp frames back to back out of a buffer.
 */
#include "media/media_streamer.hpp"

#include <gtest/gtest.h>

#include "media_fakes.hpp"

namespace {

using namespace media_test;

class StreamerTest : public MediaEngineTest {
 protected:
  std::shared_ptr<FakeSink> sink;
  std::unique_ptr<MediaStreamerImpl> streamer;

  // Replaces both sink and streamer; the counts are the fake sink's video and audio stream counts.
  void make_streamer(std::uint32_t video, std::uint32_t audio) {
    sink = std::make_shared<FakeSink>(video, audio);
    streamer = std::make_unique<MediaStreamerImpl>(sink, &scheduler);
  }
};

TEST_F(StreamerTest, OneInputPerSinkStream) {
  make_streamer(2, 0);
  EXPECT_EQ(streamer->video_sink_count(), 2u);
  EXPECT_EQ(streamer->audio_sink_count(), 0u);
  EXPECT_EQ(streamer->audio_stream_count(), 0u);
  EXPECT_TRUE(log.contains("Media Sink VStreams 2"));
  EXPECT_TRUE(log.contains("Media Sink AStreams 0"));
  // With no audio streams, activating audio input 0 is out of range.
  EXPECT_THROW(streamer->set_audio_sink_active(0, false), std::out_of_range);
  EXPECT_TRUE(streamer->video_stream_info(1).size == (utils::ImgSize{64, 32}));

  make_streamer(0, 1);
  try {
    streamer->video_sink();
    FAIL();
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "invalid vector subscript");
  }
  EXPECT_TRUE(streamer->audio_stream_info(0) == kWorking);
}

struct SinkStateCase {
  const char* name;
  std::vector<std::string> steps;
  // The state codes the fake sink records, in order.
  std::vector<int> sink_states;
};

class StreamerStates : public StreamerTest, public ::testing::WithParamInterface<SinkStateCase> {};

TEST_P(StreamerStates, SinkHearsOnlyStartsFromStoppedAndStops) {
  make_streamer(1, 1);
  for (const auto& step : GetParam().steps) {
    if (step == "play") streamer->play();
    if (step == "pause") streamer->pause();
    if (step == "stop") streamer->stop();
  }
  EXPECT_EQ(sink->state_log(), GetParam().sink_states);
  EXPECT_EQ(streamer->video_sink()->is_playing(), streamer->is_playing());
  EXPECT_EQ(streamer->audio_sink(0)->is_paused(), streamer->is_paused());
}

// pause_resume records one entry, for the first play: pause and the resume add nothing. stop_play
// adds the stop and a second start. Pause from the stopped state records nothing.
INSTANTIATE_TEST_SUITE_P(Cases, StreamerStates,
                         ::testing::Values(SinkStateCase{"pause_resume", {"play", "pause", "play"}, {0}},
                                           SinkStateCase{"stop_play", {"play", "stop", "play"}, {0, 1, 0}},
                                           SinkStateCase{"pause_only", {"pause"}, {}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Three v0 frames come in through the video input and three v1 frames go straight to the queue;
// there are ten a0 frames. Each pass writes up to two video frames per stream and three audio
// frames. That gives passes of 2+2+3, 1+1+3, then 3 and 1. Making audio input 0 inactive does not
// hold back frames already queued.
TEST_F(StreamerTest, BacklogIsWrittenInInterleavedPasses) {
  make_streamer(2, 1);
  streamer->play();
  for (int i = 0; i < 3; ++i) {
    streamer->video_sink()->write(make_video_frame(frames, {2, 2}, 0));
    streamer->frames().push_video(make_video_frame(frames, {2, 2}, 0), 1);
  }
  for (int i = 0; i < 10; ++i) streamer->frames().push_audio(make_audio_frame(samples, kWorking, 16, 0), 0);
  streamer->set_audio_sink_active(0, false);
  streamer->update();
  streamer->stop();  // waits for the write task
  EXPECT_EQ(sink->writes(), (std::vector<std::string>{"v0", "v0", "v1", "v1", "a0", "a0", "a0",  // pass 1
                                                      "v0", "v1", "a0", "a0", "a0",              // pass 2
                                                      "a0", "a0", "a0",                          // pass 3
                                                      "a0"}));                                   // pass 4
}

TEST_F(StreamerTest, BusySinkGetsNoWrites) {
  make_streamer(1, 0);
  streamer->play();
  streamer->video_sink()->write(make_video_frame(frames, {2, 2}, 0));
  // A busy sink must get no writes from update, even with a video frame queued.
  sink->busy = 1;
  streamer->update();
  streamer->stop();
  EXPECT_TRUE(sink->writes().empty());
}

TEST_F(StreamerTest, VideoIsStampedWhilePlayingAndDroppedOtherwise) {
  make_streamer(1, 0);
  streamer->play();
  ManualClock::advance_us(1234);
  // Written 1234 µs after play, the frame's pts of 99 is replaced by 1234. The write made while
  // paused is dropped, so only one frame is queued.
  streamer->video_sink()->write(make_video_frame(frames, {2, 2}, 99));
  streamer->pause();
  streamer->video_sink()->write(make_video_frame(frames, {2, 2}, 99));
  EXPECT_EQ(streamer->frames().video_frame_count(0), 1u);
  EXPECT_EQ(streamer->frames().front_video(0)->meta.pts, 1234u);
}

TEST_F(StreamerTest, CloneFramesWritesUpsideDownCopies) {
  make_streamer(1, 0);
  streamer->video_sink()->set_clone_frames(true);
  streamer->play();
  // A 1x2 RGBA8 image has 4-byte rows. The 7 at byte 0 of the first row must appear at byte 4 of
  // the flipped copy, and byte 0 must be 0.
  VideoFrame frame = make_video_frame(frames, {1, 2}, 0);
  frame.resource.payload->data[0] = 7;  // first row
  const Image* original = frame.resource.payload.get();
  streamer->video_sink()->write(std::move(frame));
  streamer->update();
  streamer->stop();
  auto written = sink->video_frames();
  ASSERT_EQ(written.size(), 1u);
  EXPECT_NE(written[0].resource.payload.get(), original);
  EXPECT_EQ(written[0].resource.payload->data[4], 7);
  EXPECT_EQ(written[0].resource.payload->data[0], 0);
}

// Stamps ignore the frames' pts of 77 and start at the play time, 500. Each 1024-sample frame at
// 48000 Hz lasts 21333 µs, which gives 500, 21833 and 43166.
TEST_F(StreamerTest, DrainStampsAudioBackToBack) {
  make_streamer(0, 1);
  auto ring = std::make_shared<AudioRing>(5);
  IAudioSink* input = streamer->audio_sink(0);
  input->set_buffer(ring);
  streamer->play();
  ManualClock::advance_us(500);
  for (int i = 0; i < 3; ++i) input->write(make_audio_frame(samples, kWorking, 1024, 77));
  input->drain();
  std::vector<std::uint64_t> stamps;
  while (auto frame = streamer->frames().try_pop_audio(0)) stamps.push_back(frame->meta.pts);
  EXPECT_EQ(stamps, (std::vector<std::uint64_t>{500, 21'833, 43'166}));
}

TEST_F(StreamerTest, DrainDiscardsWhileNotPlayingAndSkipsInactiveSinks) {
  make_streamer(0, 1);
  auto ring = std::make_shared<AudioRing>(5);
  IAudioSink* input = streamer->audio_sink(0);
  input->set_buffer(ring);
  // Drained before play, the frame is thrown away and the ring is left empty.
  input->write(make_audio_frame(samples, kWorking, 16, 0));
  input->drain();
  EXPECT_EQ(ring->acquire()->size(), 0u);

  streamer->play();
  streamer->set_audio_sink_active(0, false);
  EXPECT_FALSE(streamer->audio_sink_active(0));
  // Seven writes to a ring of five leave the newest five. The inactive input is skipped by the
  // drain, so nothing reaches the streamer's audio queue.
  for (int i = 0; i < 7; ++i) input->write(make_audio_frame(samples, kWorking, 16, 0));
  streamer->update();
  streamer->wait_drains();
  EXPECT_EQ(ring->acquire()->size(), 5u) << "an inactive input keeps its newest frames";
  EXPECT_EQ(streamer->frames().audio_frame_count(0), 0u);
}

TEST_F(StreamerTest, DestroyingAPlayingStreamerStopsTheSink) {
  make_streamer(1, 1);
  streamer->play();
  // Destroying the streamer while it is playing must add the sink's stop entry, on top of the
  // entry from play.
  streamer.reset();
  EXPECT_EQ(sink->state_log(), (std::vector<int>{0, 1, 1}));
}

}  // namespace
