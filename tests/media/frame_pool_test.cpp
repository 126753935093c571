/*
 * Tests the video and audio frame pools, which hand out buffers keyed by metadata and take them
 * back when the last ResourcePtr lets go. The tests cover reuse of a released address, zeroed
 * fresh buffers, a free list capped at 50 whose returns are still counted, keys with non-default
 * row steps that are not kept, a pool that dies before its frames, clones drawn from the same
 * pool, and trimming of idle entries. Trim tests install ManualClock so that idle time is set
 * exactly.
 */
#include "media/frame_pool.hpp"

#include <gtest/gtest.h>

#include "media/buffer_manager.hpp"
#include "media_fakes.hpp"

namespace {

using namespace media_test;

// 8 by 4 RGBA8 pixels: 128 bytes with a default row step of 32.
const utils::ImageMetaData kKey({8, 4}, utils::pix::RGBA8);

TEST(VideoFramePool, ReleasedBufferIsHandedOutAgain) {
  VideoFramePool pool;
  ResourcePtr<Image> first = pool.get_frame(kKey);
  ResourcePtr<Image> second = pool.get_frame(kKey);
  EXPECT_NE(first.payload.get(), second.payload.get());
  const Image* address = first.payload.get();
  // Assigning an empty ResourcePtr releases the buffer to the pool, so the next request for the
  // same key gets that address back.
  first = {};
  EXPECT_EQ(pool.get_frame(kKey).payload.get(), address);
}

TEST(VideoFramePool, NewKeyGetsFreshZeroedBuffer) {
  VideoFramePool pool;
  ResourcePtr<Image> image = pool.get_frame(kKey);
  // 8 × 4 pixels × 4 bytes per RGBA8 pixel = 128 bytes.
  EXPECT_EQ(image.payload->data.size(), 8u * 4 * 4);
  EXPECT_TRUE(std::all_of(image.payload->data.begin(), image.payload->data.end(), [](auto b) { return b == 0; }));
  EXPECT_EQ(pool.impl().entry_count(), 1u);
}

TEST(VideoFramePool, FreeListIsCappedButReturnsStillCount) {
  VideoFramePool pool;
  std::vector<ResourcePtr<Image>> held;
  // All 51 buffers are held at once so that they all return together when the vector is cleared:
  // 51 returns, of which 50 are kept.
  for (int i = 0; i < 51; ++i) held.push_back(pool.get_frame(kKey));
  held.clear();
  EXPECT_EQ(pool.impl().free_count(kKey), 50u);
  EXPECT_EQ(pool.impl().returns(), 51u);
}

TEST(VideoFramePool, KeyWithOtherStepsGetsDefaultStepsAndIsFreedOnRelease) {
  VideoFramePool pool;
  // A row step of 64 for an 8-pixel RGBA8 row. The pool hands out the default of 32 instead, and
  // on release the buffer is neither stored nor counted as a return.
  const utils::ImageMetaData wide({8, 4}, utils::pix::RGBA8, {64});
  {
    ResourcePtr<Image> image = pool.get_frame(wide);
    EXPECT_EQ(image.payload->meta.row_step, 32u);
  }
  EXPECT_EQ(pool.impl().free_count(wide), 0u);
  EXPECT_EQ(pool.impl().returns(), 0u);
}

TEST(VideoFramePool, OutlivedPoolFreesOnReleaseAndRefusesClones) {
  ResourcePtr<Image> survivor;
  {
    VideoFramePool pool;
    survivor = pool.get_frame(kKey);
  }
  try {
    // Cloning needs the pool, which is gone; the expected error text is checked below.
    survivor.clone();
    FAIL() << "clone after the pool's end must throw";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Cannot Clone as Buffer Pool is Destroyed");
  }
  survivor = {};  // released without a pool: must not fail
}

TEST(VideoFramePool, CloneComesFromTheSamePool) {
  VideoFramePool pool;
  ResourcePtr<Image> image = pool.get_frame(kKey);
  image.payload->data[3] = 42;
  ResourcePtr<Image> clone = image.clone();
  EXPECT_EQ(clone.payload->data, image.payload->data);
  clone.payload->data[3] = 1;
  EXPECT_EQ(image.payload->data[3], 42);
  clone = {};
  // The clone's buffer goes back to the same pool under kKey.
  EXPECT_EQ(pool.impl().free_count(kKey), 1u);
}

struct TrimCase {
  std::size_t free_buffers;
  std::int64_t idle_ms;
  std::size_t kept;  // free buffers after trim; 0 with entry_removed
  bool entry_removed;
};

class PoolTrim : public ::testing::TestWithParam<TrimCase> {
 protected:
  // The fixture installs ManualClock, so the idle time seen by trim() is exactly what advance_ms
  // sets.
  ManualClock::Scope clock_scope;
};

TEST_P(PoolTrim, TrimsIdleEntriesByFreeCount) {
  const TrimCase& c = GetParam();
  AudioFramePool pool;
  const AudioMetaData key(AudioFormat(audio_format::F32P_STEREO, 48'000), 16);
  {
    std::vector<ResourcePtr<Sample>> held;
    // The vector is destroyed at the end of the scope, so all `free_buffers` buffers return to the
    // free list together.
    for (std::size_t i = 0; i < c.free_buffers; ++i) held.push_back(pool.get_frame(key));
  }
  ManualClock::advance_ms(c.idle_ms);
  pool.impl().trim();
  EXPECT_EQ(pool.impl().entry_count(), c.entry_removed ? 0u : 1u);
  EXPECT_EQ(pool.impl().free_count(key), c.kept);
}

// The cases expect the following: at 5000 ms idle nothing is trimmed (30 are kept). Past that, 6
// free buffers stay, 7 or 10 remove the entry, and 26 or 30 are cut to 5.
INSTANTIATE_TEST_SUITE_P(Cases, PoolTrim,
                         ::testing::Values(TrimCase{30, 5001, 5, false}, TrimCase{10, 5001, 0, true},
                                           TrimCase{6, 5001, 6, false}, TrimCase{30, 5000, 30, false},
                                           TrimCase{26, 6000, 5, false}, TrimCase{7, 6000, 0, true}));

TEST(AudioFramePool, TooSmallBufferIsNeverReused) {
  AudioFramePool pool;
  const AudioMetaData key(AudioFormat(audio_format::S16_MONO, 8000), 8);
  {
    ResourcePtr<Sample> sample = pool.get_frame(key);
    // The emptied buffer is smaller than the key's size, and the test expects the pool to neither
    // keep it nor count it as a return.
    sample.payload->data.clear();  // the mixer moves bytes out like this
  }
  EXPECT_EQ(pool.impl().free_count(key), 0u);
  EXPECT_EQ(pool.impl().returns(), 0u);
}

}  // namespace
