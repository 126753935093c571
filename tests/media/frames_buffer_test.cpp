/*
 * Tests FramesBuffer, which keeps a ring of video frames and a ring of audio frames per stream
 * index. Rings are created by pushes in index order, keep only the newest frames, call a
 * notification after each push, and can be reset to a new capacity. LastFrameCache reads through
 * the same buffer, handing out frames in order and then repeating the last one as a copy. The
 * fixture draws frames from its own pools so that payloads have real buffers.
 */
#include "media/frames_buffer.hpp"

#include <gtest/gtest.h>

#include "media_fakes.hpp"

namespace {

using namespace media_test;

class FramesBufferTest : public ::testing::Test {
 protected:
  VideoFramePool pool;
  AudioFramePool audio_pool;
  // The full-ring test shows that the first argument is the video ring capacity, 3.
  FramesBuffer buffer{3, 4};

  // Every byte of the frame is filled with the low byte of its pts, which makes frames
  // distinguishable by content.
  VideoFrame frame(std::uint64_t pts) { return make_video_frame(pool, {2, 2}, pts, static_cast<std::uint8_t>(pts)); }
  AudioFrame audio(std::uint64_t pts) {
    return make_audio_frame(audio_pool, AudioFormat(audio_format::F32P_STEREO, 48'000), 4, pts);
  }
};

TEST_F(FramesBufferTest, RingsAreMadeInIndexOrder) {
  EXPECT_EQ(buffer.video_frame_count(0), 0u);
  buffer.push_video(frame(1), 0);
  EXPECT_EQ(buffer.video_frame_count(0), 1u);
  // Only index 0 exists, so pushing to index 2 throws. Popping from the missing ring 1 also
  // throws, while counting it returns 0.
  EXPECT_THROW(buffer.push_video(frame(2), 2), std::out_of_range);
  EXPECT_THROW(buffer.pop_video(1), std::out_of_range);
  EXPECT_EQ(buffer.video_frame_count(1), 0u);
}

TEST_F(FramesBufferTest, FullRingKeepsNewestOldestFirst) {
  for (std::uint64_t pts = 1; pts <= 4; ++pts) buffer.push_video(frame(pts), 0);
  // Four pushes into a ring of three drop pts 1, leaving 2, 3 and 4 oldest first.
  EXPECT_EQ(buffer.front_video(0)->meta.pts, 2u);
  for (std::uint64_t pts = 2; pts <= 4; ++pts) EXPECT_EQ(buffer.pop_video(0).meta.pts, pts);
}

TEST_F(FramesBufferTest, NotifiesAfterEachPush) {
  std::vector<std::pair<bool, unsigned>> seen;
  buffer.set_on_frame([&](bool is_video, unsigned index) { seen.emplace_back(is_video, index); });
  buffer.push_audio(audio(0), 0);
  buffer.push_audio(audio(0), 1);
  buffer.push_video(frame(0), 0);
  EXPECT_EQ(seen, (std::vector<std::pair<bool, unsigned>>{{false, 0}, {false, 1}, {true, 0}}));
}

TEST_F(FramesBufferTest, TryPopHonoursTheTimeLimit) {
  buffer.push_video(frame(10), 0);
  // The limit is exclusive: a frame with pts 10 is refused under limit 10 and taken under 11. An
  // empty ring and the missing ring 5 return false instead of throwing.
  EXPECT_FALSE(buffer.try_pop_video(0, 10u));
  EXPECT_TRUE(buffer.try_pop_video(0, 11u));
  EXPECT_FALSE(buffer.try_pop_video(0));
  EXPECT_FALSE(buffer.try_pop_video(5));
}

TEST_F(FramesBufferTest, ResetChangesCapacityOfExistingAndLaterRings) {
  buffer.push_audio(audio(1), 0);
  buffer.push_audio(audio(1), 1);
  // reset_audio empties the existing rings, gives them capacity 6, and makes rings created later
  // use 6 as well.
  buffer.reset_audio(6);
  EXPECT_EQ(buffer.audio_frame_count(0), 0u);
  EXPECT_EQ(buffer.audio_ring(1)->capacity(), 6u);
  buffer.push_audio(audio(1), 2);
  EXPECT_EQ(buffer.audio_ring(2)->capacity(), 6u);

  buffer.reset_video(8);
  // reset_video drops the existing video rings, and the next push recreates ring 0 with capacity
  // 8.
  EXPECT_EQ(buffer.video_ring(0), nullptr);
  buffer.push_video(frame(1), 0);
  EXPECT_EQ(buffer.video_ring(0)->capacity(), 8u);
}

TEST_F(FramesBufferTest, LastFrameCacheCatchesUpAndRepeats) {
  LastFrameCache cache(&buffer);
  // With nothing buffered, the cache returns a placeholder frame with pts 0, format RGBA8 and no
  // payload.
  VideoFrame initial = cache.next_frame(0);
  EXPECT_EQ(initial.meta.pts, 0u);
  EXPECT_TRUE(initial.meta.format == utils::pix::RGBA8);
  EXPECT_EQ(initial.resource.payload, nullptr);

  for (std::uint64_t pts = 1; pts <= 3; ++pts) buffer.push_video(frame(pts), 0);
  // Each call takes the next buffered frame in order, so the three pushes come back as pts 1, 2
  // and 3.
  EXPECT_EQ(cache.next_frame(0).meta.pts, 1u);
  EXPECT_EQ(cache.next_frame(0).meta.pts, 2u);
  VideoFrame third = cache.next_frame(0);
  EXPECT_EQ(third.meta.pts, 3u);
  // Repeated while nothing new arrives, each time as an independent copy.
  VideoFrame again = cache.next_frame(0);
  EXPECT_EQ(again.meta.pts, 3u);
  EXPECT_NE(again.resource.payload.get(), third.resource.payload.get());
  EXPECT_EQ(again.resource.payload->data, third.resource.payload->data);
}

}  // namespace
