// Stand-in for the window system's side of the swap-chain seam: windows are
// registered by tests (platform::testing::make_swap_chain_window). When the
// window system is merged, native_window and client_size come from it and
// this file goes away.

#include <X11/Xlib.h>

#include <map>
#include <mutex>

#include "d3d/window_surface.hpp"
#include "platform/testing_d3d.hpp"

namespace platform::d3d {
namespace {

struct Registered {
  NativeWindow native;
  UINT width = 0;
  UINT height = 0;
};

struct Windows {
  std::mutex mutex;
  std::map<HWND, Registered> windows;
  std::uintptr_t next = 0x5000;
};

Windows& windows() {
  static Windows instance;
  return instance;
}

}  // namespace

bool native_window(HWND window, NativeWindow& native) {
  Windows& w = windows();
  std::lock_guard lock(w.mutex);
  auto found = w.windows.find(window);
  if (found == w.windows.end()) return false;
  native = found->second.native;
  return true;
}

bool client_size(HWND window, UINT& width, UINT& height) {
  Windows& w = windows();
  std::unique_lock lock(w.mutex);
  auto found = w.windows.find(window);
  if (found == w.windows.end()) return false;
  const Registered r = found->second;
  lock.unlock();
  if (r.native.x_display) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(static_cast<Display*>(r.native.x_display), r.native.x_window, &attributes))
      return false;
    width = static_cast<UINT>(attributes.width);
    height = static_cast<UINT>(attributes.height);
    return true;
  }
  width = r.width;
  height = r.height;
  return true;
}

}  // namespace platform::d3d

namespace platform::testing {

HWND make_swap_chain_window(void* x_display, unsigned long x_window, UINT width, UINT height) {
  auto& w = d3d::windows();
  std::lock_guard lock(w.mutex);
  w.next += 0x10;
  auto* handle = reinterpret_cast<HWND>(w.next);
  w.windows[handle] = {{x_display, x_window}, width, height};
  return handle;
}

void set_swap_chain_window_size(HWND window, UINT width, UINT height) {
  auto& w = d3d::windows();
  std::lock_guard lock(w.mutex);
  auto found = w.windows.find(window);
  if (found == w.windows.end()) return;
  found->second.width = width;
  found->second.height = height;
}

void destroy_swap_chain_window(HWND window) {
  {
    auto& w = d3d::windows();
    std::lock_guard lock(w.mutex);
    w.windows.erase(window);
  }
  d3d::forget_presented_image(window);
}

}  // namespace platform::testing
