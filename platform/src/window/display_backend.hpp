#pragma once
// The display behind the windows: X11, or in-memory windows without a server.
// Both give the window functions the same semantics; the back end only
// realises the window object's state and turns native events into messages.

#include <memory>

#include "platform/testing_window.hpp"
#include "platform/win32_window.hpp"

namespace platform::window {

struct WindowObject;

// What a sync call brings up to date.
enum SyncPart : unsigned {
  SyncVisibility = 1u << 0,
  SyncGeometry = 1u << 1,
  SyncFrame = 1u << 2,  // decorations and window-manager states from style and show state
  SyncTitle = 1u << 3,
  SyncIcon = 1u << 4,
};

class DisplayBackend {
 public:
  virtual ~DisplayBackend() = default;
  virtual testing::DisplayBackendKind kind() const = 0;
  // The calls below run under windows_mutex().
  // Makes the native window of an object whose fields are set; false when the
  // display refuses it.
  virtual bool create(WindowObject& window) = 0;
  virtual void destroy(WindowObject& window) = 0;
  virtual void sync(WindowObject& window, unsigned parts) = 0;
  virtual RECT screen_rect() = 0;
  // The X11 Display* behind the windows; null headless.
  virtual void* native_display() = 0;
  // Runs without windows_mutex(): moves pending native events into the
  // owners' queues.
  virtual void poll() = 0;
  // Keyboard injection for SendInput; runs without windows_mutex().
  virtual bool inject_key(WORD virtual_key, bool key_up) = 0;
};

// The current display; on first use X11 when $DISPLAY names a reachable
// server, otherwise headless.
DisplayBackend& display();

std::unique_ptr<DisplayBackend> make_headless_display();
// Null when no server is reachable.
std::unique_ptr<DisplayBackend> make_x11_display();

}  // namespace platform::window
