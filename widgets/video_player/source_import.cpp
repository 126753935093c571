/*
 * Connects a source creator running on its own thread to the main-thread import panel through
 * SourceImportLink, which queues pop-up questions and made sources under one mutex. The creator's
 * query pushes a pop-up and polls its future. serve, called from VideoImportUI::draw on each
 * frame, opens the queued pop-ups, files delivered sources into the media assets and completes the
 * pending result. draw then attaches that result as a video player to the selected object. Each
 * query counts itself on the link, and close waits on that count when the panel is destroyed.
 */
#include "widgets/video_player/source_import.hpp"

#include <imgui.h>

#include <chrono>
#include <system_error>

#include "foundation/log.hpp"
#include "media_assets/media_assets.hpp"
#include "ui/popups/file_select_popup.hpp"
#include "ui/popups/standard_popups.hpp"
#include "ui/services/app_service.hpp"
#include "widgets/common/im_items.hpp"
#include "workspace/workspace_manager.hpp"

namespace corvan::k5 {

// ---------------------------------------------------------------- link

void SourceImportLink::deliver(std::string group, SourceCreator::source_type source,
                               std::shared_ptr<UIEvent<ImportedSource>> result) {
  std::lock_guard lock(mutex_);
  // After close, made sources are dropped instead of queued.
  if (closed_) return;
  deliveries_.push_back({std::move(group), std::move(source), std::move(result)});
}

void SourceImportLink::query_made() {
  std::lock_guard lock(mutex_);
  ++live_queries_;
}

void SourceImportLink::query_gone() {
  std::lock_guard lock(mutex_);
  --live_queries_;
  // Wakes close, which waits for the count to reach zero.
  changed_.notify_all();
}

void SourceImportLink::serve(PopupContext& popups, MediaAssets* assets) {
  std::vector<std::unique_ptr<IPopUp>> questions;
  std::vector<Delivery> deliveries;
  {
    std::lock_guard lock(mutex_);
    // Both queues are swapped out under the lock and handled after it is released, so creation
    // threads can keep queueing while pop-ups are opened.
    questions.swap(questions_);
    deliveries.swap(deliveries_);
  }
  for (auto& question : questions) popups.add_popup(std::move(question));
  for (Delivery& delivery : deliveries) {
    // Filed before the result is handed on, so a player can be made for it.
    if (assets != nullptr) assets->add_source(delivery.group, delivery.source);
    // The result gets the source and its title, the pair that the panel's pending future waits
    // for.
    if (delivery.result) delivery.result->set({delivery.source.source, delivery.source.title});
  }
}

void SourceImportLink::close() {
  std::vector<std::unique_ptr<IPopUp>> unasked;
  std::unique_lock lock(mutex_);
  // closed_ is set first, so an ask still polling returns nothing at its next check, and any later
  // ask or delivery is refused.
  closed_ = true;
  unasked.swap(questions_);  // destroyed below: each answers nothing
  deliveries_.clear();
  // The queued pop-ups are destroyed with the mutex released, so nothing they do on destruction
  // runs under the lock.
  lock.unlock();
  unasked.clear();
  lock.lock();
  // Waits at most five seconds for every query to be destroyed; on timeout it only logs and
  // returns, and those threads keep running.
  if (!changed_.wait_for(lock, std::chrono::seconds(5), [this] { return live_queries_ == 0; }))
    log_warn("Source creation still running after its import panel closed");
}

// ---------------------------------------------------------------- query

SourceCreatorImQuery::SourceCreatorImQuery(std::shared_ptr<SourceImportLink> link) : link_(std::move(link)) {
  // Counting in the constructor and destructor lets close know when no creation thread can still
  // ask.
  link_->query_made();
}

SourceCreatorImQuery::~SourceCreatorImQuery() { link_->query_gone(); }

std::optional<std::string> SourceCreatorImQuery::query_file() {
  std::promise<std::optional<std::string>> answer;
  auto future = answer.get_future();
  return link_->ask(std::make_unique<FileSelectPopUp>(std::move(answer)), std::move(future));
}

std::optional<std::size_t> SourceCreatorImQuery::query_selection(const std::vector<std::string>& items) {
  std::promise<std::optional<std::size_t>> answer;
  auto future = answer.get_future();
  return link_->ask(std::make_unique<SelectPopUp>(items, std::move(answer)), std::move(future));
}

// ---------------------------------------------------------------- "Sources List"

MediaAssets* media_assets_of(IAppService* service) {
  IEditorBackend* backend = service != nullptr ? service->app_backend() : nullptr;
  return backend != nullptr ? backend->workspace_media_assets() : nullptr;
}

SourcesSelect::SourcesSelect(std::shared_ptr<SourceImportLink> link, std::shared_ptr<UIEvent<ImportedSource>> result)
    : IPopUp("Sources List", false), link_(std::move(link)), result_(std::move(result)) {}

void SourcesSelect::exec_code() {
  MediaAssets* assets = media_assets_of(app_service().get());
  if (assets == nullptr) return;
  const auto creators = assets->source_creators();
  for (std::size_t i = 0; i < creators.size(); ++i) {
    SourceCreator* creator = creators[i];
    const std::string name = creator->display_name();
    // Using the index as the ID keeps creators with equal display names apart.
    ImGui::PushID(static_cast<int>(i));
    const bool chosen = im::selectable(name.c_str());
    ImGui::PopID();
    if (!chosen) continue;
    log_debug("Creating Source {}", name);
    // The callback copies the name, link and result, so it stays usable after this pop-up closes;
    // the name becomes the group the source is filed under.
    auto callback = [name, link = link_, result = result_](const SourceCreator::source_type& source) {
      link->deliver(name, source, result);
    };
    try {
      start_source_creation_thread(creator, std::make_shared<SourceCreatorImQuery>(link_), std::move(callback));
    } catch (const std::system_error& error) {
      log_error("Source creation not started: {}", error.what());
    }
    return close();
  }
}

// ---------------------------------------------------------------- import panel

VideoImportUI::VideoImportUI() = default;

VideoImportUI::~VideoImportUI() { link_->close(); }

void VideoImportUI::draw(const std::shared_ptr<IAppService>& app_service, PopupContext* popups) {
  MediaAssets* assets = media_assets_of(app_service.get());
  if (popups != nullptr) link_->serve(*popups, assets);

  // select_type accepts any index, so an out-of-range one falls back to the first type.
  if (selected_type_ >= import_types_.size()) selected_type_ = 0;
  if (im::begin_combo("Import Type", import_types_[selected_type_].c_str())) {
    for (std::size_t i = 0; i < import_types_.size(); ++i) {
      if (im::selectable(import_types_[i].c_str(), false)) selected_type_ = i;
    }
    ImGui::EndCombo();
  }
  const auto target = app_service ? app_service->action_tasks().selection().selected() : nullptr;
  if (!target) {
    ImGui::TextUnformatted("Select Object to Import");
    return;
  }
  // Type 0 makes a new source through the Sources List pop-up; the other type picks from sources
  // already in the media assets.
  const bool direct = selected_type_ == 0;
  if (im::button("Import", im::small_button)) {
    if (!direct) {
      ImGui::OpenPopup("I SourcesPop");
      log_info("Opening Import Sources PopUp");
    } else if (popups != nullptr) {
      pending_ = std::make_shared<UIEventFuture<ImportedSource>>();
      popups->add_popup(std::make_unique<SourcesSelect>(link_, std::make_shared<UIEvent<ImportedSource>>(pending_)));
    }
  }
  // Only called where target is non-null, which also means app_service is set, since target came
  // from it.
  const auto attach = [&](const std::shared_ptr<media::IMediaSource>& source) {
    app_service->action_tasks().creation().add_video_player(target, source);
  };
  if (!direct) {
    if (ImGui::BeginPopup("I SourcesPop")) {
      int id = 0;
      if (assets != nullptr) {
        for (const auto& [group, sources] : assets->source_groups) {
          for (const auto& source : sources) {
            // One counter running across all groups keeps IDs distinct even for repeated titles.
            ImGui::PushID(id++);
            const bool chosen = im::selectable(source.title.c_str());
            ImGui::PopID();
            if (chosen) {
              attach(source.source);
              ImGui::CloseCurrentPopup();
            }
          }
        }
      }
      ImGui::EndPopup();
    }
    return;
  }
  // The finished result is read once and pending_ is cleared, so the source is attached a single
  // time; while the other type is chosen, the early return above leaves it waiting.
  if (pending_ && pending_->has_value() && pending_->ready()) {
    log_info("SRC Job Complete");
    const ImportedSource imported = pending_->get();
    pending_.reset();
    attach(imported.first);
  }
}

}  // namespace corvan::k5
