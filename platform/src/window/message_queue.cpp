/*
 * Gives each thread a mutex-guarded deque of MSG, made on first use through a thread_local
 * ThreadQueue that destroys the thread's remaining windows when the thread exits. PeekMessageA
 * first polls the display, which moves native events into the owners' queues, and then takes from
 * the caller's queue. post merges auto-repeats and pointer motion as they arrive, and take returns
 * the first matching message, or WM_QUIT only once nothing else matches.
 */
#include "window/message_queue.hpp"

#include <algorithm>
#include <chrono>

#include "window/display_backend.hpp"
#include "window/window.hpp"

namespace platform::window {

namespace {
bool in_range(UINT message, UINT filter_min, UINT filter_max) {
  // A 0,0 range means no filter.
  if (filter_min == 0 && filter_max == 0) return true;
  return message >= filter_min && message <= filter_max;
}

bool is_key_message(UINT message) {
  return message == WM_KEYDOWN || message == WM_KEYUP || message == WM_SYSKEYDOWN || message == WM_SYSKEYUP;
}

constexpr DWORD repeat_count_mask = 0xFFFFu;
constexpr DWORD previous_state_bit = 1u << 30;

bool is_auto_repeat(const MSG& message) {
  return (message.message == WM_KEYDOWN || message.message == WM_SYSKEYDOWN) &&
         (static_cast<DWORD>(message.lParam) & previous_state_bit) != 0;
}

// The repeats of `repeat` added to the key-down `pending`; the count stops at
// its 16 bits' maximum. Everything else of the key-down stays as it was
// queued, its previous key state included.
void add_repeats(MSG& pending, const MSG& repeat) {
  const auto bits = static_cast<DWORD>(pending.lParam);
  const DWORD total = (bits & repeat_count_mask) + (static_cast<DWORD>(repeat.lParam) & repeat_count_mask);
  // A pending count of 1 plus a repeat count of 1 gives 2; totals above 0xFFFF stay at 0xFFFF.
  pending.lParam = static_cast<LPARAM>((bits & ~repeat_count_mask) | std::min(total, repeat_count_mask));
}

// Owns the thread's queue; when the thread ends, the windows it still owns go
// with it, as on Windows.
struct ThreadQueue {
  std::shared_ptr<MessageQueue> queue = std::make_shared<MessageQueue>();
  ~ThreadQueue() { destroy_thread_windows(queue.get()); }
};
}  // namespace

void MessageQueue::post(const MSG& message) {
  std::lock_guard lock(mutex_);
  if (is_auto_repeat(message)) {
    // The newest key message of the same key in the same window: a key-down
    // of the same kind that is still waiting takes the repeat.
    auto same_key = std::find_if(messages_.rbegin(), messages_.rend(), [&message](const MSG& queued) {
      return queued.hwnd == message.hwnd && is_key_message(queued.message) && queued.wParam == message.wParam;
    });
    // If the newest message for that key is a key-up, or a down of the other kind, the repeat is
    // appended as a message of its own.
    if (same_key != messages_.rend() && same_key->message == message.message) {
      add_repeats(*same_key, message);
      return;
    }
  }
  if (message.message == WM_MOUSEMOVE) {
    auto pending = std::find_if(messages_.begin(), messages_.end(),
                                [](const MSG& queued) { return queued.message == WM_MOUSEMOVE; });
    if (pending != messages_.end()) {
      *pending = message;
      return;
    }
  }
  messages_.push_back(message);
}

void MessageQueue::post_next(const MSG& message) {
  std::lock_guard lock(mutex_);
  messages_.push_front(message);
}

void MessageQueue::post_quit(int exit_code) {
  std::lock_guard lock(mutex_);
  quit_pending_ = true;
  quit_code_ = exit_code;
}

bool MessageQueue::take(MSG* message, HWND window, UINT filter_min, UINT filter_max, bool remove) {
  std::lock_guard lock(mutex_);
  for (auto it = messages_.begin(); it != messages_.end(); ++it) {
    if (window != nullptr && it->hwnd != window) continue;
    if (!in_range(it->message, filter_min, filter_max)) continue;
    *message = *it;
    // When only peeking, the message stays queued and will be found again.
    if (remove) messages_.erase(it);
    return true;
  }
  if (quit_pending_ && in_range(WM_QUIT, filter_min, filter_max)) {
    *message = make_message(nullptr, WM_QUIT, static_cast<WPARAM>(quit_code_), 0);
    // A peek leaves the quit pending, so a later removing call still gets WM_QUIT.
    if (remove) quit_pending_ = false;
    return true;
  }
  return false;
}

void MessageQueue::purge(HWND window) {
  std::lock_guard lock(mutex_);
  std::erase_if(messages_, [window](const MSG& queued) { return queued.hwnd == window; });
}

const std::shared_ptr<MessageQueue>& current_queue() {
  thread_local ThreadQueue thread_queue;
  return thread_queue.queue;
}

DWORD message_time() {
  using namespace std::chrono;
  // Truncated to 32 bits, the time stamp wraps after about 49.7 days.
  return static_cast<DWORD>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

MSG make_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  MSG made{};
  made.hwnd = window;
  made.message = message;
  made.wParam = wparam;
  made.lParam = lparam;
  made.time = message_time();
  return made;
}

}  // namespace platform::window

using platform::window::current_queue;

void PostQuitMessage(int exit_code) { current_queue()->post_quit(exit_code); }

BOOL PeekMessageA(LPMSG message, HWND window, UINT filter_min, UINT filter_max, UINT remove) {
  if (message == nullptr) return FALSE;
  platform::window::display().poll();
  return current_queue()->take(message, window, filter_min, filter_max, (remove & PM_REMOVE) != 0) ? TRUE : FALSE;
}

LRESULT DispatchMessageA(const MSG* message) {
  // Thread messages, WM_QUIT included, have no window, so they are not dispatched and the result
  // is 0.
  if (message == nullptr || message->hwnd == nullptr) return 0;
  return platform::window::call_window_proc(message->hwnd, message->message, message->wParam, message->lParam);
}
