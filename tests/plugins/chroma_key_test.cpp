// The chroma key: the pass test at its boundary, the table's build after the
// sixth frame and its agreement with the computation on the spot, and
// settings changed while frames are processed.

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "frame_helpers.hpp"
#include "plugins/chroma/chroma_filter.hpp"

namespace corvan::v_filter {
namespace {

using test::Frame;
using test::Pixel;

struct KeyCase {
  const char* label;
  std::uint8_t key[3];
  std::int32_t tolerance;
  Pixel in;
  bool passes;
};

void PrintTo(const KeyCase& value, std::ostream* out) { *out << value.label; }

class ChromaKeyPixels : public testing::TestWithParam<KeyCase> {};

// Each case runs both ways: computed on the spot and looked up in the table.
TEST_P(ChromaKeyPixels, PassOrDrop) {
  const KeyCase& c = GetParam();
  const Pixel expected = c.passes ? c.in : Pixel{0, 0, 0, 0};
  Filter filter;
  filter.set_key_color(c.key[0], c.key[1], c.key[2]);
  filter.set_tolerance(c.tolerance);
  Frame spot = test::uniform_frame(4, 2, c.in);
  filter.process(spot);
  EXPECT_EQ(test::pixel_at(spot, 3, 1), expected) << "computed on the spot";

  testing::internal::CaptureStdout();
  filter.generate_lut();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Generate LUT\n");
  Frame looked_up = test::uniform_frame(4, 2, c.in);
  filter.process(looked_up);
  EXPECT_EQ(test::pixel_at(looked_up, 3, 1), expected) << "looked up in the table";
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
}

TEST(ChromaKeyTable, SettingsChangeInvalidatesTheTable) {
  Filter filter;
  Frame frame = test::uniform_frame(2, 2, {90, 90, 90, 255});
  EXPECT_EQ(printed_while(filter, 6, frame), "Generate LUT\n");
  filter.set_key_color(90, 90, 90);
  Frame keyed = test::uniform_frame(2, 2, {90, 90, 90, 255});
  EXPECT_EQ(printed_while(filter, 1, keyed), "");
  EXPECT_EQ(test::pixel_at(keyed, 0, 0), (Pixel{0, 0, 0, 0}));
  EXPECT_EQ(printed_while(filter, 5, frame), "Generate LUT\n");
}

TEST(ChromaKeyTable, SameFrameWithAndWithoutTable) {
  Filter filter;
  filter.set_key_color(30, 40, 50);
  filter.set_tolerance(35);
  const Frame source = test::pattern_frame(256, 64);
  Frame spot = source;
  filter.process(spot);
  testing::internal::CaptureStdout();
  filter.generate_lut();
  testing::internal::GetCapturedStdout();
  Frame looked_up = source;
  filter.process(looked_up);
  EXPECT_EQ(spot.data, looked_up.data);
  EXPECT_NE(spot.data, source.data) << "the pattern should hold colours near the key";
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
