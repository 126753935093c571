#include "d3d/window_surface.hpp"

#include <map>
#include <mutex>

#include "platform/testing_d3d.hpp"

namespace platform::d3d {
namespace {

struct Presented {
  UINT width = 0;
  UINT height = 0;
  std::vector<std::uint8_t> rgba;
};

struct Store {
  std::mutex mutex;
  std::map<HWND, Presented> images;
};

Store& store() {
  static Store instance;
  return instance;
}

}  // namespace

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

}  // namespace platform::testing
