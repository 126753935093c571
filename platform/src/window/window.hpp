#pragma once
// The window object of the layer and the registry of live windows.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win32_window.hpp"
#include "window/message_queue.hpp"

namespace platform::window {

enum class ShowState { Normal, Maximized, Minimized };

// One window. Every field is guarded by windows_mutex(); the window procedure
// is never called while it is held.
struct WindowObject {
  HWND handle = nullptr;
  std::shared_ptr<MessageQueue> queue;  // the owning thread's queue
  std::string class_key;
  WNDPROC proc = nullptr;
  std::string title;
  DWORD style = 0;  // without the state bits WS_VISIBLE, WS_MAXIMIZE, WS_MINIMIZE
  DWORD ex_style = 0;
  LONG_PTR user_data = 0;
  RECT rect{};         // screen coordinates; also the client area
  RECT normal_rect{};  // where the window goes back to when restored
  ShowState state = ShowState::Normal;
  bool visible = false;
  bool sized_once = false;  // the first WM_SIZE has been sent
  HICON icon_small = nullptr;
  HICON icon_big = nullptr;
  // Back-end data.
  unsigned long native_id = 0;
  unsigned native_states = 0;  // window-manager states last asked for

  // A full-screen window is a maximised one without frame: it covers the
  // whole screen rather than the work area.
  bool full_screen() const { return state == ShowState::Maximized && (style & (WS_CAPTION | WS_THICKFRAME)) == 0; }
  bool framed() const { return (style & (WS_CAPTION | WS_THICKFRAME | WS_BORDER)) != 0; }
  int width() const { return rect.right - rect.left; }
  int height() const { return rect.bottom - rect.top; }
};

std::mutex& windows_mutex();
// Under windows_mutex(): the live window of a handle, or null.
WindowObject* find_window(HWND handle);
// Under windows_mutex(): the window with that native id, or null.
WindowObject* find_native_window(unsigned long native_id);
// Under windows_mutex(): whether live windows use the class.
bool class_has_windows(const std::string& key);
// Number of live windows.
std::size_t window_count();

// Calls the window's procedure on the calling thread; 0 for a dead window.
LRESULT call_window_proc(HWND handle, UINT message, WPARAM wparam, LPARAM lparam);
// Queues a message for the window's owner, as the display does. Under windows_mutex().
void post_to_owner(const WindowObject& window, UINT message, WPARAM wparam, LPARAM lparam);
// Under windows_mutex(): the display changed the window's size or state;
// queues WM_SIZE when the client size the window reports changed.
void apply_display_geometry(WindowObject& window, const RECT& rect, ShowState state);
// The window that last became active (shown with activation), or null.
HWND focus_window();
// Destroys what a finished thread left behind, without messages.
void destroy_thread_windows(const MessageQueue* queue);
// Every live window, the newest first (the headless desktop's stacking order).
std::vector<HWND> window_handles();
// The window's whole title; false for a handle that names none of our windows.
bool window_title(HWND handle, std::string* title);
// The class a window was made with; false as above.
bool window_class_key(HWND handle, std::string* key);

}  // namespace platform::window
