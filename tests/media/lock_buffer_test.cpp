/*
 * Tests the lock-guarded rings and the counting semaphore. Overwrite cases push numbered frames
 * and read back what the ring kept. A second acquire() must block until the first handle is
 * destroyed, release() at the maximum count must change nothing, and destroying a ring must return
 * its frames' buffers to their pool.
 */
#include "media/lock_buffer.hpp"

#include <gtest/gtest.h>

#include <future>

#include "media_fakes.hpp"

namespace {

using namespace media_test;

struct RingCase {
  std::size_t capacity;
  int pushed;
  std::vector<std::uint64_t> kept;
};

class RingOverwrite : public ::testing::TestWithParam<RingCase> {};

TEST_P(RingOverwrite, KeepsTheNewestFramesOldestFirst) {
  const RingCase& c = GetParam();
  AudioRing ring(c.capacity);
  for (int i = 1; i <= c.pushed; ++i) {
    // The handle lives for one iteration only, so the lock is released before the next acquire.
    auto locked = ring.acquire();
    locked->push_back(AudioFrame{AudioFrameMetaData{static_cast<std::uint64_t>(i), {}}, {}});
  }
  auto locked = ring.acquire();
  std::vector<std::uint64_t> kept;
  for (const auto& frame : locked.ring()) kept.push_back(frame.meta.pts);
  EXPECT_EQ(kept, c.kept);
}

// The cases are: capacity 5 with 7 pushes keeps 3 to 7, capacity 0 keeps nothing, fewer pushes
// than capacity keep all of them, and capacity 1 keeps only the last.
INSTANTIATE_TEST_SUITE_P(Cases, RingOverwrite,
                         ::testing::Values(RingCase{5, 7, {3, 4, 5, 6, 7}}, RingCase{0, 3, {}}, RingCase{3, 2, {1, 2}},
                                           RingCase{1, 4, {4}}));

TEST(LockBuffer, SecondAcquireWaitsForTheFirstHandle) {
  VideoRing ring(2);
  // The first handle is held in a unique_ptr so the test can release the lock at a chosen moment
  // with reset().
  auto first = std::make_unique<VideoRing::LockedBuffer>(ring.acquire());
  std::promise<void> started;
  auto second = std::async(std::launch::async, [&] {
    started.set_value();
    auto locked = ring.acquire();
    return locked->size();
  });
  started.get_future().wait();
  // The 20 ms time-out shows the second acquire is blocked, not just slow.
  EXPECT_EQ(second.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
  first.reset();
  ASSERT_EQ(second.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "acquire never returned";
  EXPECT_EQ(second.get(), 0u);
}

TEST(CountingSemaphore, ReleaseAtMaximumChangesNothing) {
  CountingSemaphore semaphore(1, 1);
  // The count already stands at 1 here, and the release must not raise it to 2.
  semaphore.release();
  EXPECT_EQ(semaphore.count(), 1);
  semaphore.acquire();
  EXPECT_EQ(semaphore.count(), 0);
  semaphore.release();
  EXPECT_EQ(semaphore.count(), 1);
}

TEST(LockBuffer, DestroyingRingReturnsPayloadsToTheirPool) {
  VideoFramePool pool;
  const utils::ImageMetaData key({2, 2}, utils::pix::RGBA8);
  {
    VideoRing ring(3);
    auto locked = ring.acquire();
    locked->push_back(make_video_frame(pool, {2, 2}, 0));
    locked->push_back(make_video_frame(pool, {2, 2}, 1));
  }
  // Both pooled buffers come back to the free list once the ring holding their frames is
  // destroyed.
  EXPECT_EQ(pool.impl().free_count(key), 2u);
}

}  // namespace
