/*
 * Tests the performance counter against std::chrono::steady_clock, and the zero filling and lock
 * counting of global memory blocks.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "platform/win32.hpp"

namespace {

TEST(PerformanceCounter, CountsNanosecondsOfTheMonotonicClock) {
  LARGE_INTEGER frequency{};
  ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
  // A frequency of 1e9 makes each tick one nanosecond, so counter values compare directly with
  // steady_clock counts.
  EXPECT_EQ(frequency.QuadPart, 1'000'000'000);

  const auto before = std::chrono::steady_clock::now().time_since_epoch();
  LARGE_INTEGER first{}, second{};
  ASSERT_TRUE(QueryPerformanceCounter(&first));
  ASSERT_TRUE(QueryPerformanceCounter(&second));
  const auto after = std::chrono::steady_clock::now().time_since_epoch();
  EXPECT_LE(std::chrono::nanoseconds(before).count(), first.QuadPart);
  EXPECT_LE(first.QuadPart, second.QuadPart);
  EXPECT_LE(second.QuadPart, std::chrono::nanoseconds(after).count());
  EXPECT_FALSE(QueryPerformanceCounter(nullptr));
}

TEST(GlobalMemory, ZeroedBlocksWithLockCounts) {
  HGLOBAL block = GlobalAlloc(GHND, 10);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(GlobalSize(block), 10u);
  auto* bytes = static_cast<unsigned char*>(GlobalLock(block));
  ASSERT_NE(bytes, nullptr);
  // GHND blocks come back zero-filled.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(bytes[i], 0) << i;
  EXPECT_NE(GlobalLock(block), nullptr);
  // Two locks are held at this point. The first unlock returns TRUE because one lock remains; the
  // second returns FALSE with ERROR_SUCCESS, which means the count reached zero rather than that
  // the call failed.
  EXPECT_TRUE(GlobalUnlock(block)) << "one lock is still held";
  EXPECT_FALSE(GlobalUnlock(block));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  // GlobalFree returns null on success, and also for a null handle.
  EXPECT_EQ(GlobalFree(block), nullptr);
  EXPECT_EQ(GlobalFree(nullptr), nullptr);
}

}  // namespace
