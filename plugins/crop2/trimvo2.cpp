/*
 * Cuts a frame down to the kept rectangle in place, moving rows to the buffer's start and
 * shrinking the buffer and meta data. fit_preset turns a preset into a rectangle: either a fixed
 * one, or the largest of a given aspect ratio between the header and footer offsets. The panel
 * reruns it whenever the preset or an offset changes and copies the result into "Custom".
 */
#include "plugins/crop2/trimvo2.hpp"

#include <imgui.h>

#include <cmath>
#include <cstring>

#include "plugins/contract/framework/plugin_entry.hpp"
#include "plugins/contract/framework/plugin_support.hpp"

namespace corvan::v_filter {

void Trimvo2::process(FrameImage& frame) {
  if (!is_filterable_rgba8(frame)) return;
  const CropRect wanted = begin_frame(frame.meta.size);
  const auto width = static_cast<std::int32_t>(frame.meta.size.width);
  const auto height = static_cast<std::int32_t>(frame.meta.size.height);
  if (!is_rect_usable(wanted, width, height)) return;
  // Never read past the frame, whatever rectangle the settings hold.
  const CropRect keep = clip_to_frame(wanted, width, height);

  // Same format with the kept size; its row_step is the stride of the cut rows.
  const utils::ImageMetaData cut({static_cast<std::uint64_t>(keep.w), static_cast<std::uint64_t>(keep.h)},
                                 frame.meta.format);
  const std::uint64_t source_step = frame.meta.row_step;
  const std::uint64_t cut_step = cut.row_step;
  const std::uint64_t pixel_bytes = frame.meta.format.bytes_per_block;
  // The rows move toward the buffer's start in place: a cut row never lies
  // after its source, nor over a later row's source, and the pooled frame
  // keeps its allocation.
  std::uint8_t* base = frame.data.data();
  // memmove is used because source and destination may overlap. With keep {100, 50, 640, 360}, row
  // 0 moves from byte 50 * source_step + 100 * 4 to byte 0.
  for (std::uint64_t row = 0; row < static_cast<std::uint64_t>(keep.h); ++row) {
    std::memmove(base + row * cut_step, base + (keep.y + row) * source_step + keep.x * pixel_bytes, cut_step);
  }
  frame.data.resize(static_cast<std::size_t>(cut.buffer_length()));
  // From here on, later filters see the smaller frame, while last_frame_size keeps the uncut size
  // that the panel checks against.
  frame.meta = cut;
}

CropRect fit_preset(const CropPreset& preset, const utils::ImgSize& frame, std::int32_t header, std::int32_t footer,
                    const CropRect& current) {
  // Fixed presets give x, y, w, h directly. Aspect presets hold the ratio a:b plus placement: 0
  // puts it at the left or top edge, 1 centres it, and any other value keeps the current position.
  if (!preset.aspect_ratio) return {preset.a, preset.b, preset.c, preset.d};
  const std::uint64_t frame_width = frame.width;
  // Casting through int64 makes a negative offset wrap and then add its size back: footer -10 on
  // height 1080 gives 1090.
  const std::uint64_t available = frame.height - static_cast<std::uint64_t>(static_cast<std::int64_t>(footer)) -
                                  static_cast<std::uint64_t>(static_cast<std::int64_t>(header));
  const auto ratio_width = static_cast<std::uint64_t>(static_cast<std::int64_t>(preset.a));
  const auto ratio_height = static_cast<std::uint64_t>(static_cast<std::int64_t>(preset.b));
  std::uint64_t width = frame_width;
  std::uint64_t height = 0;
  const float frame_ratio = static_cast<float>(frame_width) / static_cast<float>(available);
  const float preset_ratio = static_cast<float>(ratio_width) / static_cast<float>(ratio_height);
  // When the frame is wider than the ratio, the full available height is used with a narrower
  // width. Example, 16:9 on 1920 x 1080 with header 40: available 1040 and 1.846 > 1.778, so w =
  // 1848, h = 1040, x = 960 - 924 = 36, y = 520 - 520 + 40 = 40.
  if (frame_ratio > preset_ratio) {
    width = ratio_height == 0 ? 0 : available * ratio_width / ratio_height;
    height = available;
  } else {
    // 21:9 on 1920 x 1080 with no offsets takes this branch: h = 1920 * 9 / 21 = 822, centred at y
    // = 540 - 411 = 129.
    height = ratio_width == 0 ? 0 : frame_width * ratio_height / ratio_width;
  }
  CropRect rect = current;
  if (preset.c == 0) rect.x = 0;
  if (preset.c == 1) rect.x = static_cast<std::int32_t>(frame_width / 2) - static_cast<std::int32_t>(width / 2);
  if (preset.d == 0) rect.y = 0;
  if (preset.d == 1) rect.y = static_cast<std::int32_t>(available / 2) - static_cast<std::int32_t>(height / 2) + header;
  rect.w = static_cast<std::int32_t>(width);
  rect.h = static_cast<std::int32_t>(height);
  return rect;
}

namespace {

std::map<std::string, CropPreset> cutting_presets() {
  return {
      {"16:9", {true, 16, 9, 1, 1}},
      {"21:9", {true, 21, 9, 1, 1}},
      {"4:3", {true, 4, 3, 1, 1}},
      {"Custom", {false, 0, 0, 800, 600}},
      {"FHD, 1920x1080", {false, 0, 244, 960, 540}},
      {"HD+, 1600x900", {false, 0, 210, 800, 448}},
      {"HD, 1280x720", {false, 0, 164, 640, 350}},
      {"SVGA, 800x600", {false, 0, 172, 400, 222}},
      {"SXGA+, 1400x1050", {false, 0, 314, 700, 390}},
      {"SXGA, 1280x1024", {false, 0, 318, 640, 354}},
      {"WXGA+, 1440x900", {false, 0, 232, 720, 402}},
      {"WXGA1, 1366x768", {false, 0, 178, 683, 380}},
      {"WXGA2, 1280x800", {false, 0, 204, 640, 354}},
      {"WXGA2, 1366x768", {false, 0, 178, 683, 380}},
      {"XGA, 1024x768", {false, 0, 226, 512, 282}},
  };
}

}  // namespace

FilterUI::FilterUI() : presets_(cutting_presets()), selected_("Custom") {}

std::string FilterUI::name() const { return "Crop Filter 2"; }

void FilterUI::apply_selected_preset(Trimvo2& filter) {
  const utils::ImgSize frame = filter.last_frame_size();
  const CropRect rect = fit_preset(presets_.at(selected_), frame, header_offset_, footer_offset_, filter.rect());
  // This is copied into Custom even when the rectangle is rejected, so switching to Custom starts
  // from the last fitted rectangle.
  CropPreset& custom = presets_["Custom"];
  custom.a = rect.x;
  custom.b = rect.y;
  custom.c = rect.w;
  custom.d = rect.h;
  if (rect_fits_frame(rect, frame)) filter.set_rect(rect);
}

void FilterUI::choose_preset(const std::string& preset, Trimvo2& filter) {
  // An unknown name keeps the old selection but still refits it.
  selected_ = presets_.contains(preset) ? preset : selected_;
  apply_selected_preset(filter);
}

void FilterUI::change_header_offset(std::int32_t offset, Trimvo2& filter) {
  // For a fixed preset the offsets change nothing, as fit_preset returns before reading them.
  header_offset_ = offset;
  apply_selected_preset(filter);
}

void FilterUI::change_footer_offset(std::int32_t offset, Trimvo2& filter) {
  footer_offset_ = offset;
  apply_selected_preset(filter);
}

void FilterUI::exec(Trimvo2* filter) {
  ImGui::Spacing();
  ImGui::Spacing();
  // Read before the combo and offsets act, so the custom controls start from the rectangle the
  // filter held when this draw began.
  const CropRect working = filter->rect();
  if (const std::string* picked = pick_preset(presets_, selected_)) choose_preset(*picked, *filter);
  int header = header_offset_;
  if (ImGui::DragInt("Header Offset", &header, 1.0f, 0, 0, "%d")) change_header_offset(header, *filter);
  int footer = footer_offset_;
  if (ImGui::DragInt("Footer Offset", &footer, 1.0f, 0, 0, "%d")) change_footer_offset(footer, *filter);
  if (selected_ != "Custom") return;
  draw_custom_rect_controls(*filter, working);
}

FilterSerializer::FilterSerializer() : CropSerializer("Crop Filter 2 Serializer") {}

FilterDeserializer::FilterDeserializer()
    : CropDeserializer("Crop Filter 2 Deserialize",
                       []() -> std::unique_ptr<CropFilterBase> { return std::make_unique<Trimvo2>(); }) {}

Plugin::Plugin() : TFltPlugin("Crop Plugin 2") {}

std::unique_ptr<k5::IPlugin> create_plugin() { return std::make_unique<Plugin>(); }

}  // namespace corvan::v_filter
