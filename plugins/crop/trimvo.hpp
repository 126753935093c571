#pragma once
// The masking crop: pixels outside the rectangle become transparent black,
// the frame keeps its size.

#include <map>
#include <string>

#include "plugins/contract/framework/flt_plugin_template.hpp"
#include "plugins/crop/crop_filter_base.hpp"

namespace corvan::v_filter {

class Trimvo final : public CropFilterBase {
 public:
  void process(FrameImage& frame) override;
};

class FilterUI final : public TFilterExecUI<Trimvo> {
 public:
  FilterUI();
  using TFilterExecUI<Trimvo>::exec;
  void exec(Trimvo* filter) override;
  std::string name() const override;

  // What picking an entry of "Screen Resolution" does.
  void choose_preset(const std::string& preset, Trimvo& filter);
  const std::string& selected_preset() const { return selected_; }
  const CropRect& preset(const std::string& name) const { return presets_.at(name); }

 private:
  std::map<std::string, CropRect> presets_;
  std::string selected_;
};

class FilterSerializer final : public CropSerializer {
 public:
  FilterSerializer();
};

class FilterDeserializer final : public CropDeserializer {
 public:
  FilterDeserializer();
};

class Plugin final : public TFltPlugin<Trimvo, FilterUI, FilterSerializer, FilterDeserializer> {
 public:
  Plugin();
};

}  // namespace corvan::v_filter
