#pragma once
// The video player widget's preset pop-ups: loading a preset onto the video
// objects and saving their filter chains as one.

#include <memory>
#include <string>
#include <vector>

#include "ui/popups/popup.hpp"
#include "ui/popups/text_buffer.hpp"
#include "widgets/common/op_result.hpp"
#include "widgets/video_player/video_objects.hpp"

namespace corvan::k5 {

namespace vid {
class IFltCreator;
}

// "Load Presets": the presets under folder/"filter_presets".
class LoadPresetUI final : public IPopUp {
 public:
  LoadPresetUI(const vid::VideoObjects& objects, std::string folder);
  void set_filter_creator(std::shared_ptr<vid::IFltCreator> creator) { creator_ = std::move(creator); }
  void exec_code() override;

  void scan();
  // Applies the selected preset; false (with the reason kept for the user)
  // when nothing was applied.
  bool load();
  const std::vector<std::string>& presets() const { return presets_; }
  void select(int index) { selected_ = index; }

 private:
  vid::VideoObjects objects_;
  std::string folder_;
  std::shared_ptr<vid::IFltCreator> creator_;
  std::vector<std::string> presets_;
  int selected_ = 0;
  std::string message_;
};

// "Save Preset": the chains of every listed object under a name. "OK" saves
// and closes the pop-up whatever the outcome; a failure is reported in a
// notification "Preset Not Saved" on the queue given with set_popups (only
// logged without one), so no other pop-up waits behind a retry loop.
class SavePresetUI final : public IPopUp {
 public:
  SavePresetUI(const vid::VideoObjects& objects, std::string folder);
  void set_filter_creator(std::shared_ptr<vid::IFltCreator> creator) { creator_ = std::move(creator); }
  // The queue that owns this pop-up.
  void set_popups(PopupContext* popups) { popups_ = popups; }
  void exec_code() override;

  // Writes the preset named by the name field.
  OpResult save();
  TextBuffer<200>& preset_name() { return name_; }

 private:
  vid::VideoObjects objects_;
  TextBuffer<200> name_;
  std::string folder_;
  std::shared_ptr<vid::IFltCreator> creator_;
  PopupContext* popups_ = nullptr;
};

}  // namespace corvan::k5
