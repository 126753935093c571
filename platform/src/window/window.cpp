/*
 * Emulates the Win32 window calls over a process-wide registry of live windows, each a
 * WindowObject keyed by a counter handle, with display() mirroring every change onto a native
 * window. Each public call takes windows_mutex(), reads or changes the window, and releases the
 * lock before any window procedure runs. Show changes are worked out under the lock into a Notices
 * record, and send_notices delivers WM_SHOWWINDOW and WM_SIZE after the lock is released.
 * Procedures run only on the thread whose queue owns the window; display reports reach that thread
 * as posted messages. Handles marked as foreign are passed to the capture functions instead.
 */
#include "window/window.hpp"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "capture/foreign_window.hpp"
#include "platform/win32_input.hpp"
#include "window/display_backend.hpp"
#include "window/native_window.hpp"
#include "window/window_class.hpp"
#include "window/window_faults.hpp"

namespace platform::window {

namespace {

// Handles start at 0x10000 and step by 0x10, and next_handle only grows, so a destroyed window's
// handle is not given out again. focus is the last window shown with an activating command;
// cascade counts windows placed by default.
struct Registry {
  std::mutex mutex;
  std::unordered_map<HWND, std::unique_ptr<WindowObject>> windows;
  std::uintptr_t next_handle = 0x10000;
  HWND focus = nullptr;
  int cascade = 0;
};

// Never destroyed: threads that end after main() still clean up their windows.
Registry& registry() {
  static auto* instance = new Registry;
  return *instance;
}

// These bits are never stored in WindowObject::style; GetWindowLongPtrA rebuilds them from visible
// and state.
constexpr DWORD state_bits = WS_VISIBLE | WS_MAXIMIZE | WS_MINIMIZE;

// Messages that a change of the window sends once windows_mutex() is released.
struct Notices {
  bool show_changed = false;
  bool visible = false;
  bool size_changed = false;
  WPARAM size_kind = SIZE_RESTORED;
  int width = 0;
  int height = 0;
};

// A minimised window reports a 0×0 client while keeping its rect, so a 640×480 window reports 0,0
// when minimised and 640,480 again when restored.
SIZE reported_client(const WindowObject& window) {
  if (window.state == ShowState::Minimized) return SIZE{0, 0};
  return SIZE{window.width(), window.height()};
}

WPARAM size_kind(ShowState state) {
  switch (state) {
    case ShowState::Maximized:
      return SIZE_MAXIMIZED;
    case ShowState::Minimized:
      return SIZE_MINIMIZED;
    default:
      return SIZE_RESTORED;
  }
}

// Always marks a WM_SIZE as due; callers decide whether the size or state really changed.
void note_size(const WindowObject& window, Notices& notices) {
  const SIZE client = reported_client(window);
  notices.size_changed = true;
  notices.size_kind = size_kind(window.state);
  notices.width = client.cx;
  notices.height = client.cy;
}

// Runs without the lock, because call_window_proc takes it itself and a procedure may call back
// into these functions; WM_SHOWWINDOW goes before WM_SIZE.
void send_notices(HWND handle, const Notices& notices) {
  if (notices.show_changed) call_window_proc(handle, WM_SHOWWINDOW, notices.visible ? TRUE : FALSE, 0);
  if (notices.size_changed) {
    call_window_proc(handle, WM_SIZE, notices.size_kind, MAKELPARAM(notices.width, notices.height));
  }
}

// Only these commands make the window the focus window in show_locked; SW_SHOWNA,
// SW_SHOWNOACTIVATE, SW_MINIMIZE and SW_SHOWMINNOACTIVE show it without doing so.
bool activates(int command) {
  switch (command) {
    case SW_SHOWNORMAL:
    case SW_SHOWMAXIMIZED:
    case SW_SHOWMINIMIZED:
    case SW_SHOW:
    case SW_RESTORE:
    case SW_SHOWDEFAULT:
      return true;
    default:
      return false;
  }
}

// Under windows_mutex(): applies a show command and says what to send.
bool show_locked(WindowObject& window, int command, Notices& notices) {
  const bool was_visible = window.visible;
  const ShowState before = window.state;
  const SIZE client_before = reported_client(window);
  // Maximising and minimising save rect into normal_rect only from Normal, so maximise then
  // minimise still restores the size from before the maximise. Minimising leaves rect untouched.
  switch (command) {
    case SW_HIDE:
      window.visible = false;
      break;
    case SW_SHOWNORMAL:
    case SW_SHOWNOACTIVATE:
    case SW_RESTORE:
    case SW_SHOWDEFAULT:
      window.visible = true;
      if (window.state != ShowState::Normal) {
        window.state = ShowState::Normal;
        window.rect = window.normal_rect;
      }
      break;
    case SW_SHOW:
    case SW_SHOWNA:
      window.visible = true;
      break;
    case SW_SHOWMAXIMIZED:
      window.visible = true;
      if (window.state == ShowState::Normal) window.normal_rect = window.rect;
      window.state = ShowState::Maximized;
      window.rect = display().screen_rect();
      break;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
    case SW_SHOWMINNOACTIVE:
      window.visible = true;
      if (window.state == ShowState::Normal) window.normal_rect = window.rect;
      window.state = ShowState::Minimized;
      break;
    default:
      // An unknown command is rejected before any field has changed, so nothing is synced or sent.
      SetLastError(ERROR_INVALID_PARAMETER);
      return false;
  }
  Registry& all = registry();
  if (window.visible && activates(command)) all.focus = window.handle;
  // Hiding the focus window clears the focus.
  if (!window.visible && all.focus == window.handle) all.focus = nullptr;
  // The native window is updated before the procedure hears of the change.
  display().sync(window, SyncVisibility | SyncGeometry | SyncFrame);

  notices.show_changed = window.visible != was_visible;
  notices.visible = window.visible;
  const SIZE client_after = reported_client(window);
  // WM_SIZE goes only to a visible window: on its first showing even with an unchanged size, then
  // only when the state or reported size changes. A hidden 800×600 window shown with SW_SHOW gets
  // SIZE_RESTORED 800,600; a second SW_SHOW sends nothing.
  if (window.visible && (!window.sized_once || window.state != before || client_after.cx != client_before.cx ||
                         client_after.cy != client_before.cy)) {
    window.sized_once = true;
    note_size(window, notices);
  }
  return true;
}

// A window belongs to the thread whose message queue it was created with; ownership is the same
// queue object.
bool owned_by_caller(const WindowObject& window) { return window.queue.get() == current_queue().get(); }

// Under windows_mutex(): the live window of a handle, or null with
// ERROR_INVALID_WINDOW_HANDLE.
WindowObject* lookup(HWND handle) {
  WindowObject* window = find_window(handle);
  if (window == nullptr) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return window;
}

// lookup() for a call that writes to `out`: null too, with
// ERROR_INVALID_PARAMETER, when there is nowhere to write.
WindowObject* lookup_for(HWND handle, const void* out) {
  WindowObject* window = lookup(handle);
  if (window != nullptr && out == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return window;
}

}  // namespace

// A std::mutex is not recursive: code holding it must not call any function here that locks it.
std::mutex& windows_mutex() { return registry().mutex; }

WindowObject* find_window(HWND handle) {
  auto& windows = registry().windows;
  auto found = windows.find(handle);
  return found == windows.end() ? nullptr : found->second.get();
}

WindowObject* find_native_window(unsigned long native_id) {
  // A native id of 0 means no native window, so it never matches.
  if (native_id == 0) return nullptr;
  for (auto& [handle, window] : registry().windows) {
    if (window->native_id == native_id) return window.get();
  }
  return nullptr;
}

bool class_has_windows(const std::string& key) {
  return std::any_of(registry().windows.begin(), registry().windows.end(),
                     [&key](const auto& entry) { return entry.second->class_key == key; });
}

std::size_t window_count() {
  std::lock_guard lock(windows_mutex());
  return registry().windows.size();
}

// The procedure pointer is copied under the lock and called after releasing it, so the procedure
// may call back in. Calls from a thread other than the owner return 0 with
// ERROR_INVALID_THREAD_ID; nothing is carried across threads.
LRESULT call_window_proc(HWND handle, UINT message, WPARAM wparam, LPARAM lparam) {
  WNDPROC procedure = nullptr;
  {
    std::lock_guard lock(windows_mutex());
    WindowObject* window = lookup(handle);
    if (window == nullptr) return 0;
    if (!owned_by_caller(*window)) {
      SetLastError(ERROR_INVALID_THREAD_ID);
      return 0;
    }
    procedure = window->proc;
  }
  return procedure ? procedure(handle, message, wparam, lparam) : 0;
}

void post_to_owner(const WindowObject& window, UINT message, WPARAM wparam, LPARAM lparam) {
  window.queue->post(make_message(window.handle, message, wparam, lparam));
}

// A hidden window takes the new geometry silently. A message is posted rather than sent, since
// this runs under the lock. Example: a visible 800×600 Normal window going Minimized reports 0×0,
// so SIZE_MINIMIZED 0,0 is posted; a Minimized report keeps rect.
void apply_display_geometry(WindowObject& window, const RECT& rect, ShowState state) {
  const SIZE before = reported_client(window);
  const ShowState state_before = window.state;
  if (state != ShowState::Minimized) window.rect = rect;
  if (state == ShowState::Normal) window.normal_rect = window.rect;
  window.state = state;
  const SIZE after = reported_client(window);
  if (!window.visible) return;
  if (after.cx != before.cx || after.cy != before.cy || state != state_before) {
    post_to_owner(window, WM_SIZE, size_kind(state), MAKELPARAM(after.cx, after.cy));
  }
}

HWND focus_window() {
  std::lock_guard lock(windows_mutex());
  return registry().focus;
}

bool native_window(HWND handle, NativeWindow* native) {
  std::lock_guard lock(windows_mutex());
  WindowObject* window = find_window(handle);
  if (window == nullptr || native == nullptr) return false;
  const SIZE client = reported_client(*window);
  *native = NativeWindow{display().native_display(), window->native_id, client.cx, client.cy};
  return true;
}

std::vector<HWND> window_handles() {
  std::vector<HWND> handles;
  {
    std::lock_guard lock(windows_mutex());
    for (const auto& entry : registry().windows) handles.push_back(entry.first);
  }
  // Handles only grow, so the largest is the newest.
  std::sort(handles.begin(), handles.end(), std::greater<>());
  return handles;
}

bool window_title(HWND handle, std::string* title) {
  std::lock_guard lock(windows_mutex());
  WindowObject* window = find_window(handle);
  if (window == nullptr) return false;
  *title = window->title;
  return true;
}

bool window_class_key(HWND handle, std::string* key) {
  std::lock_guard lock(windows_mutex());
  WindowObject* window = find_window(handle);
  if (window == nullptr) return false;
  *key = window->class_key;
  return true;
}

// Removes the thread's windows with no WM_DESTROY or WM_NCDESTROY; the native windows are
// destroyed and focus is cleared if it pointed at one.
void destroy_thread_windows(const MessageQueue* queue) {
  std::lock_guard lock(windows_mutex());
  auto& windows = registry().windows;
  for (auto it = windows.begin(); it != windows.end();) {
    if (it->second->queue.get() == queue) {
      display().destroy(*it->second);
      if (registry().focus == it->first) registry().focus = nullptr;
      it = windows.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace platform::window

using namespace platform::window;

// The rect is left as it is, since a window's rect here is also its client area.
BOOL AdjustWindowRect(RECT* rect, DWORD, BOOL) {
  if (rect == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return TRUE;
}

HWND CreateWindowExA(DWORD ex_style, LPCSTR class_name, LPCSTR window_name, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
  // An injected test failure is taken before anything else, so no handle is consumed.
  if (take_fault(platform::testing::WindowCall::CreateWindow)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  HWND handle = nullptr;
  CREATESTRUCTA create{};
  {
    std::lock_guard lock(windows_mutex());
    const std::string key = class_key(class_name);
    WNDPROC procedure = class_procedure(key);
    if (procedure == nullptr) {
      SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
      return nullptr;
    }
    auto window = std::make_unique<WindowObject>();
    Registry& all = registry();
    // The first window gets 0x10000, the next 0x10010, and so on.
    window->handle = reinterpret_cast<HWND>(all.next_handle);
    all.next_handle += 0x10;
    window->queue = current_queue();
    window->class_key = key;
    window->proc = procedure;
    window->title = window_name ? window_name : "";
    // The state bits are dropped here and WS_VISIBLE is applied later through ShowWindow, so the
    // procedure sees WM_CREATE before WM_SHOWWINDOW and WM_SIZE.
    window->style = style & ~state_bits;
    window->ex_style = ex_style;
    const RECT screen = display().screen_rect();
    if (x == CW_USEDEFAULT) {
      // Cascade new windows as the system does, so they do not stack exactly.
      x = screen.left + 40 + 30 * (all.cascade % 8);
      // Only x is checked, so a given y is replaced too. Counts 0, 1, 2 place windows at offsets
      // 40, 70, 100; the ninth wraps back to 40.
      y = screen.top + 40 + 30 * (all.cascade % 8);
      ++all.cascade;
    }
    if (width == CW_USEDEFAULT) {
      width = (screen.right - screen.left) * 3 / 4;
      // Height also comes from the screen, so a 1920×1080 screen gives 1440×810.
      height = (screen.bottom - screen.top) * 3 / 4;
    }
    // Negative sizes become 0.
    width = std::max(width, 0);
    height = std::max(height, 0);
    window->rect = RECT{x, y, x + width, y + height};
    window->normal_rect = window->rect;
    // On failure the unique_ptr frees the object, and its handle number stays used.
    if (!display().create(*window)) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    handle = window->handle;
    // The window is registered before WM_NCCREATE so the procedure can use its handle during
    // creation. CREATESTRUCTA holds the resolved position and size, not CW_USEDEFAULT.
    all.windows.emplace(handle, std::move(window));
    create = CREATESTRUCTA{param,       instance,   menu,    parent, height, width, y, x, static_cast<LONG>(style),
                           window_name, class_name, ex_style};
  }
  const LPARAM create_param = reinterpret_cast<LPARAM>(&create);
  // WM_NCCREATE returning 0 or WM_CREATE returning -1 destroys the window, so the procedure also
  // gets WM_DESTROY and WM_NCDESTROY.
  if (!call_window_proc(handle, WM_NCCREATE, 0, create_param) ||
      call_window_proc(handle, WM_CREATE, 0, create_param) == -1) {
    DestroyWindow(handle);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // WS_MAXIMIZE counts only together with WS_VISIBLE; WS_MINIMIZE is not applied.
  if (style & WS_VISIBLE) ShowWindow(handle, (style & WS_MAXIMIZE) ? SW_SHOWMAXIMIZED : SW_SHOW);
  return handle;
}

BOOL DestroyWindow(HWND handle) {
  {
    std::lock_guard lock(windows_mutex());
    WindowObject* window = lookup(handle);
    if (window == nullptr) return FALSE;
    if (!owned_by_caller(*window)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
  }
  // Both messages are sent without the lock, and the window is looked up again afterwards because
  // the procedure may already have destroyed it.
  call_window_proc(handle, WM_DESTROY, 0, 0);
  call_window_proc(handle, WM_NCDESTROY, 0, 0);
  std::lock_guard lock(windows_mutex());
  WindowObject* window = find_window(handle);
  if (window == nullptr) return TRUE;  // the procedure destroyed it already
  display().destroy(*window);
  // Messages still queued for this handle are dropped.
  window->queue->purge(handle);
  Registry& all = registry();
  if (all.focus == handle) all.focus = nullptr;
  all.windows.erase(handle);
  return TRUE;
}

BOOL IsWindow(HWND handle) {
  // Foreign handles are answered before the lock is taken.
  if (platform::capture::is_foreign_handle(handle)) return platform::capture::foreign_is_window(handle) ? TRUE : FALSE;
  std::lock_guard lock(windows_mutex());
  return find_window(handle) ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND handle) {
  if (platform::capture::is_foreign_handle(handle)) return platform::capture::foreign_is_visible(handle) ? TRUE : FALSE;
  std::lock_guard lock(windows_mutex());
  WindowObject* window = find_window(handle);
  return window && window->visible ? TRUE : FALSE;
}

BOOL ShowWindow(HWND handle, int command) {
  Notices notices;
  bool was_visible = false;
  {
    std::lock_guard lock(windows_mutex());
    WindowObject* window = lookup(handle);
    if (window == nullptr) return FALSE;
    was_visible = window->visible;
    if (!show_locked(*window, command, notices)) return FALSE;
  }
  send_notices(handle, notices);
  // Returns the visibility before the call; an unknown command also returns FALSE, told apart only
  // by ERROR_INVALID_PARAMETER.
  return was_visible ? TRUE : FALSE;
}

BOOL GetClientRect(HWND handle, RECT* rect) {
  if (platform::capture::is_foreign_handle(handle))
    return platform::capture::foreign_client_rect(handle, rect) ? TRUE : FALSE;
  std::lock_guard lock(windows_mutex());
  WindowObject* window = lookup_for(handle, rect);
  if (window == nullptr) return FALSE;
  const SIZE client = reported_client(*window);
  *rect = RECT{0, 0, client.cx, client.cy};
  return TRUE;
}

BOOL GetWindowRect(HWND handle, RECT* rect) {
  if (platform::capture::is_foreign_handle(handle))
    return platform::capture::foreign_window_rect(handle, rect) ? TRUE : FALSE;
  std::lock_guard lock(windows_mutex());
  WindowObject* window = lookup_for(handle, rect);
  if (window == nullptr) return FALSE;
  *rect = window->rect;
  return TRUE;
}

BOOL SetWindowTextA(HWND handle, LPCSTR text) {
  return SendMessageA(handle, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) ? TRUE : FALSE;
}

int GetWindowTextA(HWND handle, LPSTR text, int size) {
  if (platform::capture::is_foreign_handle(handle)) return platform::capture::foreign_window_text(handle, text, size);
  std::lock_guard lock(windows_mutex());
  WindowObject* window = find_window(handle);
  if (window == nullptr || text == nullptr || size <= 0) {
    if (text && size > 0) text[0] = '\0';
    return 0;
  }
  // The copy is cut to leave room for the terminator: title "Hello" with size 4 gives "Hel" and
  // returns 3.
  const std::size_t length = std::min(window->title.size(), static_cast<std::size_t>(size - 1));
  std::memcpy(text, window->title.data(), length);
  text[length] = '\0';
  return static_cast<int>(length);
}

LONG_PTR GetWindowLongPtrA(HWND handle, int index) {
  std::lock_guard lock(windows_mutex());
  WindowObject* window = lookup(handle);
  if (window == nullptr) return 0;
  switch (index) {
    case GWL_STYLE: {
      DWORD style = window->style;
      if (window->visible) style |= WS_VISIBLE;
      if (window->state == ShowState::Maximized) style |= WS_MAXIMIZE;
      if (window->state == ShowState::Minimized) style |= WS_MINIMIZE;
      // A style with the top bit set, such as WS_POPUP, comes back negative after the LONG cast.
      return static_cast<LONG>(style);
    }
    case GWL_EXSTYLE:
      return static_cast<LONG>(window->ex_style);
    case GWLP_USERDATA:
      return window->user_data;
    case GWLP_WNDPROC:
      return reinterpret_cast<LONG_PTR>(window->proc);
    default:
      SetLastError(ERROR_INVALID_INDEX);
      return 0;
  }
}

LONG_PTR SetWindowLongPtrA(HWND handle, int index, LONG_PTR value) {
  // The old value is read first, under its own lock; an unknown index sets ERROR_INVALID_INDEX
  // there and returns 0 below.
  const LONG_PTR previous = GetWindowLongPtrA(handle, index);
  std::lock_guard lock(windows_mutex());
  WindowObject* window = find_window(handle);
  if (window == nullptr) return 0;
  switch (index) {
    case GWL_STYLE:
      // The state bits follow ShowWindow, not the style value.
      window->style = static_cast<DWORD>(value) & ~state_bits;
      display().sync(*window, SyncFrame);
      break;
    case GWL_EXSTYLE:
      window->ex_style = static_cast<DWORD>(value);
      display().sync(*window, SyncFrame);
      break;
    case GWLP_USERDATA:
      window->user_data = value;
      break;
    case GWLP_WNDPROC:
      // The new procedure is used from the next call_window_proc on.
      window->proc = reinterpret_cast<WNDPROC>(value);
      break;
    default:
      return 0;
  }
  return previous;
}

LONG GetWindowLongA(HWND handle, int index) { return static_cast<LONG>(GetWindowLongPtrA(handle, index)); }

LONG SetWindowLongA(HWND handle, int index, LONG value) {
  // Styles are 32-bit patterns, not signed numbers.
  const LONG_PTR wide = (index == GWL_STYLE || index == GWL_EXSTYLE) ? static_cast<LONG_PTR>(static_cast<DWORD>(value))
                                                                     : static_cast<LONG_PTR>(value);
  return static_cast<LONG>(SetWindowLongPtrA(handle, index, wide));
}

BOOL GetWindowPlacement(HWND handle, WINDOWPLACEMENT* placement) {
  std::lock_guard lock(windows_mutex());
  WindowObject* window = lookup_for(handle, placement);
  if (window == nullptr) return FALSE;
  *placement = WINDOWPLACEMENT{};
  placement->length = sizeof(WINDOWPLACEMENT);
  placement->showCmd = window->state == ShowState::Maximized   ? SW_SHOWMAXIMIZED
                       : window->state == ShowState::Minimized ? SW_SHOWMINIMIZED
                                                               : SW_SHOWNORMAL;
  placement->ptMinPosition = POINT{-1, -1};
  placement->ptMaxPosition = POINT{-1, -1};
  // The normal position is the live rect while Normal, otherwise the rect saved for restoring.
  placement->rcNormalPosition = window->state == ShowState::Normal ? window->rect : window->normal_rect;
  return TRUE;
}

BOOL SetWindowPlacement(HWND handle, const WINDOWPLACEMENT* placement) {
  // The length field must match exactly, or nothing changes.
  if (placement == nullptr || placement->length != sizeof(WINDOWPLACEMENT)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Notices notices;
  {
    std::lock_guard lock(windows_mutex());
    WindowObject* window = lookup(handle);
    if (window == nullptr) return FALSE;
    const SIZE before = reported_client(*window);
    // The new normal rect applies at once only to a Normal window; a maximised or minimised one
    // moves there on restore.
    window->normal_rect = placement->rcNormalPosition;
    if (window->state == ShowState::Normal) {
      window->rect = window->normal_rect;
      display().sync(*window, SyncGeometry);
    }
    if (!show_locked(*window, static_cast<int>(placement->showCmd), notices)) return FALSE;
    const SIZE after = reported_client(*window);
    // show_locked compares sizes after the rect was already replaced, so a visible 640×480 window
    // given an 800×600 normal rect with SW_SHOWNORMAL gets its WM_SIZE 800,600 only from this
    // check against the earlier size.
    if (!notices.size_changed && window->visible && (after.cx != before.cx || after.cy != before.cy)) {
      note_size(*window, notices);
    }
  }
  send_notices(handle, notices);
  return TRUE;
}

// Both forms call the procedure directly on the calling thread, with no text conversion.
LRESULT SendMessageA(HWND handle, UINT message, WPARAM wparam, LPARAM lparam) {
  return call_window_proc(handle, message, wparam, lparam);
}

LRESULT SendMessageW(HWND handle, UINT message, WPARAM wparam, LPARAM lparam) {
  return call_window_proc(handle, message, wparam, lparam);
}

BOOL PostMessageA(HWND handle, UINT message, WPARAM wparam, LPARAM lparam) {
  // A null handle posts a thread message to the caller's own queue.
  if (handle == nullptr) {
    current_queue()->post(make_message(nullptr, message, wparam, lparam));
    return TRUE;
  }
  std::lock_guard lock(windows_mutex());
  WindowObject* window = lookup(handle);
  if (window == nullptr) return FALSE;
  post_to_owner(*window, message, wparam, lparam);
  return TRUE;
}

LRESULT DefWindowProcA(HWND handle, UINT message, WPARAM wparam, LPARAM lparam) {
  constexpr LPARAM alt_down = LPARAM{1} << 29;
  switch (message) {
    case WM_NCCREATE:
      return TRUE;
    case WM_CLOSE:
      DestroyWindow(handle);
      return 0;
    case WM_SYSKEYDOWN:
      // Alt+F4 becomes SC_CLOSE, then WM_CLOSE, then DestroyWindow, each step sent through the
      // window's own procedure.
      if (wparam == VK_F4 && (lparam & alt_down)) SendMessageA(handle, WM_SYSCOMMAND, SC_CLOSE, 0);
      return 0;
    case WM_SYSCOMMAND:
      // The low four bits of the command are ignored when matching SC_CLOSE.
      if ((wparam & 0xFFF0) == SC_CLOSE) SendMessageA(handle, WM_CLOSE, 0, 0);
      return 0;
    case WM_SETICON:
    case WM_GETICON: {
      std::lock_guard lock(windows_mutex());
      WindowObject* window = find_window(handle);
      if (window == nullptr) return 0;
      // ICON_SMALL selects the small slot; any other wparam selects the big one. WM_GETICON
      // returns the slot unchanged.
      HICON& slot = wparam == ICON_SMALL ? window->icon_small : window->icon_big;
      HICON previous = slot;
      if (message == WM_SETICON) {
        slot = reinterpret_cast<HICON>(lparam);
        display().sync(*window, SyncIcon);
      }
      return reinterpret_cast<LRESULT>(previous);
    }
    case WM_SETTEXT: {
      std::lock_guard lock(windows_mutex());
      WindowObject* window = find_window(handle);
      if (window == nullptr) return FALSE;
      const char* text = reinterpret_cast<const char*>(lparam);
      // SetWindowTextA changes the title only when the procedure passes WM_SETTEXT on to this
      // function; a null text becomes an empty title.
      window->title = text ? text : "";
      display().sync(*window, SyncTitle);
      return TRUE;
    }
    default:
      return 0;
  }
}

namespace platform::testing {

bool inject_message(HWND handle, UINT message, WPARAM wparam, LPARAM lparam) {
  std::lock_guard lock(windows_mutex());
  WindowObject* window = find_window(handle);
  if (window == nullptr) return false;
  // Posts as the display would, with no check of the calling thread.
  post_to_owner(*window, message, wparam, lparam);
  return true;
}

bool resize_window_as_user(HWND handle, int width, int height) {
  // Only the headless back end resizes this way.
  if (display().kind() != DisplayBackendKind::Headless) return false;
  std::lock_guard lock(windows_mutex());
  WindowObject* window = find_window(handle);
  if (window == nullptr) return false;
  // The top-left corner stays and the state becomes Normal: a window at 40,40 resized to 1024×768
  // gets the rect 40,40,1064,808.
  const RECT rect{window->rect.left, window->rect.top, window->rect.left + width, window->rect.top + height};
  apply_display_geometry(*window, rect, ShowState::Normal);
  return true;
}

HICON window_icon(HWND handle, int which) {
  std::lock_guard lock(windows_mutex());
  WindowObject* window = find_window(handle);
  if (window == nullptr) return nullptr;
  return which == ICON_SMALL ? window->icon_small : window->icon_big;
}

unsigned long native_window_id(HWND handle) {
  std::lock_guard lock(windows_mutex());
  WindowObject* window = find_window(handle);
  return window ? window->native_id : 0;
}

}  // namespace platform::testing
