/*
 * Wraps one Win32 top-level window. The constructor registers the class, creates a window whose
 * client area has the requested size, and stores the object's pointer in the window's user data.
 * window_proc finds the object there and turns messages into its callbacks. Close requests only
 * reach on_close; the window itself goes away in the destructor. switch_full_screen swaps styles
 * and placement through FullScreenState, which exists only once creation succeeded. make_icon
 * turns an RGBA image into an HICON, and pump_messages dispatches one pending message per call.
 */
#include "backend/device/window.hpp"

#include <spdlog/logger.h>

#include <stdexcept>
#include <vector>

#include "foundation/image_files.hpp"
#include "foundation/loggers.hpp"

namespace corvan::backend {

namespace {

using input::Key_action;
using input::Key_code;
using input::Mouse_Code;

// The Window stored in GWLP_USERDATA by the constructor; null for messages that arrive before
// SetWindowLongPtrA runs.
Window* window_of(HWND handle) { return reinterpret_cast<Window*>(GetWindowLongPtrA(handle, GWLP_USERDATA)); }

// Client coordinates are signed 16-bit values packed into lparam; the SHORT cast keeps positions
// left of or above the client area negative, e.g. word 0xFFFF gives -1.0 rather than 65535.0.
double signed_coordinate(WORD word) { return static_cast<double>(static_cast<SHORT>(word)); }

// Key messages name both Ctrl keys VK_CONTROL; the right one comes as an
// extended key. Left Control is told apart because holding it hands the
// keyboard to the screen display whichever window has the focus; the UI's
// Ctrl state follows either key.
std::optional<Key_code> key_of_message(WPARAM wparam, LPARAM lparam) {
  // Bit 24 of a key message's lparam is the extended-key flag.
  constexpr DWORD extended_key = 1u << 24;
  if (wparam == VK_CONTROL && (static_cast<DWORD>(lparam) & extended_key) == 0) return Key_code::LeftControl;
  return translate_virtual_key(wparam);
}

// Logs, then throws; because it is noreturn, callers need no return statement after it.
[[noreturn]] void icon_failure(const char* logged, const char* thrown) {
  device_logger()->error(logged);
  throw std::runtime_error(thrown);
}

}  // namespace

Window::Window(std::string_view class_name_, std::string_view title_, const utils::ImgSize& size)
    : class_name(class_name_), title(title_) {
  // The executable's module; the class is registered under it here and unregistered under it in
  // the destructor.
  HINSTANCE instance = GetModuleHandleA(nullptr);
  if (instance == nullptr) throw std::runtime_error("Cannot Get H_Instance");

  window_class.lpfnWndProc = window_proc;
  window_class.hInstance = instance;
  window_class.lpszClassName = class_name.c_str();
  RegisterClassA(&window_class);  // a class of this name that exists already is used as it is

  // AdjustWindowRect grows the rectangle by the caption and frame of WS_OVERLAPPEDWINDOW, so the
  // client area, not the outer size, matches `size`; the grown extents become the window's width
  // and height.
  RECT outer{0, 0, static_cast<LONG>(size.width), static_cast<LONG>(size.height)};
  AdjustWindowRect(&outer, WS_OVERLAPPEDWINDOW, FALSE);
  handle = CreateWindowExA(0, class_name.c_str(), title.c_str(), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                           outer.right - outer.left, outer.bottom - outer.top, nullptr, nullptr, instance, nullptr);
  // A refused window keeps closed true and gets no full_screen, so the destructor,
  // switch_full_screen and is_full_screen do nothing for it.
  if (handle == nullptr) return;

  // Stored before ShowWindow, so messages sent while showing, such as WM_SIZE, already reach this
  // object's callbacks.
  SetWindowLongPtrA(handle, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  ShowWindow(handle, SW_SHOWNORMAL);
  closed = false;
  device_logger()->info("Window Created {}", title);
  full_screen = std::make_unique<FullScreenState>();
  full_screen->handle = handle;
}

Window::~Window() {
  if (handle == nullptr) return;
  // on_close runs here unless closed is already true. DestroyWindow then sends WM_DESTROY, which
  // window_proc answers with a quit message.
  if (!closed && on_close) on_close();
  DestroyWindow(handle);
  UnregisterClassA(class_name.c_str(), GetModuleHandleA(nullptr));
  closed = true;
  device_logger()->info("Win Screen Destroyed");
}

void Window::set_resize_callback(const std::function<void(const utils::ImgSize&)>& callback) { on_resize = callback; }

void Window::set_close_callback(const std::function<void()>& callback) { on_close = callback; }

void Window::request_close() {
  if (!closed && on_close) on_close();
}

void Window::set_full_screen(bool full) { switch_full_screen(full, SW_MAXIMIZE); }

void Window::set_borderless(bool full) { switch_full_screen(full, SW_SHOWNORMAL); }

void Window::switch_full_screen(bool full, int show_command) {
  // Acts only when the request changes the state: full screen while framed,
  // framed while in either full-screen mode.
  if (!full_screen || static_cast<std::int32_t>(full) != full_screen->windowed) return;
  FullScreenState& state = *full_screen;
  if (state.windowed == 1) {
    state.windowed = 0;
    // The framed position and size are saved before the styles change, for SetWindowPlacement on
    // the way back.
    GetWindowPlacement(state.handle, &state.placement);
    // The styles of the first entry serve for the rest of the window's life.
    if (state.saved_style == 0) state.saved_style = static_cast<std::uint32_t>(GetWindowLongA(state.handle, GWL_STYLE));
    if (state.saved_ex_style == 0) {
      state.saved_ex_style = static_cast<std::uint32_t>(GetWindowLongA(state.handle, GWL_EXSTYLE));
    }
    // Built from the saved style, not the current one: the caption, sizing frame and maximised bit
    // are removed and WS_POPUP is added.
    SetWindowLongA(state.handle, GWL_STYLE,
                   static_cast<LONG>((state.saved_style & ~(WS_MAXIMIZE | WS_CAPTION | WS_THICKFRAME)) | WS_POPUP));
    SetWindowLongA(state.handle, GWL_EXSTYLE,
                   static_cast<LONG>((state.saved_ex_style & ~WS_EX_WINDOWEDGE) | WS_EX_TOPMOST));
    // set_full_screen passes SW_MAXIMIZE, so the popup fills the screen; set_borderless passes
    // SW_SHOWNORMAL, so it keeps its framed rectangle without the frame.
    ShowWindow(state.handle, show_command);
  } else {
    state.windowed = 1;
    // The styles go back first and the placement last, so the window returns to its saved
    // rectangle with its frame.
    SetWindowLongA(state.handle, GWL_STYLE, static_cast<LONG>(state.saved_style));
    SetWindowLongA(state.handle, GWL_EXSTYLE, static_cast<LONG>(state.saved_ex_style));
    ShowWindow(state.handle, SW_SHOWNORMAL);
    SetWindowPlacement(state.handle, &state.placement);
  }
}

// A refused window, which has no full_screen, counts as not full screen.
bool Window::is_full_screen() const { return full_screen && full_screen->windowed == 0; }

utils::ImgSize Window::client_size() const {
  RECT client{};
  // Client rectangles start at (0, 0), so the size is simply right and bottom, e.g. 800 by 600 for
  // a window made at that size.
  GetClientRect(handle, &client);
  return utils::ImgSize{static_cast<std::uint64_t>(client.right - client.left),
                        static_cast<std::uint64_t>(client.bottom - client.top)};
}

void Window::set_icon(const utils::Image<>& image) {
  HICON icon = make_icon(image);
  SendMessageW(handle, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
  SendMessageW(handle, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
}

LRESULT window_proc(HWND handle, UINT message, WPARAM wparam, LPARAM lparam) {
  Window* window = window_of(handle);
  // Messages sent while the window is being created come before the pointer.
  if (window == nullptr) return DefWindowProcA(handle, message, wparam, lparam);

  switch (message) {
    case WM_DESTROY:
      // Returns without calling DefWindowProcA after posting WM_QUIT with exit code 0 to the
      // calling thread's queue.
      PostQuitMessage(0);
      return 0;
    case WM_SIZE:
      // lparam carries the new client width in its low word and the height in its high word.
      if (window->on_resize) window->on_resize(utils::ImgSize{LOWORD(lparam), HIWORD(lparam)});
      break;
    case WM_CLOSE:
      // The owner decides whether the window goes; it is never destroyed here.
      if (!window->closed && window->on_close) window->on_close();
      // Returning here skips DefWindowProcA, whose default handling of WM_CLOSE is what would call
      // DestroyWindow.
      return 0;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      if (auto code = key_of_message(wparam, lparam); code && window->on_key) {
        // Bit 30 holds the key's previous state; it is set when the key was already down, so
        // auto-repeat messages become Repeat.
        const bool repeated = (static_cast<DWORD>(lparam) & (1u << 30)) != 0;
        window->on_key(*code, repeated ? Key_action::Repeat : Key_action::Press);
      }
      break;
    case WM_KEYUP:
    case WM_SYSKEYUP:
      if (auto code = key_of_message(wparam, lparam); code && window->on_key) {
        window->on_key(*code, Key_action::Release);
      }
      break;
    case WM_CHAR:
      // WM_CHAR comes from TranslateMessage in pump_messages; the character code in wparam is
      // passed on unchanged.
      if (window->on_char) window->on_char(static_cast<std::uint32_t>(wparam));
      break;
    case WM_MOUSEMOVE:
      if (window->on_cursor) window->on_cursor(signed_coordinate(LOWORD(lparam)), signed_coordinate(HIWORD(lparam)));
      break;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
      if (window->on_mouse_button) {
        const bool left = message == WM_LBUTTONDOWN || message == WM_LBUTTONUP;
        const bool down = message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN;
        window->on_mouse_button(left ? Mouse_Code::Left : Mouse_Code::Right,
                                down ? Key_action::Press : Key_action::Release);
      }
      break;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
      device_logger()->info("Middle Mouse Button Not Implemented");
      break;
    case WM_MOUSEWHEEL:
      if (window->on_scroll) {
        // One notch is 120 units, so a delta of -240 gives -2.0. Scrolling is reported as
        // vertical, with 0 for the horizontal part.
        const float notches = static_cast<float>(GET_WHEEL_DELTA_WPARAM(wparam)) / 120.0f;
        window->on_scroll(0.0, static_cast<double>(notches));
      }
      break;
    default:
      break;
  }
  // Every message except WM_DESTROY and WM_CLOSE also gets the default handling.
  return DefWindowProcA(handle, message, wparam, lparam);
}

std::optional<input::Key_code> translate_virtual_key(WPARAM virtual_key) {
  const auto code = [](std::uint32_t value) { return std::optional<Key_code>(static_cast<Key_code>(value)); };
  // Letters map from zero: 'A' (65) gives 0 and 'Z' gives 25. Digits follow: '0' (48) gives 26 and
  // '9' gives 35. F1 gives 57 and F12 gives 68.
  if (virtual_key >= 'A' && virtual_key <= 'Z') return code(static_cast<std::uint32_t>(virtual_key - 65));
  if (virtual_key >= '0' && virtual_key <= '9') return code(static_cast<std::uint32_t>(virtual_key - 22));
  if (virtual_key >= VK_F1 && virtual_key <= VK_F12) return code(static_cast<std::uint32_t>(virtual_key - VK_F1 + 57));
  switch (virtual_key) {
    case VK_BACK:
      return Key_code::Backspace;
    case VK_TAB:
      return Key_code::Tab;
    case VK_RETURN:
      return Key_code::Enter;
    // Plain VK_SHIFT, VK_CONTROL and VK_MENU come out as the right-hand key; key_of_message has
    // already turned a non-extended VK_CONTROL into the left key.
    case VK_SHIFT:
      return Key_code::RightShift;
    case VK_CONTROL:
      return Key_code::RightControl;
    case VK_MENU:
      return Key_code::RightAlt;
    case VK_ESCAPE:
      return Key_code::Escape;
    case VK_SPACE:
      return Key_code::Space;
    case VK_PRIOR:
      return Key_code::PageUp;
    case VK_NEXT:
      return Key_code::PageDown;
    case VK_END:
      return Key_code::End;
    case VK_HOME:
      return Key_code::Home;
    case VK_LEFT:
      return Key_code::Left;
    case VK_UP:
      return Key_code::Up;
    case VK_RIGHT:
      return Key_code::Right;
    case VK_DOWN:
      return Key_code::Down;
    case VK_INSERT:
      return Key_code::Insert;
    case VK_DELETE:
      return Key_code::Delete;
    case VK_LSHIFT:
      return Key_code::LeftShift;
    case VK_RSHIFT:
      return Key_code::RightShift;
    case VK_LCONTROL:
      return Key_code::LeftControl;
    case VK_RCONTROL:
      return Key_code::RightControl;
    case VK_LMENU:
      return Key_code::LeftAlt;
    case VK_RMENU:
      return Key_code::RightAlt;
    default:
      return std::nullopt;
  }
}

HICON make_icon(const utils::Image<>& image) {
  const utils::ImageMetaData& meta = image.meta;
  // Four bytes per pixel; e.g. a 32 by 32 icon needs row_step 128 and at least 4096 bytes of data.
  const std::uint64_t row_bytes = meta.size.width * 4;
  if (!(meta.format == utils::pix::RGBA8) || meta.size.width == 0 || meta.size.height == 0 ||
      meta.row_step != row_bytes || image.data.size() < row_bytes * meta.size.height) {
    throw std::invalid_argument("Icon image must be 8-bit RGBA in one plane without row gaps");
  }
  const auto width = static_cast<LONG>(meta.size.width);
  const auto height = static_cast<LONG>(meta.size.height);
  // The colour bitmap is bottom-up: its first row is the image's last. The
  // flipped copy is made before any GDI object exists, so a failed allocation
  // leaks none.
  utils::Image<> flipped(std::vector<std::uint8_t>(row_bytes * meta.size.height), meta);
  utils::copy_flipped(image, flipped);

  BITMAPV5HEADER header{};
  header.bV5Size = sizeof(BITMAPV5HEADER);
  header.bV5Width = width;
  header.bV5Height = height;  // positive: bottom-up
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_BITFIELDS;
  // These masks put blue in the lowest byte and alpha in the highest, the byte order the copy loop
  // below writes.
  header.bV5RedMask = 0x00FF0000u;
  header.bV5GreenMask = 0x0000FF00u;
  header.bV5BlueMask = 0x000000FFu;
  header.bV5AlphaMask = 0xFF000000u;

  // The screen DC is only lent to CreateDIBSection and is released at once; `bits` points at the
  // section's own pixel memory.
  HDC screen = GetDC(nullptr);
  void* bits = nullptr;
  HBITMAP color =
      CreateDIBSection(screen, reinterpret_cast<const BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0);
  ReleaseDC(nullptr, screen);
  if (color == nullptr) icon_failure("Failed to Create Color", "Failed to Create Color");

  HBITMAP mask = CreateBitmap(width, height, 1, 1, nullptr);
  if (mask == nullptr) {
    DeleteObject(color);
    icon_failure("Failed to Create Mask", "Failed to Create Mask");
  }

  // Each RGBA pixel is stored as B, G, R, A.
  auto* target = static_cast<std::uint8_t*>(bits);
  // The loop walks the flipped copy, which is exactly row_bytes * height long, matching the
  // section's width * height * 4 bytes.
  for (std::size_t i = 0; i < flipped.data.size(); i += 4) {
    target[i + 0] = flipped.data[i + 2];
    target[i + 1] = flipped.data[i + 1];
    target[i + 2] = flipped.data[i + 0];
    target[i + 3] = flipped.data[i + 3];
  }

  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmMask = mask;
  info.hbmColor = color;
  HICON icon = CreateIconIndirect(&info);
  // The icon keeps its own copies of both bitmaps, so they are deleted whether or not it was made.
  DeleteObject(mask);
  DeleteObject(color);
  if (icon == nullptr) icon_failure("Failed to Create Icon due to Error ", "Faile to Create Icon due to Error");
  return icon;
}

void pump_messages() {
  MSG message;
  // PM_REMOVE takes the message off the queue. TranslateMessage posts WM_CHAR for key messages
  // that carry a character, so on_char fires on a later call.
  if (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

}  // namespace corvan::backend
