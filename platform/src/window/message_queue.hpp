#pragma once
// The message queue of one thread.

#include <deque>
#include <memory>
#include <mutex>

#include "platform/win32_window.hpp"

namespace platform::window {

class MessageQueue {
 public:
  // Appends a message. Pointer motion is coalesced: the queue holds at most
  // one WM_MOUSEMOVE, which keeps its place and takes the newest position.
  // An auto-repeat of a key whose key-down still waits is added to that
  // message's repeat count. So a thread that handles one message per frame
  // never falls behind a moving pointer or a held key.
  void post(const MSG& message);
  // Puts a message before everything queued: it is the next one taken.
  void post_next(const MSG& message);
  void post_quit(int exit_code);
  // One message for `window` (null: any) within the filter range; WM_QUIT
  // when nothing else matches and a quit is pending.
  bool take(MSG* message, HWND window, UINT filter_min, UINT filter_max, bool remove);
  // Drops what is queued for a window that is gone.
  void purge(HWND window);

 private:
  std::mutex mutex_;
  std::deque<MSG> messages_;
  bool quit_pending_ = false;
  int quit_code_ = 0;
};

// The calling thread's queue, made on first use. When the thread ends, its
// remaining windows are destroyed.
const std::shared_ptr<MessageQueue>& current_queue();

// Milliseconds of the monotonic clock, the time stamp of queued messages.
DWORD message_time();
// A message stamped with the current time.
MSG make_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

}  // namespace platform::window
