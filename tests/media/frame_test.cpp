/*
 * Tests the basic media value types. It covers audio metadata sizing and equality, the fields of
 * the audio format constants, and ResourcePtr cloning with a null, default or pool clone function.
 * It also checks that copying a frame shares its payload while cloning separates it, and how
 * MediaClock play, pause and stop move its position. Clock tests drive ManualClock, so positions
 * follow exactly from advance_ms.
 */
#include "media/frame.hpp"

#include <gtest/gtest.h>

#include "media/frame_pool.hpp"
#include "media/media_clock.hpp"
#include "media_fakes.hpp"

namespace {

using namespace media_test;

TEST(AudioMetaData, SizesFollowSamplesAndFormat) {
  const AudioFormat f32p(audio_format::F32P_STEREO, 48'000);
  EXPECT_EQ(AudioMetaData(f32p, 0).size_bytes(), 0u);
  EXPECT_TRUE(Sample(AudioMetaData(f32p, 0)).data.empty());
  // 1024 samples × 8 bytes per frame (2 channels × 4-byte float) = 8192 bytes.
  EXPECT_EQ(AudioMetaData(f32p, 1024).size_bytes(), 8192u);
  EXPECT_FALSE(AudioMetaData(f32p, 1024) == AudioMetaData(f32p, 512));
  // Same layout and sample count but a different sample rate is expected to compare unequal.
  EXPECT_FALSE(AudioMetaData(f32p, 1024) == AudioMetaData(AudioFormat(audio_format::F32P_STEREO, 44'100), 1024));
  EXPECT_TRUE(AudioMetaData(f32p, 1024) == AudioMetaData(f32p, 1024));
}

TEST(AudioInfo, ConstantsDifferInEveryDistinguishingField) {
  EXPECT_FALSE(audio_format::F32P_STEREO == audio_format::F32_STEREO);  // planar only
  EXPECT_FALSE(audio_format::S16P_STEREO == audio_format::S16_STEREO);
  EXPECT_FALSE(audio_format::F32_MONO == audio_format::S16_MONO);
  const AudioFrameMetaData meta{0, audio_format::F32P_STEREO};
  EXPECT_EQ(meta.info.layout, ChannelLayout::stereo);
  EXPECT_EQ(meta.info.bytes_per_frame, 8u);
  EXPECT_EQ(meta.info.channels, 2u);
  EXPECT_TRUE(meta.info.is_float && meta.info.is_signed && meta.info.planar);
  ASSERT_EQ(meta.info.bits.size(), 2u);
  EXPECT_EQ(meta.info.bits[0], 32);
  EXPECT_EQ(meta.info.bits[1], 32);
}

TEST(ResourcePtr, CloneWithoutFunctionIsEmpty) {
  // A null clone function makes clone() return an empty ResourcePtr with no clone function of its
  // own.
  ResourcePtr<Sample> plain(std::make_shared<Sample>(), nullptr);
  const ResourcePtr<Sample> clone = plain.clone();
  EXPECT_EQ(clone.payload, nullptr);
  EXPECT_FALSE(clone.clone_fn);
}

TEST(ResourcePtr, DefaultCloneIsAnIndependentCopy) {
  // Constructing from a raw pointer is expected to supply a default clone function that
  // deep-copies the payload.
  ResourcePtr<Sample> owned(new Sample(AudioMetaData(AudioFormat(audio_format::S16_MONO, 8000), 4)));
  owned.payload->data[0] = 7;
  ResourcePtr<Sample> clone = owned.clone();
  ASSERT_NE(clone.payload, nullptr);
  EXPECT_NE(clone.payload.get(), owned.payload.get());
  EXPECT_EQ(clone.payload->data, owned.payload->data);
  EXPECT_TRUE(clone.payload->meta == owned.payload->meta);
  clone.payload->data[0] = 9;
  EXPECT_EQ(owned.payload->data[0], 7);
  EXPECT_TRUE(clone.clone_fn);
}

TEST(Frame, CopySharesPayloadAndCloneSeparatesIt) {
  VideoFramePool pool;
  VideoFrame frame = make_video_frame(pool, {4, 2}, 5, 1);
  // A plain copy of a VideoFrame shares the ResourcePtr payload, so both point at one buffer.
  VideoFrame copy = frame;
  EXPECT_EQ(copy.resource.payload.get(), frame.resource.payload.get());
  VideoFrame clone = clone_frame(frame);
  EXPECT_NE(clone.resource.payload.get(), frame.resource.payload.get());
  EXPECT_EQ(clone.resource.payload->data, frame.resource.payload->data);
  EXPECT_EQ(clone.meta.pts, 5u);
}

class MediaClockTest : public ::testing::Test {
 protected:
  ManualClock::Scope clock_scope;
};

TEST_F(MediaClockTest, PauseTakesPausedTimeOutOnlyAfterPlay) {
  MediaClock paused;
  MediaClock running;
  paused.play();
  running.play();
  ManualClock::advance_ms(1000);
  paused.pause();
  ManualClock::advance_ms(2000);
  EXPECT_EQ(paused.position(), running.position());  // keeps running while paused
  paused.play();
  // Position is in microseconds: the 2000 ms spent paused is 2,000,000 units.
  EXPECT_EQ(running.position() - paused.position(), 2'000'000u);
}

TEST_F(MediaClockTest, PlayRestartsStoppedAndLeavesPlayingAlone) {
  MediaClock clock;
  clock.set_offset(100);
  clock.play();
  ManualClock::advance_ms(3);
  // A play() call while already playing must not restart: 3 ms after start, the position is 3000
  // µs plus the offset of 100, which is 3100.
  clock.play();
  EXPECT_EQ(clock.position(), 3100u);
  clock.stop();
  EXPECT_TRUE(clock.is_stopped());
  // A play() call after stop() restarts from the offset, so the position is 100 with no time
  // advanced.
  clock.play();
  EXPECT_EQ(clock.position(), 100u);
  EXPECT_TRUE(clock.is_playing());
}

}  // namespace
