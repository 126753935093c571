// The masking crop: which pixels keep their bytes, which become transparent
// black, and the panel's presets and checks.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "frame_helpers.hpp"
#include "plugins/crop/trimvo.hpp"

namespace corvan::v_filter {
namespace {

using test::Frame;
using test::Pixel;

// The region expected to keep its bytes; everything else must be 0, 0, 0, 0.
struct Region {
  // Both axes are half-open: with x 63 and w 1 only column 63 is inside, because 64 < 63 + 1
  // fails.
  std::int64_t x, y, w, h;
  bool contains(std::int64_t px, std::int64_t py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};

// Walks the frame row by row and builds the expected pixel for each position. Inside `keep` it
// expects the helper's pattern pixel, and outside it expects transparent black. Mismatches are
// counted rather than stopping the test, so one call reports how much of the frame went wrong.
void expect_masked(const Frame& frame, const Region& keep) {
  std::size_t wrong = 0;
  for (std::uint64_t y = 0; y < frame.meta.size.height; ++y)
    for (std::uint64_t x = 0; x < frame.meta.size.width; ++x) {
      const Pixel expected = keep.contains(static_cast<std::int64_t>(x), static_cast<std::int64_t>(y))
                                 ? test::pattern_pixel(x, y)
                                 : Pixel{0, 0, 0, 0};
      // The pre-increment only runs on a mismatch, so mismatches 1 to 4 each get their own
      // message. Later ones only raise the count, which keeps output short while the final check
      // still sees the full total.
      if (test::pixel_at(frame, x, y) != expected && ++wrong < 5)
        ADD_FAILURE() << "pixel (" << x << ", " << y << ") is wrong";
    }
  EXPECT_EQ(wrong, 0u);
}

// One parameter row: the rectangle handed to the filter, the size of the pattern frame it
// processes, and the region whose bytes must survive.
struct MaskCase {
  const char* label;
  CropRect rect;
  std::uint64_t width, height;
  Region keep;
};

// Lets gtest print a case by its label instead of dumping the struct's bytes.
void PrintTo(const MaskCase& value, std::ostream* out) { *out << value.label; }

class MaskingCrop : public testing::TestWithParam<MaskCase> {};

// The rectangle is set before any frame is processed. Only masking is checked: size and byte count
// stay as given, and afterwards the filter reports the processed frame's size.
TEST_P(MaskingCrop, KeepsOnlyTheRectangle) {
  const MaskCase& c = GetParam();
  Trimvo filter;
  filter.set_rect(c.rect);
  Frame frame = test::pattern_frame(c.width, c.height);
  filter.process(frame);
  EXPECT_EQ(frame.meta.size, (utils::ImgSize{c.width, c.height}));
  // Four bytes per pixel, so 64 x 48 must stay 12288 bytes.
  EXPECT_EQ(frame.data.size(), c.width * c.height * 4);
  expect_masked(frame, c.keep);
  EXPECT_EQ(filter.last_frame_size(), (utils::ImgSize{c.width, c.height}));
}

// 1048576 is larger than any frame here, so a Region {0, 0, all, all} expects every pixel to keep
// its bytes.
constexpr std::int64_t all = 1 << 20;
// In "past_right_edge", 50 + 64 reaches 114 on a 64-wide frame, so only 64 - 50 = 14 columns and
// 48 - 40 = 8 rows are kept.
const MaskCase mask_cases[] = {
    {"defaults", {0, 0, 100, 100}, 1920, 1080, {0, 0, 100, 100}},
    {"fhd_preset", {0, 254, 960, 534}, 1920, 1080, {0, 254, 960, 534}},
    {"whole_frame", {0, 0, 64, 48}, 64, 48, {0, 0, 64, 48}},
    {"inner", {5, 7, 20, 10}, 64, 48, {5, 7, 20, 10}},
    {"single_pixel", {63, 47, 1, 1}, 64, 48, {63, 47, 1, 1}},
    // A rectangle the checks refuse leaves the frame as it was.
    {"x_at_width", {64, 0, 10, 10}, 64, 48, {0, 0, all, all}},
    {"zero_width", {0, 0, 0, 10}, 64, 48, {0, 0, all, all}},
    {"negative_y", {0, -1, 10, 10}, 64, 48, {0, 0, all, all}},
    {"wider_than_frame", {0, 0, 65, 10}, 64, 48, {0, 0, all, all}},
    // Passes the checks but reaches past the frame: the part inside is kept.
    {"past_right_edge", {50, 40, 64, 48}, 64, 48, {50, 40, 14, 8}},
};
// Test names come from the labels, so each label must stay a valid gtest name (letters, digits,
// underscores).
INSTANTIATE_TEST_SUITE_P(Rectangles, MaskingCrop, testing::ValuesIn(mask_cases),
                         [](const auto& info) { return std::string(info.param.label); });

// The filter leaves a BGRA8 frame untouched. The recorded size stays {0, 0}, so this frame does
// not count as the last frame.
TEST(MaskingCropFrames, OtherFormatsPassUnchanged) {
  Trimvo filter;
  Frame frame = test::pattern_frame(32, 16, utils::pix::BGRA8);
  const Frame before = frame;
  filter.process(frame);
  EXPECT_EQ(frame.data, before.data);
  EXPECT_EQ(filter.last_frame_size(), (utils::ImgSize{0, 0}));
}

// 32 x 16 needs 2048 bytes; one pixel less, 2044 bytes, must be left exactly as it is.
TEST(MaskingCropFrames, ShortBufferPassesUnchanged) {
  Trimvo filter;
  Frame frame = test::pattern_frame(32, 16);
  frame.data.resize(frame.data.size() - 4);
  const Frame before = frame;
  filter.process(frame);
  EXPECT_EQ(frame.data, before.data);
}

// Before any frame the recorded size is empty, and the check refuses a non-empty rectangle for an
// empty size. So the preset updates the panel's selection and its Custom values, while the filter
// keeps its default rectangle.
TEST(MaskingCropPanel, PresetBeforeAnyFrameChangesOnlyThePanel) {
  FilterUI panel;
  Trimvo filter;
  panel.choose_preset("FHD, 1920x1080", filter);
  EXPECT_EQ(panel.selected_preset(), "FHD, 1920x1080");
  EXPECT_EQ(panel.preset("Custom"), (CropRect{0, 254, 960, 534}));
  EXPECT_EQ(filter.rect(), CropRect{});
}

// Once a 1920 x 1080 frame has been recorded, the same preset passes the check and reaches the
// filter.
TEST(MaskingCropPanel, PresetAfterAFrameMasksTheStream) {
  FilterUI panel;
  Trimvo filter;
  Frame first = test::pattern_frame(1920, 1080);
  filter.process(first);
  panel.choose_preset("FHD, 1920x1080", filter);
  EXPECT_EQ(filter.rect(), (CropRect{0, 254, 960, 534}));
  Frame frame = test::pattern_frame(1920, 1080);
  filter.process(frame);
  expect_masked(frame, {0, 254, 960, 534});
}

// On a 320 x 200 frame, full width keeps the default y 0 and height 100 and stretches width to
// 320. Full height then gives the whole frame, so nothing is masked.
TEST(MaskingCropPanel, FullWidthThenFullHeightPassesFramesUnchanged) {
  Trimvo filter;
  Frame first = test::pattern_frame(320, 200);
  filter.process(first);
  take_full_width(filter, filter.rect());
  EXPECT_EQ(filter.rect(), (CropRect{0, 0, 320, 100}));
  take_full_height(filter, filter.rect());
  EXPECT_EQ(filter.rect(), (CropRect{0, 0, 320, 200}));
  const Frame source = test::pattern_frame(320, 200);
  Frame frame = source;
  filter.process(frame);
  EXPECT_EQ(frame.data, source.data);
}

// With no frame seen there is no width to take, so the rectangle stays at its default.
TEST(MaskingCropPanel, FullWidthNeedsAFrame) {
  Trimvo filter;
  take_full_width(filter, filter.rect());
  EXPECT_EQ(filter.rect(), CropRect{});
}

// A rectangle fits when it starts at or after 0 and its far edge is at most the frame size. For
// example, {1, 0, 640, 480} fails because 1 + 640 = 641 > 640, and an all-zero rectangle still
// fits an empty size.
TEST(MaskingCropPanel, CheckRefusesWhatDoesNotFitTheLastFrame) {
  const utils::ImgSize frame{640, 480};
  EXPECT_TRUE(rect_fits_frame({0, 0, 640, 480}, frame));
  EXPECT_TRUE(rect_fits_frame({0, 0, 0, 0}, utils::ImgSize{}));
  EXPECT_FALSE(rect_fits_frame({-1, 0, 10, 10}, frame));
  EXPECT_FALSE(rect_fits_frame({0, 0, 641, 480}, frame));
  EXPECT_FALSE(rect_fits_frame({1, 0, 640, 480}, frame));
  EXPECT_FALSE(rect_fits_frame({0, 0, 1, 1}, utils::ImgSize{}));
  // A sum that would wrap in 32 bits is still refused.
  EXPECT_FALSE(rect_fits_frame({0x7fffffff, 0, 1, 1}, frame));
}

// The null renderer counts the vertices a draw produces. The panel starts on Custom, whose extra
// hand controls must add vertices beyond what a named preset draws.
TEST(MaskingCropPanel, HandControlsOnlyForCustom) {
  test::NullRendererUi ui;
  FilterUI panel;
  Trimvo filter;
  const int custom_vertices = ui.draw(panel, filter);
  panel.choose_preset("XGA, 1024x768", filter);
  const int preset_vertices = ui.draw(panel, filter);
  EXPECT_GT(preset_vertices, 0);
  EXPECT_GT(custom_vertices, preset_vertices);
}

}  // namespace
}  // namespace corvan::v_filter
