/*
 * Masks a frame in place. An OpenCV view over the frame's own buffer has the rows above and below
 * the kept rectangle, and the columns beside it, set to zero. The panel offers named preset
 * rectangles and copies each pick into the "Custom" entry. The serializer, deserializer and
 * plug-in reuse the shared crop classes under this library's names.
 */
#include "plugins/crop/trimvo.hpp"

#include <imgui.h>
#include <spdlog/spdlog.h>

#include <opencv2/core.hpp>

#include "plugins/contract/framework/plugin_entry.hpp"
#include "plugins/contract/framework/plugin_support.hpp"

namespace corvan::v_filter {

void Trimvo::process(FrameImage& frame) {
  if (!is_filterable_rgba8(frame)) return;
  const CropRect wanted = begin_frame(frame.meta.size);
  const auto width = static_cast<std::int32_t>(frame.meta.size.width);
  const auto height = static_cast<std::int32_t>(frame.meta.size.height);
  if (!is_rect_usable(wanted, width, height)) return;
  // A rectangle reaching past the frame keeps the part inside it.
  const CropRect keep = clip_to_frame(wanted, width, height);
  try {
    // No copy is made: the header points at frame.data with row_step as its stride, so padded rows
    // are honoured and writes land in the frame. For 1920 x 1080 with keep {0, 250, 960, 530},
    // rows 0-249 and 780-1079 are cleared, then columns 960-1919 of rows 250-779.
    cv::Mat view(height, width, CV_8UC4, frame.data.data(), static_cast<std::size_t>(frame.meta.row_step));
    const cv::Scalar clear = cv::Scalar::all(0);
    view.rowRange(0, keep.y).setTo(clear);
    view.rowRange(keep.y + keep.h, height).setTo(clear);
    const cv::Mat band = view.rowRange(keep.y, keep.y + keep.h);
    band.colRange(0, keep.x).setTo(clear);
    band.colRange(keep.x + keep.w, width).setTo(clear);
  } catch (const std::exception& error) {
    // An OpenCV error is logged, and the frame goes on with whatever masking was done before it.
    plugin_logger()->error("Crop Filter cannot process a frame: {}", error.what());
  }
}

namespace {

std::map<std::string, CropRect> masking_presets() {
  return {
      {"Custom", {0, 250, 960, 530}},          {"FHD, 1920x1080", {0, 254, 960, 534}},
      {"HD+, 1600x900", {0, 210, 800, 448}},   {"HD, 1280x720", {0, 164, 640, 350}},
      {"SVGA, 800x600", {0, 172, 400, 222}},   {"SXGA+, 1400x1050", {0, 314, 700, 390}},
      {"SXGA, 1280x1024", {0, 318, 640, 354}}, {"WXGA+, 1440x900", {0, 232, 720, 402}},
      {"WXGA1, 1366x768", {0, 178, 683, 380}}, {"WXGA2, 1280x800", {0, 204, 640, 354}},
      {"XGA, 1024x768", {0, 226, 512, 282}},
  };
}

}  // namespace

FilterUI::FilterUI() : presets_(masking_presets()), selected_("Custom") {}

std::string FilterUI::name() const { return "Crop Filter"; }

void FilterUI::choose_preset(const std::string& preset, Trimvo& filter) {
  // at throws for a name not in the table; exec only passes names taken from it. The selection
  // changes even when the rectangle does not fit the last frame size.
  const CropRect rect = presets_.at(preset);
  selected_ = preset;
  presets_["Custom"] = rect;
  if (rect_fits_frame(rect, filter.last_frame_size())) filter.set_rect(rect);
}

void FilterUI::exec(Trimvo* filter) {
  ImGui::Spacing();
  ImGui::Spacing();
  CropRect working = filter->rect();
  if (const std::string* picked = pick_preset(presets_, selected_)) {
    choose_preset(*picked, *filter);
    // The custom controls below then start from the picked preset in this same draw.
    working = presets_.at(selected_);
  }
  if (selected_ != "Custom") return;
  draw_custom_rect_controls(*filter, working);
}

FilterSerializer::FilterSerializer() : CropSerializer("Crop Filter Serializer") {}

FilterDeserializer::FilterDeserializer()
    : CropDeserializer("Crop Filter Deserialize",
                       []() -> std::unique_ptr<CropFilterBase> { return std::make_unique<Trimvo>(); }) {}

Plugin::Plugin() : TFltPlugin("Crop Plugin 1") {}

std::unique_ptr<k5::IPlugin> create_plugin() { return std::make_unique<Plugin>(); }

}  // namespace corvan::v_filter
