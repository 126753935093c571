/*
 * Holds process-wide registries, each behind its own mutex, for swap chains. One holds the windows
 * tests register without the window system. Another holds the picture each window shows, shared by
 * every chain that presents into it. A third holds the last image presented into each headless
 * window. There is also a count of window exposures. Window lookups try the test registry first
 * and fall back to the window system.
 */
#include "d3d/window_surface.hpp"

#include <X11/Xlib.h>

#include <atomic>
#include <map>
#include <mutex>
#include <utility>

#include "platform/testing_d3d.hpp"
#include "window/native_window.hpp"

namespace platform::d3d {
namespace {

// Bumped once per exposure; chains compare it with the count seen when they last asked a window's
// size.
std::atomic<std::uint64_t> exposures{0};

struct Presented {
  UINT width = 0;
  UINT height = 0;
  std::vector<std::uint8_t> rgba;
};

// Latest image per headless window, written by presents and read by tests.
struct Store {
  std::mutex mutex;
  std::map<HWND, Presented> images;
};

Store& store() {
  static Store instance;
  return instance;
}

// Windows that tests register for swap chains without the window system.
struct Registered {
  NativeWindow native;
  UINT width = 0;
  UINT height = 0;
};

struct TestWindows {
  std::mutex mutex;
  std::map<HWND, Registered> windows;
  // Each registration adds 0x10 before using the value, so the first handle is 0x5010.
  std::uintptr_t next = 0x5000;
};

TestWindows& test_windows() {
  static TestWindows instance;
  return instance;
}

bool registered_window(HWND window, Registered& registered) {
  TestWindows& w = test_windows();
  std::lock_guard lock(w.mutex);
  auto found = w.windows.find(window);
  if (found == w.windows.end()) return false;
  registered = found->second;
  return true;
}

// What each window shows, by the window: an X11 window by its id (whichever
// connection names it), a headless one by its handle.
struct ShownPictures {
  std::mutex mutex;
  // The bool marks an X11 id as opposed to a headless handle, so the two kinds of key cannot
  // collide. The weak_ptr lets the picture die with the last chain holding it.
  std::map<std::pair<bool, std::uintptr_t>, std::weak_ptr<ShownPicture>> windows;
};

ShownPictures& shown_pictures() {
  static ShownPictures instance;
  return instance;
}

}  // namespace

std::shared_ptr<ShownPicture> shown_picture(const NativeWindow& native, HWND window) {
  const auto key = native.x_display ? std::make_pair(true, std::uintptr_t{native.x_window})
                                    : std::make_pair(false, reinterpret_cast<std::uintptr_t>(window));
  ShownPictures& s = shown_pictures();
  std::lock_guard lock(s.mutex);
  // Dead entries are pruned on each call so the map does not grow with closed windows; a window
  // whose chains all went gets a fresh picture.
  std::erase_if(s.windows, [](const auto& entry) { return entry.second.expired(); });
  std::weak_ptr<ShownPicture>& entry = s.windows[key];
  std::shared_ptr<ShownPicture> picture = entry.lock();
  if (!picture) {
    picture = std::make_shared<ShownPicture>();
    entry = picture;
  }
  return picture;
}

// Registered test windows take precedence over the window system.
bool native_window(HWND window, NativeWindow& native) {
  Registered registered;
  if (registered_window(window, registered)) {
    native = registered.native;
    return true;
  }
  window::NativeWindow from_system;
  if (!window::native_window(window, &from_system)) return false;
  native = {from_system.x11_display, from_system.x11_window};
  return true;
}

// A registered headless window reports its stored size, a registered X11 window asks the server,
// and any other window asks the window system.
bool client_size(HWND window, UINT& width, UINT& height) {
  Registered registered;
  if (registered_window(window, registered)) {
    if (!registered.native.x_display) {
      width = registered.width;
      height = registered.height;
      return true;
    }
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(static_cast<Display*>(registered.native.x_display), registered.native.x_window,
                              &attributes))
      return false;
    width = static_cast<UINT>(attributes.width);
    height = static_cast<UINT>(attributes.height);
    return true;
  }
  window::NativeWindow from_system;
  if (!window::native_window(window, &from_system)) return false;
  // Negative client sizes from the window system become 0.
  width = static_cast<UINT>(from_system.client_width > 0 ? from_system.client_width : 0);
  height = static_cast<UINT>(from_system.client_height > 0 ? from_system.client_height : 0);
  return true;
}

std::uint64_t window_exposures() { return exposures.load(std::memory_order_acquire); }
void note_window_exposed() { exposures.fetch_add(1, std::memory_order_acq_rel); }

// Swapping avoids copying the frame; the caller's vector comes back holding the previous image, or
// empty for a window's first frame.
void store_presented_image(HWND window, UINT width, UINT height, std::vector<std::uint8_t>& rgba) {
  Store& s = store();
  std::lock_guard lock(s.mutex);
  Presented& p = s.images[window];
  p.width = width;
  p.height = height;
  p.rgba.swap(rgba);  // the caller gets the previous buffer back for its next frame
}

bool presented_image(HWND window, UINT& width, UINT& height, std::vector<std::uint8_t>& rgba) {
  Store& s = store();
  std::lock_guard lock(s.mutex);
  auto found = s.images.find(window);
  if (found == s.images.end()) return false;
  width = found->second.width;
  height = found->second.height;
  // Copied so that the stored image stays valid for the next present's swap.
  rgba = found->second.rgba;
  return true;
}

void forget_presented_image(HWND window) {
  Store& s = store();
  std::lock_guard lock(s.mutex);
  s.images.erase(window);
}

}  // namespace platform::d3d

namespace platform::testing {

bool last_presented_image(HWND window, PresentedImage& image) {
  return d3d::presented_image(window, image.width, image.height, image.rgba);
}

HWND make_swap_chain_window(void* x_display, unsigned long x_window, UINT width, UINT height) {
  auto& w = d3d::test_windows();
  std::lock_guard lock(w.mutex);
  w.next += 0x10;
  auto* handle = reinterpret_cast<HWND>(w.next);
  w.windows[handle] = {{x_display, x_window}, width, height};
  return handle;
}

void set_swap_chain_window_size(HWND window, UINT width, UINT height) {
  auto& w = d3d::test_windows();
  std::lock_guard lock(w.mutex);
  auto found = w.windows.find(window);
  if (found == w.windows.end()) return;
  found->second.width = width;
  found->second.height = height;
}

// The window's stored image is dropped along with its registration.
void destroy_swap_chain_window(HWND window) {
  {
    auto& w = d3d::test_windows();
    std::lock_guard lock(w.mutex);
    w.windows.erase(window);
  }
  d3d::forget_presented_image(window);
}

}  // namespace platform::testing
