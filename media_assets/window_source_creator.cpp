/*
 * Makes window capture sources for the user's choice or from a stored id. An id is the creator's
 * prefix, a newline and the window title, so create_by_id finds the first listed window of that
 * title again. start_source_creation_thread runs a creator's create on a detached thread and
 * passes on only a made source.
 */
#include "media_assets/window_source_creator.hpp"

#include <thread>

#include "foundation/log.hpp"
#include "media/screen/win_source.hpp"

namespace corvan::k5 {

namespace {
// The window source, or none when the window went away meanwhile.
std::shared_ptr<media::IMediaSource> make_source(const screen::Window_pms& window) {
  // Only std::runtime_error is turned into a null source; other exceptions propagate to the
  // caller.
  try {
    return screen::create_window_source(window, 0);
  } catch (const std::runtime_error&) {
    return nullptr;  // the capture layer has logged why
  }
}
}  // namespace

std::string WindowSourceCreator::id_of(const std::string& title) { return std::string(kIdPrefix) + '\n' + title; }

// An id shorter than the prefix compares its whole length and so fails.
bool WindowSourceCreator::accepts(std::string_view id) { return id.substr(0, kIdPrefix.size()) == kIdPrefix; }

WindowSourceCreator::source_type WindowSourceCreator::create_by_id(std::string_view id) {
  // The prefix and one separator, whatever its value, then the title.
  if (!accepts(id) || id.size() < kIdPrefix.size() + 1) return {};
  // Everything after the separator is the title, newlines included.
  const std::string title(id.substr(kIdPrefix.size() + 1));
  for (const screen::Window_pms& window : screen::list_windows()) {
    if (window.title != title) continue;
    // Stored ids name windows by title only: the first of that title.
    screen::Window_pms by_title = window;
    by_title.id = 0;
    return {make_source(by_title), window.title, id_of(window.title)};
  }
  return {};
}

WindowSourceCreator::source_type WindowSourceCreator::create(const std::shared_ptr<source_creator::IQuery>& query) {
  const std::vector<screen::Window_pms> windows = screen::list_windows();
  std::vector<std::string> titles;
  titles.reserve(windows.size());
  for (const screen::Window_pms& window : windows) titles.push_back(window.title);
  // A null query or an unanswered question ends in the logged error and an empty result.
  const std::optional<std::size_t> chosen = query ? query->select_one(titles) : std::nullopt;
  // An index past the list also ends in the error.
  if (chosen && *chosen < windows.size()) {
    const screen::Window_pms& window = windows[*chosen];
    if (auto source = make_source(window)) return {std::move(source), window.title, id_of(window.title)};
  }
  log_error("Cannot Get Source in Window Source");
  return {};
}

void start_source_creation_thread(SourceCreator* creator, std::shared_ptr<source_creator::IQuery> query,
                                  std::function<void(const SourceCreator::source_type&)> callback) {
  // The lambda owns its copies of the query and callback; the creator pointer is the only thing
  // shared with the caller.
  std::thread([creator, query = std::move(query), callback = std::move(callback)]() mutable {
    try {
      SourceCreator::source_type made = creator->create(query);
      if (made.source && callback) callback(made);
    } catch (const std::exception& error) {
      log_error("{}", std::string(error.what()));
    }
  }).detach();
}

}  // namespace corvan::k5
