#pragma once
// The video player widget's pop-ups: choosing a filter to add, and exporting
// and importing a filter-list file; and the panel that edits a source's
// filter list. The preset pop-ups are in preset_popups.hpp.

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ui/popups/popup.hpp"
#include "ui/popups/text_buffer.hpp"
#include "widgets/common/ui_event.hpp"
#include "widgets/video_player/video_objects.hpp"

namespace corvan::media {
class IMediaPlayer;
class IVideoSource;
}  // namespace corvan::media

namespace corvan::v_filter {
class IFilterExecUI;
}

namespace corvan::k5 {

class PathInbox;

namespace vid {
class IFltCreator;
using FilterPanels = std::vector<std::unique_ptr<corvan::v_filter::IFilterExecUI>>;

// Every host video filter of the source with its kind's settings panel, an
// "Enable" box and a "Remove Filter" button. At most one filter is removed
// per frame.
void draw_filter_list(media::IVideoSource* source, const FilterPanels& panels);
}  // namespace vid

// "Video Filters Select": adds a filter of the chosen kind at the end of the
// player's first video source. Closes by itself when the player goes away.
class VideoFiltersPopUp final : public IPopUp {
 public:
  VideoFiltersPopUp(const vid::FilterPanels* panels, std::shared_ptr<vid::IFltCreator> creator,
                    std::weak_ptr<media::IMediaPlayer> player);
  ~VideoFiltersPopUp() override;
  void exec_code() override;

 private:
  const vid::FilterPanels* panels_;
  std::shared_ptr<vid::IFltCreator> creator_;
  std::weak_ptr<media::IMediaPlayer> player_;
};

// "Export File": writes one filter-list object into a chosen folder.
class SaveFiltersPopUp final : public IPopUp {
 public:
  // Takes the list over: it may hold every filter's settings.
  explicit SaveFiltersPopUp(nlohmann::json filter_list);
  ~SaveFiltersPopUp() override;
  void exec_code() override;

  // The warning to open for the fields as they are, or none; keeps the
  // message of a refused file name.
  const char* check();
  OpResult write();
  TextBuffer<300>& folder() { return folder_; }
  TextBuffer<100>& file_name() { return file_name_; }
  const std::string& message() const { return message_; }

 private:
  TextBuffer<300> folder_;
  TextBuffer<100> file_name_;
  nlohmann::json filter_list_;
  std::string message_;
  std::shared_ptr<PathInbox> chosen_;
};

// "Load From File": reads a filter-list file and hands it to the widget.
class LoadFiltersPopUp final : public IPopUp {
 public:
  explicit LoadFiltersPopUp(std::shared_ptr<UIEvent<nlohmann::json>> result);
  ~LoadFiltersPopUp() override;
  void exec_code() override;

  const char* check();
  // Parses the file and passes it on; false (reason in message) otherwise.
  bool read();
  TextBuffer<400>& file() { return file_; }
  const std::string& message() const { return message_; }

 private:
  TextBuffer<400> file_;
  std::string message_;
  std::shared_ptr<UIEvent<nlohmann::json>> result_;
  std::shared_ptr<PathInbox> chosen_;
};

}  // namespace corvan::k5
