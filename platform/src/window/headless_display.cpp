// Windows without a display server: the window objects are the whole truth,
// and input arrives only through SendInput and the test hooks.

#include <array>

#include "platform/win32_input.hpp"
#include "window/display_backend.hpp"
#include "window/keyboard.hpp"
#include "window/window.hpp"

namespace platform::window {

namespace {

bool extended_key(WORD virtual_key) {
  switch (virtual_key) {
    case VK_PRIOR:
    case VK_NEXT:
    case VK_END:
    case VK_HOME:
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN:
    case VK_INSERT:
    case VK_DELETE:
    case VK_DIVIDE:
    case VK_RCONTROL:
    case VK_RMENU:
      return true;
    default:
      return false;
  }
}

class HeadlessDisplay final : public DisplayBackend {
 public:
  testing::DisplayBackendKind kind() const override { return testing::DisplayBackendKind::Headless; }
  bool create(WindowObject&) override { return true; }
  void destroy(WindowObject&) override {}
  void sync(WindowObject&, unsigned) override {}
  RECT screen_rect() override { return RECT{0, 0, 1920, 1080}; }
  void* native_display() override { return nullptr; }
  void poll() override {}

  bool inject_key(WORD virtual_key, bool key_up) override {
    const HWND focus = focus_window();
    std::lock_guard lock(windows_mutex());
    bool& down = keys_down_[virtual_key & 0xFF];
    KeyStroke stroke;
    stroke.virtual_key = virtual_key;
    stroke.extended = extended_key(virtual_key);
    stroke.was_down = down;
    stroke.key_up = key_up;
    down = !key_up;
    stroke.alt_down = keys_down_[VK_MENU] || keys_down_[VK_LMENU] || keys_down_[VK_RMENU];
    const bool control_down = keys_down_[VK_CONTROL] || keys_down_[VK_LCONTROL] || keys_down_[VK_RCONTROL];
    // Like the system, key messages name the generic modifier keys.
    if (virtual_key == VK_LSHIFT || virtual_key == VK_RSHIFT) stroke.virtual_key = VK_SHIFT;
    if (virtual_key == VK_LCONTROL || virtual_key == VK_RCONTROL) stroke.virtual_key = VK_CONTROL;
    if (virtual_key == VK_LMENU || virtual_key == VK_RMENU) stroke.virtual_key = VK_MENU;
    WindowObject* window = find_window(focus);
    if (window == nullptr) return true;  // no focus: the key goes nowhere, as on a desktop
    post_to_owner(*window, key_message(stroke, control_down), stroke.virtual_key, key_lparam(stroke));
    return true;
  }

 private:
  std::array<bool, 256> keys_down_{};  // guarded by windows_mutex()
};

}  // namespace

std::unique_ptr<DisplayBackend> make_headless_display() { return std::make_unique<HeadlessDisplay>(); }

}  // namespace platform::window
