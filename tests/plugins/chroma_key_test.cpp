// The chroma key: the pass test at its boundary and over every colour against
// a literal reference, in frames and in the table's bits; the table's build
// after the sixth frame, and settings changed while frames are processed.

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <future>
#include <thread>

#include "frame_helpers.hpp"
#include "plugins/chroma/chroma_filter.hpp"

namespace corvan::v_filter {
namespace {

using test::Frame;
using test::Pixel;

// The table's pass bit of one colour, read by the layout the filter documents.
bool table_bit(const Filter::Table& table, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  const std::uint64_t index = std::uint64_t{r} << 16 | std::uint64_t{g} << 8 | b;
  return (table.at(index / 64) >> (index % 64)) & 1u;
}

// Builds the table now and hands out a copy of it.
Filter::Table build_table(Filter& filter) {
  testing::internal::CaptureStdout();
  filter.generate_lut();
  testing::internal::GetCapturedStdout();
  return filter.table_copy();
}

struct KeyCase {
  const char* label;
  std::uint8_t key[3];
  std::int32_t tolerance;
  Pixel in;
  bool passes;
};

void PrintTo(const KeyCase& value, std::ostream* out) { *out << value.label; }

class ChromaKeyPixels : public testing::TestWithParam<KeyCase> {};

// Each case is checked twice: in a frame keyed on the spot and in the table's
// bit for the colour.
TEST_P(ChromaKeyPixels, PassOrDrop) {
  const KeyCase& c = GetParam();
  const Pixel expected = c.passes ? c.in : Pixel{0, 0, 0, 0};
  Filter filter;
  filter.set_key_color(c.key[0], c.key[1], c.key[2]);
  filter.set_tolerance(c.tolerance);
  Frame spot = test::uniform_frame(4, 2, c.in);
  filter.process(spot);
  EXPECT_EQ(test::pixel_at(spot, 3, 1), expected) << "computed on the spot";

  EXPECT_TRUE(filter.table_copy().empty()) << "one frame builds no table";
  testing::internal::CaptureStdout();
  filter.generate_lut();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Generate LUT\n");
  const Filter::Table table = filter.table_copy();
  ASSERT_EQ(table.size(), Filter::table_size / 64);
  EXPECT_EQ(table_bit(table, c.in.r, c.in.g, c.in.b), c.passes) << "the table's bit";
}

const KeyCase key_cases[] = {
    {"key_colour_dropped", {0, 17, 0}, 20, {0, 17, 0, 255}, false},
    {"distance_20_at_60", {0, 17, 0}, 20, {60, 17, 0, 255}, false},
    {"distance_20_at_61", {0, 17, 0}, 20, {61, 17, 0, 255}, false},
    {"distance_20_at_62", {0, 17, 0}, 20, {62, 17, 0, 255}, false},
    {"distance_21_passes", {0, 17, 0}, 20, {63, 17, 0, 77}, true},
    {"tolerance_0_sum_2", {10, 10, 10}, 0, {11, 11, 10, 255}, false},
    {"tolerance_0_sum_3", {10, 10, 10}, 0, {11, 11, 11, 9}, true},
    {"negative_tolerance", {0, 0, 0}, -1, {255, 255, 255, 255}, false},
    {"far_colour_keeps_alpha", {0, 255, 0}, 50, {255, 0, 255, 1}, true},
};
INSTANTIATE_TEST_SUITE_P(Boundary, ChromaKeyPixels, testing::ValuesIn(key_cases),
                         [](const auto& info) { return std::string(info.param.label); });

// The pass test as written down: the summed distance scaled to 0..255 with an
// integer division, compared with the tolerance as unsigned numbers.
bool reference_passes(const std::uint8_t key[3], std::int32_t tolerance, Pixel p) {
  const std::int32_t sum = std::abs(p.r - key[0]) + std::abs(p.g - key[1]) + std::abs(p.b - key[2]);
  const std::int32_t scaled = (sum * 255) / 765;
  return static_cast<std::uint32_t>(scaled) > static_cast<std::uint32_t>(tolerance);
}

struct SettingsCase {
  const char* label;
  std::uint8_t key[3];
  std::int32_t tolerance;
};

void PrintTo(const SettingsCase& value, std::ostream* out) { *out << value.label; }

// All 16,777,216 colours, each with its own alpha, in rows whose width is no
// multiple of any vector width, so every row ends in pixels keyed one by one.
// The frames are shared by the cases: a fresh 64 MiB each time would cost more
// than the keying.
class ChromaKeyAllColours : public testing::TestWithParam<SettingsCase> {
 protected:
  static void SetUpTestSuite() {
    constexpr std::uint64_t colours = 1 << 24;
    constexpr std::uint64_t width = 4099;
    source_ = new Frame({width, (colours + width - 1) / width}, utils::pix::RGBA8);
    std::uint8_t* p = source_->data.data();
    for (std::uint64_t i = 0; i < source_->data.size() / 4; ++i, p += 4) {
      const std::uint64_t colour = i % colours;
      p[0] = static_cast<std::uint8_t>(colour >> 16);
      p[1] = static_cast<std::uint8_t>(colour >> 8);
      p[2] = static_cast<std::uint8_t>(colour);
      p[3] = static_cast<std::uint8_t>(i * 7 + 1);
    }
    expected_ = new Frame(*source_);
    keyed_ = new Frame(*source_);
  }
  static void TearDownTestSuite() {
    delete source_;
    delete expected_;
    delete keyed_;
  }

  // The source keyed by the reference.
  static void key_by_reference(const SettingsCase& c) {
    const std::uint8_t* in = source_->data.data();
    std::uint8_t* out = expected_->data.data();
    for (std::uint64_t i = 0; i < source_->data.size(); i += 4) {
      const bool passes = reference_passes(c.key, c.tolerance, {in[i], in[i + 1], in[i + 2], in[i + 3]});
      for (std::uint64_t byte = i; byte < i + 4; ++byte) out[byte] = passes ? in[byte] : 0;
    }
  }

  // The source keyed by `filter`, described by its first pixel that differs
  // from the reference ("" when none does).
  static std::string mismatch_after(Filter& filter) {
    std::memcpy(keyed_->data.data(), source_->data.data(), source_->data.size());
    filter.process(*keyed_);
    if (keyed_->data == expected_->data) return "";
    std::uint64_t i = 0;
    while (std::memcmp(keyed_->data.data() + i, expected_->data.data() + i, 4) == 0) i += 4;
    const auto bytes = [](const Frame& frame, std::uint64_t at) {
      const std::uint8_t* p = frame.data.data() + at;
      return "(" + std::to_string(p[0]) + ", " + std::to_string(p[1]) + ", " + std::to_string(p[2]) + ", " +
             std::to_string(p[3]) + ")";
    };
    return bytes(*source_, i) + " became " + bytes(*keyed_, i) + " instead of " + bytes(*expected_, i);
  }

  // The table's bit of every colour against the reference, described by the
  // first colour that differs and how many do ("" when none does).
  static std::string table_mismatch(const Filter::Table& table, const SettingsCase& c) {
    std::uint64_t wrong = 0;
    std::string first;
    for (std::uint32_t colour = 0; colour < (1u << 24); ++colour) {
      const Pixel p{static_cast<std::uint8_t>(colour >> 16), static_cast<std::uint8_t>(colour >> 8),
                    static_cast<std::uint8_t>(colour), 255};
      const bool expected = reference_passes(c.key, c.tolerance, p);
      if (table_bit(table, p.r, p.g, p.b) == expected) continue;
      if (wrong++ == 0)
        first = "(" + std::to_string(p.r) + ", " + std::to_string(p.g) + ", " + std::to_string(p.b) + ") should " +
                (expected ? "pass" : "drop");
    }
    return wrong == 0 ? "" : first + " and " + std::to_string(wrong - 1) + " more colours differ";
  }

  static inline Frame* source_ = nullptr;
  static inline Frame* expected_ = nullptr;
  static inline Frame* keyed_ = nullptr;
};

// Every colour, keyed in a frame and answered by the table, gives what the
// reference gives; frames keyed after the build still do.
TEST_P(ChromaKeyAllColours, MatchReference) {
  const SettingsCase& c = GetParam();
  key_by_reference(c);
  Filter filter;
  filter.set_key_color(c.key[0], c.key[1], c.key[2]);
  filter.set_tolerance(c.tolerance);
  EXPECT_EQ(mismatch_after(filter), "") << "computed on the spot";

  const Filter::Table table = build_table(filter);
  ASSERT_EQ(table.size(), Filter::table_size / 64);
  EXPECT_EQ(table_mismatch(table, c), "") << "the table's bits";
  EXPECT_EQ(mismatch_after(filter), "") << "a frame keyed after the table was built";
}

const SettingsCase settings_cases[] = {
    {"defaults", {0, 17, 0}, 20},
    {"tolerance_0", {10, 10, 10}, 0},
    {"widest_slider_tolerance", {255, 0, 255}, 50},
    {"mid_grey_254", {128, 128, 128}, 254},
    {"only_far_corner_passes", {0, 0, 0}, 254},
    {"tolerance_255_drops_all", {0, 0, 0}, 255},
    {"negative_tolerance", {200, 100, 50}, -1},
    {"largest_tolerance", {3, 250, 7}, INT_MAX},
    {"smallest_tolerance", {255, 255, 255}, INT_MIN},
};
INSTANTIATE_TEST_SUITE_P(Settings, ChromaKeyAllColours, testing::ValuesIn(settings_cases),
                         [](const auto& info) { return std::string(info.param.label); });

// Prints of "Generate LUT" while `frames` frames are processed.
std::string printed_while(Filter& filter, int frames, Frame& frame) {
  testing::internal::CaptureStdout();
  for (int i = 0; i < frames; ++i) filter.process(frame);
  return testing::internal::GetCapturedStdout();
}

TEST(ChromaKeyTable, BuiltAtTheEndOfTheSixthFrame) {
  Filter filter;
  Frame frame = test::pattern_frame(8, 8);
  EXPECT_EQ(printed_while(filter, 5, frame), "");
  EXPECT_EQ(printed_while(filter, 1, frame), "Generate LUT\n");
  EXPECT_EQ(printed_while(filter, 20, frame), "");
}

TEST(ChromaKeyTable, ChangesWithinTheCountLeadToOneBuildWithTheLaterSettings) {
  Filter filter;
  Frame frame = test::uniform_frame(2, 2, {200, 0, 0, 255});
  EXPECT_EQ(printed_while(filter, 2, frame), "");
  filter.set_tolerance(10);
  EXPECT_EQ(printed_while(filter, 2, frame), "");
  filter.set_key_color(200, 0, 0);  // the count goes on
  EXPECT_EQ(printed_while(filter, 2, frame), "Generate LUT\n");
  Frame keyed = test::uniform_frame(2, 2, {200, 0, 0, 255});
  EXPECT_EQ(printed_while(filter, 1, keyed), "");
  EXPECT_EQ(test::pixel_at(keyed, 1, 1), (Pixel{0, 0, 0, 0}));
  // Built from the key set last and the tolerance set before it: a pixel
  // passes from a summed distance of 3 * 10 + 3 on.
  const Filter::Table table = filter.table_copy();
  ASSERT_FALSE(table.empty());
  EXPECT_FALSE(table_bit(table, 200, 0, 0));
  EXPECT_FALSE(table_bit(table, 200, 0, 32));
  EXPECT_TRUE(table_bit(table, 200, 0, 33));
  EXPECT_TRUE(table_bit(table, 0, 17, 0)) << "the first key's colour passes";
}

TEST(ChromaKeyTable, SettingsChangeInvalidatesTheTable) {
  Filter filter;
  Frame frame = test::uniform_frame(2, 2, {90, 90, 90, 255});
  EXPECT_EQ(printed_while(filter, 6, frame), "Generate LUT\n");
  EXPECT_TRUE(table_bit(filter.table_copy(), 90, 90, 90));
  filter.set_key_color(90, 90, 90);
  EXPECT_TRUE(filter.table_copy().empty()) << "the table no longer answers for the settings";
  Frame keyed = test::uniform_frame(2, 2, {90, 90, 90, 255});
  EXPECT_EQ(printed_while(filter, 1, keyed), "");
  EXPECT_EQ(test::pixel_at(keyed, 0, 0), (Pixel{0, 0, 0, 0}));
  EXPECT_EQ(printed_while(filter, 5, frame), "Generate LUT\n");
  const Filter::Table rebuilt = filter.table_copy();
  ASSERT_FALSE(rebuilt.empty());
  EXPECT_FALSE(table_bit(rebuilt, 90, 90, 90));
  EXPECT_TRUE(table_bit(rebuilt, 0, 17, 0));
}

// The table keeps exactly the pixels a frame keyed on the spot keeps, and the
// build changes nothing about how frames are keyed.
TEST(ChromaKeyTable, AgreesWithTheFrameKeyedOnTheSpot) {
  Filter filter;
  filter.set_key_color(30, 40, 50);
  filter.set_tolerance(35);
  const Frame source = test::pattern_frame(256, 64);
  Frame spot = source;
  filter.process(spot);
  const Filter::Table table = build_table(filter);
  ASSERT_FALSE(table.empty());
  std::uint64_t kept = 0;
  std::uint64_t disagreeing = 0;
  for (std::uint64_t y = 0; y < 64; ++y)
    for (std::uint64_t x = 0; x < 256; ++x) {
      const Pixel in = test::pixel_at(source, x, y);
      const bool frame_kept = test::pixel_at(spot, x, y) == in;
      kept += frame_kept;
      disagreeing += table_bit(table, in.r, in.g, in.b) != frame_kept;
    }
  EXPECT_EQ(disagreeing, 0u);
  EXPECT_GT(kept, 0u) << "the pattern should hold colours far from the key";
  EXPECT_NE(spot.data, source.data) << "the pattern should hold colours near the key";

  Frame after_build = source;
  filter.process(after_build);
  EXPECT_EQ(spot.data, after_build.data);
}

TEST(ChromaKeyFrames, OtherFormatsPassUnchanged) {
  Filter filter;
  Frame frame = test::pattern_frame(16, 16, utils::pix::BGRA8);
  const Frame before = frame;
  EXPECT_EQ(printed_while(filter, 6, frame), "") << "frames that are not filtered are not counted";
  EXPECT_EQ(frame.data, before.data);
}

// Two media threads process frames while the main thread changes settings:
// every frame must come out keyed with one of the settings, never a mix.
TEST(ChromaKeyConcurrency, FramesSeeWholeSettings) {
  Filter filter;
  filter.set_key_color(0, 255, 0);
  filter.set_tolerance(10);
  const Pixel green{0, 255, 0, 255};
  std::atomic<bool> stop{false};
  auto worker = [&] {
    int mixed = 0;
    while (!stop) {
      Frame frame = test::uniform_frame(64, 64, green);
      filter.process(frame);
      const Pixel first = test::pixel_at(frame, 0, 0);
      for (std::uint64_t y = 0; y < 64; ++y)
        for (std::uint64_t x = 0; x < 64; ++x) mixed += test::pixel_at(frame, x, y) != first;
    }
    return mixed;
  };
  testing::internal::CaptureStdout();
  auto a = std::async(std::launch::async, worker);
  auto b = std::async(std::launch::async, worker);
  for (int i = 0; i < 12; ++i) {
    filter.set_key_color(i % 2 ? 0 : 255, 255, 0);
    for (int spin = 0; spin < 4; ++spin) {
      Frame main_frame = test::uniform_frame(8, 8, green);
      filter.process(main_frame);
    }
  }
  stop = true;
  ASSERT_EQ(a.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "worker did not stop";
  ASSERT_EQ(b.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "worker did not stop";
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(a.get() + b.get(), 0);
}

TEST(ChromaKeyPanel, Draws) {
  test::NullRendererUi ui;
  FilterUI panel;
  Filter filter;
  EXPECT_GT(ui.draw(panel, filter), 0);
  EXPECT_EQ(filter.tolerance(), 20);
  EXPECT_EQ(filter.key_color()[1], 17);
}

}  // namespace
}  // namespace corvan::v_filter
