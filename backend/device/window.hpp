#pragma once
// The back end's own desktop windows: one Win32 top-level window per object,
// with its class, a window procedure that turns messages into callbacks, a
// full-screen switch and an icon.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "backend/device/input.hpp"
#include "foundation/image.hpp"
#include "platform/win32.hpp"

namespace corvan::backend {

// Bookkeeping of the full-screen switch of one window.
struct FullScreenState {
  HWND handle = nullptr;
  std::int32_t windowed = 1;  // 1 while framed, 0 in either full-screen mode
  WINDOWPLACEMENT placement{};
  std::uint32_t saved_style = 0;  // 0: not saved yet
  std::uint32_t saved_ex_style = 0;
};

class Window {
 public:
  // Creates and shows the window. A window the system refuses leaves a null
  // handle and `closed` true, silently; no module instance throws
  // std::runtime_error "Cannot Get H_Instance".
  Window(std::string_view class_name, std::string_view title, const utils::ImgSize& size);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  void set_resize_callback(const std::function<void(const utils::ImgSize&)>& callback);
  void set_close_callback(const std::function<void()>& callback);
  // Reports a close request while the window lives; the window stays.
  void request_close();
  // Maximised full screen.
  void set_full_screen(bool full);
  // Full screen at the window's own position and size.
  void set_borderless(bool full);
  bool is_full_screen() const;
  utils::ImgSize client_size() const;
  // Throws std::runtime_error when the icon cannot be made.
  void set_icon(const utils::Image<>& image);

  HWND handle = nullptr;
  std::string class_name;
  std::string title;
  WNDCLASSA window_class{};
  bool closed = true;
  std::function<void(const utils::ImgSize&)> on_resize;
  std::function<void()> on_close;
  std::function<void(input::Mouse_Code, input::Key_action)> on_mouse_button;
  std::function<void(double, double)> on_cursor;
  std::function<void(input::Key_code, input::Key_action)> on_key;
  std::function<void(std::uint32_t)> on_char;
  std::function<void(double, double)> on_scroll;
  std::unique_ptr<FullScreenState> full_screen;

 private:
  void switch_full_screen(bool full, int show_command);
};

// The window procedure of every Window class.
LRESULT window_proc(HWND handle, UINT message, WPARAM wparam, LPARAM lparam);
// The key code of a virtual key; empty for keys outside the table.
std::optional<input::Key_code> translate_virtual_key(WPARAM virtual_key);
// An icon from an 8-bit RGBA image in one plane without row gaps; throws
// std::runtime_error on failure and std::invalid_argument for other images.
HICON make_icon(const utils::Image<>& image);
// Handles at most one pending message of the calling thread; never blocks.
void pump_messages();

}  // namespace corvan::backend
