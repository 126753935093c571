/*
 * Lists the desktop's visible, titled windows, picks one by title (preferring a known window id)
 * and keeps the "screen" logger. EnumWindows calls collect once per top-level window, and collect
 * appends each listed window to the vector it is passed.
 */
#include "media/screen/screen.hpp"

#include <spdlog/spdlog.h>

#include <mutex>

#include "media/screen/window_lookup.hpp"
#include "platform/utf.hpp"
#include "platform/win32.hpp"

namespace corvan::screen {

namespace {
constexpr const char* kLoggerName = "screen";
constexpr int kTitleUnits = 1024;

// The title is read before the visibility check, but only windows that are visible and have a
// nonzero title length are kept.
BOOL CALLBACK collect(HWND window, LPARAM out) {
  auto* windows = reinterpret_cast<std::vector<Window_pms>*>(out);
  char16_t title[kTitleUnits] = {};
  const int units = GetWindowTextW(window, title, kTitleUnits);
  RECT rect{};
  GetWindowRect(window, &rect);
  const int length = GetWindowTextLengthA(window);
  if (!IsWindowVisible(window) || length == 0) return TRUE;
  std::u16string_view wide(title, static_cast<std::size_t>(units));
  if (wide == u"Program Manager") return TRUE;
  // A cut between the two halves of a surrogate pair leaves half a character: drop it.
  if (!wide.empty() && wide.back() >= 0xD800 && wide.back() <= 0xDBFF) wide.remove_suffix(1);
  // The size comes from the window rectangle, widened before subtracting, and the id is the handle
  // itself.
  windows->push_back({platform::utf::to_utf8(wide), std::int64_t{rect.right} - rect.left,
                      std::int64_t{rect.bottom} - rect.top,
                      static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(window))});
  return TRUE;
}

// Capture threads and source-creation threads may ask for the logger at the
// same moment: it is made once.
std::mutex& logger_mutex() {
  static std::mutex mutex;
  return mutex;
}
}  // namespace

std::vector<Window_pms> list_windows() {
  std::vector<Window_pms> windows;
  EnumWindows(collect, reinterpret_cast<LPARAM>(&windows));
  return windows;
}

// A nonzero preferred id wins only when its title matches too; otherwise the first window with
// that title in list order is picked.
const Window_pms* pick_listed_window(const std::vector<Window_pms>& windows, const std::string& title,
                                     std::uint64_t preferred) {
  if (preferred != 0) {
    for (const Window_pms& window : windows) {
      if (window.id == preferred && window.title == title) return &window;
    }
  }
  for (const Window_pms& window : windows) {
    if (window.title == title) return &window;
  }
  return nullptr;
}

std::uint64_t find_listed_window(const std::string& title, std::uint64_t preferred) {
  const std::vector<Window_pms> windows = list_windows();
  const Window_pms* found = pick_listed_window(windows, title, preferred);
  // 0 means that no listed window has the title.
  return found ? found->id : 0;
}

LoggerPtr setup_logger(const SinkList& sinks) {
  std::lock_guard lock(logger_mutex());
  return logging::setup_named(kLoggerName, sinks, true);
}

LoggerPtr logger() {
  // Most calls find the logger without locking; the lock is taken only to create it.
  if (auto found = spdlog::get(kLoggerName)) return found;
  std::lock_guard lock(logger_mutex());
  return logging::get_or_setup(kLoggerName, true);
}

void log_error(const std::string& text) { logger()->error(spdlog::string_view_t(text.data(), text.size())); }

}  // namespace corvan::screen
