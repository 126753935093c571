#pragma once
// "Video Player": the scene's objects that play video, their play state and
// sampling, and the chain of video filters their video runs through, with
// presets and filter-list files.

#include <cstdint>
#include <memory>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <string_view>
#include <vector>

#include "ui/popups/ui_event_future.hpp"
#include "ui/widgets/widget_window.hpp"
#include "widgets/video_player/video_objects.hpp"

namespace corvan::v_filter {
class IFilterExecUI;
}

namespace corvan::k5 {

namespace vid {
class IFltCreator;
}
class VideoImportUI;

class VideoPlayerUI : public WidgetInterface {
 public:
  explicit VideoPlayerUI(std::string_view window_name);
  ~VideoPlayerUI() override;

  // Keeps the creator and makes one settings panel per filter plug-in.
  void set_filter_creator(std::shared_ptr<vid::IFltCreator> creator);
  void draw_contents() override;

  const vid::VideoObjects& video_objects() const { return video_objects_; }
  int selected() const { return selected_; }
  void select(int index) { selected_ = index; }
  std::uint32_t draw_count() const { return draw_counter_; }
  std::size_t filter_panel_count();

 private:
  // The selected object, when the list has one at that place and it is
  // still in the scene.
  std::shared_ptr<engine::IGameObject> selected_object();
  void refresh_video_objects();
  void draw_video_choice();
  void draw_transport(engine::IGameObject& object);
  void draw_sampling(engine::IGameObject& object);
  void draw_filter_buttons(const std::shared_ptr<media::IMediaPlayer>& player, media::IVideoSource& source);
  void apply_pending_import(media::IVideoSource& source);
  void report(const std::string& title, const std::string& message);

  vid::VideoObjects video_objects_;
  int selected_ = 0;
  bool edit_filters_ = false;
  std::vector<std::unique_ptr<corvan::v_filter::IFilterExecUI>> filter_panels_;
  std::uint32_t draw_counter_ = 0;
  std::shared_ptr<vid::IFltCreator> creator_;
  std::mutex panel_mutex_;
  std::shared_ptr<VideoImportUI> import_section_;
  std::shared_ptr<UIEventFuture<nlohmann::json>> pending_import_;
  std::vector<std::string> names_;  // the combo's labels, kept to reuse their storage
};

}  // namespace corvan::k5
