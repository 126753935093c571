// The table of work a device went through lately: every digest that comes
// round is kept, whatever the others and however many they are; what does
// not come round again goes, so the table stays small.

#include "d3d/known_work.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using platform::d3d::KnownWork;

// Digests that the table would put in one slot, or that fill a slot table of
// the old kind (one digest a slot, the slot its low bits) with one slot.
struct Digests {
  std::string name;
  std::function<std::uint64_t(std::uint64_t)> make;  // the i-th digest, i from 1
};

// The multiplier's inverse modulo 2^64: i times it, times the multiplier, is
// i, whose top bits (the slot) are 0 for every size of table.
constexpr std::uint64_t kSameSlot = [] {
  constexpr std::uint64_t multiplier = 0x9E3779B97F4A7C15ull;
  std::uint64_t inverse = multiplier;  // Newton's iteration: each step doubles the bits that are right
  for (int i = 0; i < 6; ++i) inverse *= 2 - multiplier * inverse;
  return inverse;
}();

const std::vector<Digests>& digest_kinds() {
  static const std::vector<Digests> kinds = {
      {"mixed", [](std::uint64_t i) { return (i + 1) * 0xD6E8FEB86659FD93ull; }},
      {"equal low bits", [](std::uint64_t i) { return (i << 32) | 0x2a; }},
      {"equal high bits", [](std::uint64_t i) { return 0xabcd000000000000ull | i; }},
      {"one slot of the table", [](std::uint64_t i) { return i * kSameSlot; }},
      {"zero among them", [](std::uint64_t i) { return i - 1; }},
  };
  return kinds;
}

// Frames of n different digests, the same every frame, each one found in
// place from the second frame on (as a steady frame's lists are): from the
// second frame on each is known, for any n up to the period the table learns.
TEST(KnownWork, EveryDigestOfARepeatedFrameStaysKnown) {
  for (const Digests& kind : digest_kinds()) {
    for (const std::uint64_t n : {std::uint64_t{2}, std::uint64_t{1000}, std::uint64_t{5000}, std::uint64_t{20000}}) {
      if (kind.name == "one slot of the table" && n > 5000) continue;  // each look walks the whole run
      SCOPED_TRACE(kind.name + ", " + std::to_string(n) + " a frame");
      KnownWork known;
      std::vector<std::uint64_t> done_at(n, 0);
      std::uint64_t unknown_after_first = 0;
      for (int frame = 0; frame < 4; ++frame) {
        for (std::uint64_t i = 0; i < n; ++i) {
          const bool seen = known.look_up(kind.make(i + 1));
          if (frame > 0) {
            unknown_after_first += !seen;
            known.came_round(done_at[i]);
          }
          done_at[i] = known.now();
        }
      }
      EXPECT_EQ(unknown_after_first, 0u);
      EXPECT_EQ(known.size(), n);
    }
  }
}

// A steady frame of more lists than the table keeps at first: it learns the
// period from the lists found in place and keeps all of them from the third
// frame on.
TEST(KnownWork, TheWindowGrowsToTheFramesPeriod) {
  const std::uint64_t n = KnownWork::kMinWindow * 3;
  KnownWork known;
  std::vector<std::uint64_t> done_at(n, 0);
  for (int frame = 0; frame < 5; ++frame) {
    std::uint64_t unknown = 0;
    for (std::uint64_t i = 0; i < n; ++i) {
      unknown += !known.look_up(i * 0xD6E8FEB86659FD93ull + 7);
      known.came_round(done_at[i]);
      done_at[i] = known.now();
    }
    if (frame >= 2) {
      EXPECT_EQ(unknown, 0u) << "frame " << frame;
    }
  }
  EXPECT_GE(known.window(), 2 * n);
  EXPECT_LE(known.window(), KnownWork::kMaxWindow);
}

// Work that never comes again (each picture of a flying camera) goes once the
// window is over; a digest that comes round within it stays all the while,
// and the table keeps to the window's size.
TEST(KnownWork, WhatDoesNotComeRoundGoesAndTheTableStaysBounded) {
  KnownWork known;
  constexpr std::uint64_t kSteady = 0x1234567890abcdefull;
  constexpr std::uint64_t kOnce = 0x0fedcba987654321ull;
  std::uint64_t steady_at = 0;
  EXPECT_FALSE(known.look_up(kOnce));
  std::size_t largest = 0;
  for (std::uint64_t i = 1; i <= 20 * KnownWork::kMinWindow; ++i) {
    if (i % 18 == 0) {
      EXPECT_TRUE(known.look_up(kSteady) || i == 18) << i;
      known.came_round(steady_at);
      steady_at = known.now();
    } else {
      EXPECT_FALSE(known.look_up(i * 0x9E3779B97F4A7C15ull ^ 0x5555));
    }
    largest = std::max(largest, known.size());
  }
  EXPECT_FALSE(known.look_up(kOnce)) << "gone after the window";
  EXPECT_EQ(known.window(), KnownWork::kMinWindow);
  EXPECT_LE(largest, KnownWork::kMinWindow + KnownWork::kMinWindow / 4 + 1);
}

}  // namespace
