#pragma once
// What the masking crop and the cutting crop share: the rectangle and last
// frame size of a crop filter, the rectangle checks, the crop settings record
// and its serializer and deserializer, and the panel's hand controls.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/image.hpp"
#include "plugins/contract/plugin.hpp"

namespace corvan::v_filter {

struct CropRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t w = 100;
  std::int32_t h = 100;
  friend bool operator==(const CropRect&, const CropRect&) = default;
};

// The panel writes the rectangle on the main thread while media threads read
// it, possibly two frames at once: each frame sees either the old or the new
// rectangle as a whole.
class CropFilterBase : public ImageFilter {
 public:
  CropRect rect() const;
  void set_rect(const CropRect& rect);
  // Size of the last frame `process` saw, before any cutting; 0 x 0 at first.
  utils::ImgSize last_frame_size() const;

 protected:
  // Records the frame's size and returns the rectangle to apply to it.
  CropRect begin_frame(const utils::ImgSize& size);

 private:
  mutable std::mutex mutex_;
  CropRect rect_;
  utils::ImgSize last_frame_size_;
};

// Whether `process` applies the rectangle to a W x H frame at all.
bool is_rect_usable(const CropRect& rect, std::int64_t width, std::int64_t height);
// The part of a usable rectangle that lies inside the frame; a rectangle from
// a settings file may reach past the frame, or the captured window shrank.
CropRect clip_to_frame(const CropRect& rect, std::int32_t width, std::int32_t height);
// The panel's check of a candidate against the last frame size.
bool rect_fits_frame(const CropRect& rect, const utils::ImgSize& frame);

// Writes the crop settings record of the attached crop filter.
class CropSerializer : public IFilterSerializer {
 public:
  using IFilterSerializer::IFilterSerializer;
  nlohmann::json serialize() noexcept override;
};

// Reads a crop settings record into a new filter made by `make_filter`.
class CropDeserializer : public IFilterDeserializer {
 public:
  using FilterMaker = std::unique_ptr<CropFilterBase> (*)();
  CropDeserializer(std::string name, FilterMaker make_filter);
  void deserialize(const nlohmann::json& settings) noexcept override;

 private:
  FilterMaker make_filter_;
};

// "Top Left", "Dimension", "Full Width" and "Full Height", shown while the
// "Custom" preset is selected; each change is checked against the last frame.
void draw_custom_rect_controls(CropFilterBase& filter, CropRect working);
// What "Full Width" and "Full Height" do, when `working` fits the last frame.
void take_full_width(CropFilterBase& filter, const CropRect& working);
void take_full_height(CropFilterBase& filter, const CropRect& working);

// The combo box "Screen Resolution" over a preset table (a map by name):
// its face shows the selected name; returns the name picked in this frame.
bool begin_preset_combo(const std::string& selected);
bool preset_combo_item(const std::string& name);
void end_preset_combo();

template <class Presets>
const std::string* pick_preset(const Presets& presets, const std::string& selected) {
  if (!begin_preset_combo(selected)) return nullptr;
  const std::string* picked = nullptr;
  for (const auto& entry : presets)
    if (preset_combo_item(entry.first)) picked = &entry.first;
  end_preset_combo();
  return picked;
}

}  // namespace corvan::v_filter
