/*
 * State and helpers that both crop filters share. One mutex guards the rectangle and the last
 * frame size, so the panel on the main thread and process on media threads each copy them whole.
 * begin_frame stores a size and returns the rectangle under a single lock. Panel edits are checked
 * with rect_fits_frame against that stored size, while process uses is_rect_usable and
 * clip_to_frame.
 */
#include "plugins/crop/crop_filter_base.hpp"

#include <imgui.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "plugins/contract/framework/plugin_support.hpp"

namespace corvan::v_filter {

CropRect CropFilterBase::rect() const {
  std::lock_guard lock(mutex_);
  return rect_;
}

void CropFilterBase::set_rect(const CropRect& rect) {
  std::lock_guard lock(mutex_);
  rect_ = rect;
}

utils::ImgSize CropFilterBase::last_frame_size() const {
  std::lock_guard lock(mutex_);
  return last_frame_size_;
}

// One lock covers both steps, so the stored size and the returned rectangle belong to the same
// moment.
CropRect CropFilterBase::begin_frame(const utils::ImgSize& size) {
  std::lock_guard lock(mutex_);
  last_frame_size_ = size;
  return rect_;
}

// Sums are formed in 64 bits so that no rectangle overflows into acceptance.
bool is_rect_usable(const CropRect& rect, std::int64_t width, std::int64_t height) {
  // For a 0-wide or 0-high frame, width - 1 is -1, so no rectangle is usable. x + w may still
  // exceed width: x = 1000, w = 1920 on a 1920-wide frame passes here and is clipped afterwards.
  return rect.x >= 0 && rect.x <= width - 1 && rect.y >= 0 && rect.y <= height - 1 && rect.w >= 1 && rect.w <= width &&
         rect.h >= 1 && rect.h <= height;
}

CropRect clip_to_frame(const CropRect& rect, std::int32_t width, std::int32_t height) {
  CropRect clipped = rect;
  // Only for usable rectangles: x <= width - 1 keeps width - x at least 1. The example above gives
  // w = min(1920, 920) = 920.
  clipped.w = static_cast<std::int32_t>(std::min<std::int64_t>(rect.w, std::int64_t{width} - rect.x));
  clipped.h = static_cast<std::int32_t>(std::min<std::int64_t>(rect.h, std::int64_t{height} - rect.y));
  return clipped;
}

bool rect_fits_frame(const CropRect& rect, const utils::ImgSize& frame) {
  // The narrowing holds because begin_frame only records sizes that passed is_filterable_rgba8.
  // Before the first frame the size is 0 x 0, so only an empty rectangle at the origin fits.
  const auto width = static_cast<std::int32_t>(frame.width);
  const auto height = static_cast<std::int32_t>(frame.height);
  return rect.x >= 0 && rect.y >= 0 && rect.w >= 0 && rect.h >= 0 && std::int64_t{rect.x} + rect.w <= width &&
         std::int64_t{rect.y} + rect.h <= height;
}

nlohmann::json CropSerializer::serialize() noexcept {
  const auto* crop = static_cast<const CropFilterBase*>(filter());
  if (crop == nullptr) return nullptr;
  const CropRect rect = crop->rect();
  nlohmann::json settings = nlohmann::json::object();
  settings["Top_Left_x"] = rect.x;
  settings["Top_Left_y"] = rect.y;
  settings["Crop_Dim_x"] = rect.w;
  settings["Crop_Dim_y"] = rect.h;
  return settings;
}

CropDeserializer::CropDeserializer(std::string name, FilterMaker make_filter)
    : IFilterDeserializer(std::move(name)), make_filter_(make_filter) {}

void CropDeserializer::deserialize(const nlohmann::json& settings) noexcept {
  // A failed read leaves no filter behind, so the caller cannot mistake an
  // earlier result for this one.
  set_result(nullptr);
  try {
    // A missing key, a non-numeric value or an out-of-range fraction throws from int32_setting
    // into the catch, so the new filter is dropped and the result stays empty. Values are not
    // range-checked here.
    auto filter = make_filter_();
    CropRect rect;
    rect.x = int32_setting(settings, "Top_Left_x");
    rect.y = int32_setting(settings, "Top_Left_y");
    rect.w = int32_setting(settings, "Crop_Dim_x");
    rect.h = int32_setting(settings, "Crop_Dim_y");
    filter->set_rect(rect);
    set_result(std::move(filter));
  } catch (const std::exception& error) {
    plugin_logger()->error("{} cannot read the filter settings: {}", name(), error.what());
  }
}

void draw_custom_rect_controls(CropFilterBase& filter, CropRect working) {
  const utils::ImgSize frame = filter.last_frame_size();
  // An integer pair over two fields of the working rectangle; an accepted
  // change goes to the same two fields of the filter.
  const auto edit_pair = [&](const char* label, std::int32_t CropRect::*first, std::int32_t CropRect::*second) {
    // Both drag bounds are 0, which Dear ImGui treats as unbounded, so the fit check is the only
    // limit. On a 1920-wide frame with w = 100, dragging x to 1900 is rejected, since 2000 > 1920.
    int values[2] = {working.*first, working.*second};
    if (!ImGui::DragInt2(label, values, 1.0f, 0, 0, "%d")) return;
    working.*first = values[0];
    working.*second = values[1];
    if (!rect_fits_frame(working, frame)) return;
    CropRect rect = filter.rect();
    rect.*first = working.*first;
    rect.*second = working.*second;
    filter.set_rect(rect);
  };
  ImGui::Spacing();
  edit_pair("Top Left", &CropRect::x, &CropRect::y);
  edit_pair("Dimension", &CropRect::w, &CropRect::h);
  ImGui::Spacing();
  const ImVec2 button_size(90, 26);
  if (ImGui::Button("Full Width", button_size)) take_full_width(filter, working);
  ImGui::SameLine();
  if (ImGui::Button("Full Height", button_size)) take_full_height(filter, working);
}

void take_full_width(CropFilterBase& filter, const CropRect& working) {
  const utils::ImgSize frame = filter.last_frame_size();
  if (!rect_fits_frame(working, frame)) return;
  CropRect rect = filter.rect();
  rect.x = 0;
  rect.w = static_cast<std::int32_t>(frame.width);
  filter.set_rect(rect);
}

void take_full_height(CropFilterBase& filter, const CropRect& working) {
  const utils::ImgSize frame = filter.last_frame_size();
  if (!rect_fits_frame(working, frame)) return;
  CropRect rect = filter.rect();
  rect.y = 0;
  rect.h = static_cast<std::int32_t>(frame.height);
  filter.set_rect(rect);
}

// pick_preset reaches Dear ImGui only through these three, so the header needs no imgui.h.
// end_preset_combo runs only after begin_preset_combo returned true.
bool begin_preset_combo(const std::string& selected) {
  return ImGui::BeginCombo("Screen Resolution", selected.c_str());
}

bool preset_combo_item(const std::string& name) { return ImGui::Selectable(name.c_str(), false); }

void end_preset_combo() { ImGui::EndCombo(); }

}  // namespace corvan::v_filter
