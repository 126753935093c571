// The cutting crop: aspect and resolution presets, the cut frame's layout and
// bytes, and frames it must leave alone.

#include <gtest/gtest.h>

#include "frame_helpers.hpp"
#include "plugins/crop2/trimvo2.hpp"

namespace corvan::v_filter {
namespace {

using test::Frame;

void expect_cut_from(const Frame& cut, const Frame& source, const CropRect& rect) {
  ASSERT_EQ(cut.meta.size, (utils::ImgSize{std::uint64_t(rect.w), std::uint64_t(rect.h)}));
  EXPECT_EQ(cut.meta.format, utils::pix::RGBA8);
  EXPECT_EQ(cut.meta.row_step, std::uint64_t(rect.w) * 4);
  ASSERT_EQ(cut.data.size(), std::size_t(rect.w) * rect.h * 4);
  for (std::int32_t y = 0; y < rect.h; ++y) {
    const std::uint8_t* from = source.data.data() + (rect.y + y) * source.meta.row_step + rect.x * 4;
    const std::uint8_t* to = cut.data.data() + y * cut.meta.row_step;
    ASSERT_TRUE(std::equal(from, from + rect.w * 4, to)) << "row " << y;
  }
}

struct PresetCase {
  const char* label;
  const char* preset;
  std::uint64_t width, height;
  std::int32_t header, footer;
  CropRect expected;
};

void PrintTo(const PresetCase& value, std::ostream* out) { *out << value.label; }

class CuttingCropPresets : public testing::TestWithParam<PresetCase> {};

TEST_P(CuttingCropPresets, FitAndCut) {
  const PresetCase& c = GetParam();
  FilterUI panel;
  Trimvo2 filter;
  Frame first = test::pattern_frame(c.width, c.height);
  filter.process(first);  // the panel fits presets to the last frame's size
  panel.change_header_offset(c.header, filter);
  panel.change_footer_offset(c.footer, filter);
  panel.choose_preset(c.preset, filter);
  EXPECT_EQ(filter.rect(), c.expected);
  const CropPreset& custom = panel.preset("Custom");
  EXPECT_FALSE(custom.aspect_ratio);
  EXPECT_EQ((CropRect{custom.a, custom.b, custom.c, custom.d}), c.expected);

  const Frame source = test::pattern_frame(c.width, c.height);
  Frame frame = source;
  filter.process(frame);
  expect_cut_from(frame, source, c.expected);
}

const PresetCase preset_cases[] = {
    {"ratio_4_3", "4:3", 1920, 1080, 0, 0, {240, 0, 1440, 1080}},
    {"ratio_21_9", "21:9", 1920, 1080, 0, 0, {0, 129, 1920, 822}},
    {"ratio_16_9", "16:9", 1920, 1080, 0, 0, {0, 0, 1920, 1080}},
    {"header_100", "16:9", 1920, 1080, 100, 0, {89, 100, 1742, 980}},
    {"header_footer_60", "16:9", 1920, 1080, 60, 60, {107, 60, 1706, 960}},
    {"ratio_4_3_on_720p", "4:3", 1280, 720, 0, 0, {160, 0, 960, 720}},
    {"fixed_hd", "HD, 1280x720", 1280, 720, 0, 0, {0, 164, 640, 350}},
    {"fixed_fhd", "FHD, 1920x1080", 1920, 1080, 0, 0, {0, 244, 960, 540}},
};
INSTANTIATE_TEST_SUITE_P(Presets, CuttingCropPresets, testing::ValuesIn(preset_cases),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(CuttingCropPanel, AspectPresetBeforeAnyFrameLeavesFramesUncut) {
  FilterUI panel;
  Trimvo2 filter;
  panel.choose_preset("16:9", filter);
  EXPECT_EQ(filter.rect(), (CropRect{0, 0, 0, 0}));
  const Frame source = test::pattern_frame(64, 48);
  Frame frame = source;
  filter.process(frame);
  EXPECT_EQ(frame.meta, source.meta);
  EXPECT_EQ(frame.data, source.data);
}

TEST(CuttingCropPanel, OffsetChangeWithCustomRestoresTheLastPreset) {
  FilterUI panel;
  Trimvo2 filter;
  Frame first = test::pattern_frame(1920, 1080);
  filter.process(first);
  panel.choose_preset("4:3", filter);
  panel.choose_preset("Custom", filter);
  filter.set_rect({10, 10, 20, 20});  // an edit by hand
  panel.change_footer_offset(0, filter);
  EXPECT_EQ(filter.rect(), (CropRect{240, 0, 1440, 1080}));
}

TEST(CuttingCropPanel, KeepsCoordinateForOtherPlacements) {
  const CropPreset left_top{true, 4, 3, 0, 0};
  const CropPreset keep_both{true, 4, 3, 7, 7};
  const utils::ImgSize frame{1920, 1080};
  EXPECT_EQ(fit_preset(left_top, frame, 0, 0, {5, 6, 1, 1}), (CropRect{0, 0, 1440, 1080}));
  EXPECT_EQ(fit_preset(keep_both, frame, 0, 0, {5, 6, 1, 1}), (CropRect{5, 6, 1440, 1080}));
}

TEST(CuttingCropPanel, DrawsOffsetsInEveryMode) {
  test::NullRendererUi ui;
  FilterUI panel;
  Trimvo2 filter;
  const int custom_vertices = ui.draw(panel, filter);
  panel.choose_preset("21:9", filter);
  const int preset_vertices = ui.draw(panel, filter);
  EXPECT_GT(preset_vertices, 0);
  EXPECT_GT(custom_vertices, preset_vertices);
}

struct UntouchedCase {
  const char* label;
  CropRect rect;
  const utils::PixelFormat* format;
};

void PrintTo(const UntouchedCase& value, std::ostream* out) { *out << value.label; }

class CuttingCropLeavesFrame : public testing::TestWithParam<UntouchedCase> {};

TEST_P(CuttingCropLeavesFrame, Unchanged) {
  const UntouchedCase& c = GetParam();
  Trimvo2 filter;
  filter.set_rect(c.rect);
  const Frame source = test::pattern_frame(64, 48, *c.format);
  Frame frame = source;
  filter.process(frame);
  EXPECT_EQ(frame.meta, source.meta);
  EXPECT_EQ(frame.data, source.data);
}

const UntouchedCase untouched_cases[] = {
    {"bgra_frame", {0, 0, 10, 10}, &utils::pix::BGRA8},  {"x_at_width", {64, 0, 1, 1}, &utils::pix::RGBA8},
    {"zero_height", {0, 0, 10, 0}, &utils::pix::RGBA8},  {"taller_than_frame", {0, 0, 10, 49}, &utils::pix::RGBA8},
    {"negative_x", {-1, 0, 10, 10}, &utils::pix::RGBA8},
};
INSTANTIATE_TEST_SUITE_P(Frames, CuttingCropLeavesFrame, testing::ValuesIn(untouched_cases),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(CuttingCropFrames, RectanglePastTheEdgeCutsOnlyWhatIsInside) {
  Trimvo2 filter;
  filter.set_rect({50, 40, 64, 48});  // as a settings file may hold
  const Frame source = test::pattern_frame(64, 48);
  Frame frame = source;
  filter.process(frame);
  expect_cut_from(frame, source, {50, 40, 14, 8});
}

TEST(CuttingCropFrames, PaddedRowsAreCutByTheirStep) {
  Trimvo2 filter;
  filter.set_rect({3, 2, 5, 4});
  const Frame packed = test::pattern_frame(16, 8);
  Frame padded(std::vector<std::uint8_t>(16 * 80), utils::ImageMetaData({16, 8}, utils::pix::RGBA8, {80}));
  for (int y = 0; y < 8; ++y) std::copy_n(packed.data.data() + y * 64, 64, padded.data.data() + y * 80);
  filter.process(padded);
  expect_cut_from(padded, packed, {3, 2, 5, 4});
}

}  // namespace
}  // namespace corvan::v_filter
