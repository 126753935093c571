#pragma once
// Giving the selected object a video: the import panel of the video player
// widget, the "Sources List" pop-up that starts a source creator on a thread
// of its own, and the query through which that creator asks the user.
//
// The creation thread touches nothing of the UI or the media assets itself:
// its questions and the source it made travel through a shared link, and the
// panel, drawn on the main thread, shows the questions and files the source.
// A panel torn down answers every open question with nothing and waits for
// its creation threads to end.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "media_assets/source_creator.hpp"
#include "ui/popups/popup.hpp"
#include "ui/popups/ui_event_future.hpp"
#include "widgets/common/ui_event.hpp"

namespace corvan::media {
class IMediaSource;
}

namespace corvan::k5 {

class IAppService;
class MediaAssets;

using ImportedSource = std::pair<std::shared_ptr<media::IMediaSource>, std::string>;

class SourceImportLink {
 public:
  // Creation thread: shows the pop-up (which answers through `answer`) and
  // waits for the answer; nothing once the panel is gone.
  template <class T>
  std::optional<T> ask(std::unique_ptr<IPopUp> popup, std::future<std::optional<T>> answer);
  // Creation thread: a made source for the group of that name, and where its
  // (source, title) goes.
  void deliver(std::string group, SourceCreator::source_type source, std::shared_ptr<UIEvent<ImportedSource>> result);
  void query_made();
  void query_gone();

  // Main thread, every frame: opens the questions asked meanwhile and files
  // the sources made meanwhile into the media assets' groups.
  void serve(PopupContext& popups, MediaAssets* assets);
  // Main thread: no more questions; waits (a few seconds at most) until no
  // creation thread holds a query any more.
  void close();

 private:
  struct Delivery {
    std::string group;
    SourceCreator::source_type source;
    std::shared_ptr<UIEvent<ImportedSource>> result;
  };
  std::mutex mutex_;
  std::condition_variable changed_;
  bool closed_ = false;
  int live_queries_ = 0;
  std::vector<std::unique_ptr<IPopUp>> questions_;
  std::vector<Delivery> deliveries_;
};

// The questions of a source creator, asked through the link's pop-ups.
class SourceCreatorImQuery final : public source_creator::IQuery {
 public:
  explicit SourceCreatorImQuery(std::shared_ptr<SourceImportLink> link);
  ~SourceCreatorImQuery() override;
  std::optional<std::string> query_file() override;
  std::optional<std::size_t> query_selection(const std::vector<std::string>& items) override;

 private:
  std::shared_ptr<SourceImportLink> link_;
};

// "Sources List": the media assets' source creators; the chosen one runs on
// a creation thread of its own.
class SourcesSelect final : public IPopUp {
 public:
  SourcesSelect(std::shared_ptr<SourceImportLink> link, std::shared_ptr<UIEvent<ImportedSource>> result);
  void exec_code() override;

 private:
  std::shared_ptr<SourceImportLink> link_;
  std::shared_ptr<UIEvent<ImportedSource>> result_;
};

// The media assets of the editor; null while it has none.
MediaAssets* media_assets_of(IAppService* service);

class VideoImportUI {
 public:
  VideoImportUI();
  ~VideoImportUI();
  VideoImportUI(const VideoImportUI&) = delete;
  VideoImportUI& operator=(const VideoImportUI&) = delete;

  void draw(const std::shared_ptr<IAppService>& app_service, PopupContext* popups);

  const std::vector<std::string>& import_types() const { return import_types_; }
  std::size_t selected_type() const { return selected_type_; }
  void select_type(std::size_t type) { selected_type_ = type; }
  const std::shared_ptr<UIEventFuture<ImportedSource>>& pending() const { return pending_; }

 private:
  std::vector<std::string> import_types_ = {"Direct Select", "Select From Media Source"};
  std::size_t selected_type_ = 0;
  std::shared_ptr<UIEventFuture<ImportedSource>> pending_;
  std::shared_ptr<SourceImportLink> link_ = std::make_shared<SourceImportLink>();
};

// ---------------------------------------------------------------- inline

template <class T>
std::optional<T> SourceImportLink::ask(std::unique_ptr<IPopUp> popup, std::future<std::optional<T>> answer) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return std::nullopt;
    questions_.push_back(std::move(popup));
  }
  // The pop-up answers when the user does, or with nothing when it is
  // destroyed; a closed panel stops the wait at once.
  while (answer.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
    std::lock_guard lock(mutex_);
    if (closed_) return std::nullopt;
  }
  return answer.get();
}

}  // namespace corvan::k5
