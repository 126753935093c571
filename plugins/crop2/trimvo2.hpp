#pragma once
// The cutting crop: frames leave the filter as a new, smaller image holding
// only the rectangle's pixels. Its panel adds aspect-ratio presets that fit
// the largest rectangle of a ratio between a header and a footer band.

#include <map>
#include <string>

#include "plugins/contract/framework/flt_plugin_template.hpp"
#include "plugins/crop/crop_filter_base.hpp"

namespace corvan::v_filter {

class Trimvo2 final : public CropFilterBase {
 public:
  void process(FrameImage& frame) override;
};

struct CropPreset {
  // false: a, b, c, d are x, y, w, h. true: a:b is the ratio; c and d place
  // the rectangle horizontally and vertically (0 at the edge, 1 centred, any
  // other value keeps the filter's x or y).
  bool aspect_ratio = false;
  std::int32_t a = 0;
  std::int32_t b = 0;
  std::int32_t c = 0;
  std::int32_t d = 0;
};

// The rectangle a preset gives for a frame of `frame` size, leaving `header`
// rows above and `footer` rows below; `current` supplies kept coordinates.
CropRect fit_preset(const CropPreset& preset, const utils::ImgSize& frame, std::int32_t header, std::int32_t footer,
                    const CropRect& current);

class FilterUI final : public TFilterExecUI<Trimvo2> {
 public:
  FilterUI();
  using TFilterExecUI<Trimvo2>::exec;
  void exec(Trimvo2* filter) override;
  std::string name() const override;

  // What picking an entry of "Screen Resolution" and editing the offsets do.
  void choose_preset(const std::string& preset, Trimvo2& filter);
  void change_header_offset(std::int32_t offset, Trimvo2& filter);
  void change_footer_offset(std::int32_t offset, Trimvo2& filter);
  const std::string& selected_preset() const { return selected_; }
  const CropPreset& preset(const std::string& name) const { return presets_.at(name); }

 private:
  void apply_selected_preset(Trimvo2& filter);

  std::map<std::string, CropPreset> presets_;
  std::string selected_;
  std::int32_t footer_offset_ = 0;
  std::int32_t header_offset_ = 0;
};

class FilterSerializer final : public CropSerializer {
 public:
  FilterSerializer();
};

class FilterDeserializer final : public CropDeserializer {
 public:
  FilterDeserializer();
};

class Plugin final : public TFltPlugin<Trimvo2, FilterUI, FilterSerializer, FilterDeserializer> {
 public:
  Plugin();
};

}  // namespace corvan::v_filter
