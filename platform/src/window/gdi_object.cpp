/*
 * Keeps bitmaps, icons and device contexts in one table keyed by handle, guarded by one mutex.
 * CreateDIBSection and CreateBitmap fill a pixel buffer with its layout: stride, row order and
 * channel masks. CreateIconIndirect reads a colour bitmap and a mask bitmap, turns them into a
 * top-down 0xAARRGGBB copy, and stores that copy as an icon; icon_argb later hands that copy out.
 * Every removal checks the object's kind, so DeleteObject cannot free an icon and DestroyIcon
 * cannot free a bitmap.
 */
#include "window/gdi_object.hpp"

#include <bit>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "window/window_faults.hpp"

namespace platform::window {

namespace {

enum class GdiKind { DeviceContext, Bitmap, Icon };

struct GdiObject {
  GdiKind kind = GdiKind::Bitmap;
  int width = 0;
  int height = 0;
  // Bitmaps.
  int bits_per_pixel = 0;
  bool bottom_up = false;
  // Bytes per row, padded as each creator requires; read_pixel steps rows by this value, not by
  // width times bytes per pixel.
  std::size_t stride = 0;
  DWORD masks[4] = {};                  // red, green, blue, alpha
  // Marks a 32-bit layout with no alpha mask, so compose_icon must look for nonzero top bytes to
  // decide whether the bitmap has alpha.
  bool rgb_without_alpha_mask = false;  // 32-bit BI_RGB: the top byte may carry alpha
  std::vector<std::uint8_t> pixels;
  // Icons.
  std::vector<std::uint32_t> argb;
};

struct GdiTable {
  std::mutex mutex;
  std::unordered_map<void*, std::unique_ptr<GdiObject>> objects;
  // Handles start here and grow by 0x10 each time, so each one is new for the life of the process
  // and a freed handle never names a later object.
  std::uintptr_t next_handle = 0x20000;

  void* add(std::unique_ptr<GdiObject> object) {
    std::lock_guard lock(mutex);
    void* handle = reinterpret_cast<void*>(next_handle);
    next_handle += 0x10;
    objects.emplace(handle, std::move(object));
    return handle;
  }
  bool remove(void* handle, GdiKind kind) {
    std::lock_guard lock(mutex);
    auto found = objects.find(handle);
    if (found == objects.end() || found->second->kind != kind) return false;
    objects.erase(found);
    return true;
  }
  // Under `mutex`.
  GdiObject* find(void* handle, GdiKind kind) {
    auto found = objects.find(handle);
    return found == objects.end() || found->second->kind != kind ? nullptr : found->second.get();
  }
};

GdiTable& gdi() {
  static auto* table = new GdiTable;
  return *table;
}

// Scales a masked field to 0..255. For a full byte mask 0x0000FF00 and pixel 0x00123456, the shift
// is 8 and the result is 0x34. For a 5-bit mask 0x1F, the value 16 gives 16*255/31 = 131.
std::uint8_t channel(DWORD pixel, DWORD mask) {
  if (mask == 0) return 0;
  const int shift = std::countr_zero(mask);
  const DWORD value = (pixel & mask) >> shift;
  const DWORD max = mask >> shift;
  return static_cast<std::uint8_t>(max == 0xFF ? value : value * 255 / max);
}

DWORD read_pixel(const GdiObject& bitmap, int x, int y) {
  // Bottom-up bitmaps store the last row first: with height 4, y 0 reads stored row 3.
  const int row = bitmap.bottom_up ? bitmap.height - 1 - y : y;
  const std::uint8_t* p = bitmap.pixels.data() + static_cast<std::size_t>(row) * bitmap.stride;
  if (bitmap.bits_per_pixel == 32) {
    DWORD value;
    std::memcpy(&value, p + static_cast<std::size_t>(x) * 4, 4);
    return value;
  }
  if (bitmap.bits_per_pixel == 24) {
    const std::uint8_t* q = p + static_cast<std::size_t>(x) * 3;
    return DWORD{q[0]} | (DWORD{q[1]} << 8) | (DWORD{q[2]} << 16);
  }
  // With x 10, this reads byte 1 and bit 7-2 = 5 of it.
  return (p[x / 8] >> (7 - x % 8)) & 1u;  // 1 bit per pixel, most significant first
}

// The icon's pixels from its colour bitmap and its mask, as the system
// composes them: a colour bitmap with alpha carries its own transparency,
// otherwise a set mask bit makes the pixel transparent.
std::vector<std::uint32_t> compose_icon(const GdiObject& color, const GdiObject& mask) {
  std::vector<std::uint32_t> argb(static_cast<std::size_t>(color.width) * color.height);
  // A bitfields bitmap with an alpha mask always counts as having alpha, even when every alpha
  // value is zero.
  bool has_alpha = color.masks[3] != 0;
  // For 32-bit BI_RGB, any pixel whose top byte is nonzero turns on alpha for the whole icon. The
  // scan stops at the first such pixel.
  if (color.rgb_without_alpha_mask) {
    for (int y = 0; y < color.height && !has_alpha; ++y)
      for (int x = 0; x < color.width && !has_alpha; ++x) has_alpha = (read_pixel(color, x, y) >> 24) != 0;
  }
  const DWORD alpha_mask = color.masks[3] != 0 ? color.masks[3] : 0xFF000000u;
  for (int y = 0; y < color.height; ++y) {
    for (int x = 0; x < color.width; ++x) {
      const DWORD pixel = read_pixel(color, x, y);
      std::uint8_t alpha = 0xFF;
      if (has_alpha) {
        alpha = channel(pixel, alpha_mask);
      } else if (x < mask.width && y < mask.height && read_pixel(mask, x, y) != 0) {
        alpha = 0;
      }
      argb[static_cast<std::size_t>(y) * color.width + x] =
          (std::uint32_t{alpha} << 24) | (std::uint32_t{channel(pixel, color.masks[0])} << 16) |
          (std::uint32_t{channel(pixel, color.masks[1])} << 8) | std::uint32_t{channel(pixel, color.masks[2])};
    }
  }
  return argb;
}

}  // namespace

bool icon_argb(HICON icon, testing::IconPixels* pixels) {
  GdiTable& table = gdi();
  std::lock_guard lock(table.mutex);
  GdiObject* object = table.find(icon, GdiKind::Icon);
  // The argb vector is copied out under the lock, so the caller keeps its own pixels after
  // DestroyIcon.
  if (object == nullptr || pixels == nullptr) return false;
  pixels->width = object->width;
  pixels->height = object->height;
  pixels->argb = object->argb;
  return true;
}

}  // namespace platform::window

using namespace platform::window;

HDC GetDC(HWND) {
  auto dc = std::make_unique<GdiObject>();
  dc->kind = GdiKind::DeviceContext;
  return static_cast<HDC>(gdi().add(std::move(dc)));
}

// Fails and returns 0 for an unknown handle or for a handle of another kind.
int ReleaseDC(HWND, HDC dc) { return gdi().remove(dc, GdiKind::DeviceContext) ? 1 : 0; }

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD) {
  // Cleared first, so every failure path leaves the caller's pointer null.
  if (bits) *bits = nullptr;
  if (take_fault(platform::testing::WindowCall::CreateDIBSection)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (info == nullptr || usage != DIB_RGB_COLORS || section != nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const BITMAPINFOHEADER& header = info->bmiHeader;
  // These are the sizes of the plain, V4 and V5 info headers; any other size is rejected.
  const bool known_size = header.biSize == 40 || header.biSize == 108 || header.biSize == 124;
  const bool bitfields = header.biCompression == BI_BITFIELDS;
  const bool supported = (header.biBitCount == 32 && (bitfields || header.biCompression == BI_RGB)) ||
                         (header.biBitCount == 24 && header.biCompression == BI_RGB);
  if (!known_size || !supported || header.biWidth <= 0 || header.biHeight == 0 || header.biPlanes != 1) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto bitmap = std::make_unique<GdiObject>();
  bitmap->width = header.biWidth;
  // A negative height means top-down rows; the stored height is always positive.
  bitmap->height = header.biHeight > 0 ? header.biHeight : -header.biHeight;
  bitmap->bits_per_pixel = header.biBitCount;
  bitmap->bottom_up = header.biHeight > 0;
  // Rows are padded to 4 bytes: a width of 3 at 24 bits gives (72+31)/32*4 = 12.
  bitmap->stride = (static_cast<std::size_t>(bitmap->width) * header.biBitCount + 31) / 32 * 4;
  if (bitfields) {
    // The masks follow a plain header, or sit inside a V4/V5 header (alpha there too).
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(info);
    // A plain header is followed by three masks, so alpha stays 0. In V4 and V5 headers the four
    // masks sit at offset 40 inside the header.
    std::memcpy(bitmap->masks, bytes + 40, header.biSize == 40 ? 12 : 16);
  } else {
    bitmap->masks[0] = 0x00FF0000u;
    bitmap->masks[1] = 0x0000FF00u;
    bitmap->masks[2] = 0x000000FFu;
    bitmap->rgb_without_alpha_mask = header.biBitCount == 32;
  }
  bitmap->pixels.assign(bitmap->stride * static_cast<std::size_t>(bitmap->height), 0);
  // Taken before the object moves into the table; only the owning pointer moves, so the buffer
  // address stays valid for the caller.
  void* memory = bitmap->pixels.data();
  HBITMAP handle = static_cast<HBITMAP>(gdi().add(std::move(bitmap)));
  if (bits) *bits = memory;
  return handle;
}

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bits_per_pixel, const void* bits) {
  if (take_fault(platform::testing::WindowCall::CreateBitmap)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (width <= 0 || height <= 0 || planes != 1 || (bits_per_pixel != 1 && bits_per_pixel != 32)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto bitmap = std::make_unique<GdiObject>();
  bitmap->width = width;
  bitmap->height = height;
  bitmap->bits_per_pixel = static_cast<int>(bits_per_pixel);
  // Rows are padded to 2 bytes: a 1-bit width of 10 gives (10+15)/16*2 = 2 bytes.
  bitmap->stride = (static_cast<std::size_t>(width) * bits_per_pixel + 15) / 16 * 2;  // rows of whole words
  bitmap->masks[0] = 0x00FF0000u;
  bitmap->masks[1] = 0x0000FF00u;
  bitmap->masks[2] = 0x000000FFu;
  bitmap->rgb_without_alpha_mask = bits_per_pixel == 32;
  bitmap->pixels.assign(bitmap->stride * static_cast<std::size_t>(height), 0);
  // Copies a full stride-by-height block from `bits`, so the caller's data must use this
  // word-padded layout.
  if (bits) std::memcpy(bitmap->pixels.data(), bits, bitmap->pixels.size());
  return static_cast<HBITMAP>(gdi().add(std::move(bitmap)));
}

HICON CreateIconIndirect(PICONINFO info) {
  if (take_fault(platform::testing::WindowCall::CreateIconIndirect)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (info == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto icon = std::make_unique<GdiObject>();
  icon->kind = GdiKind::Icon;
  {
    // The colour and mask bitmaps are read under the table lock, so neither can be deleted while
    // the icon is composed.
    GdiTable& table = gdi();
    std::lock_guard lock(table.mutex);
    const GdiObject* color = table.find(info->hbmColor, GdiKind::Bitmap);
    const GdiObject* mask = table.find(info->hbmMask, GdiKind::Bitmap);
    if (color == nullptr || mask == nullptr) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    icon->width = color->width;
    icon->height = color->height;
    icon->argb = compose_icon(*color, *mask);
  }
  // This runs after the lock is released, because add takes the same non-recursive mutex.
  return static_cast<HICON>(gdi().add(std::move(icon)));
}

BOOL DestroyIcon(HICON icon) { return gdi().remove(icon, GdiKind::Icon) ? TRUE : FALSE; }

// Only bitmaps are removed here; a device context or icon handle returns FALSE.
BOOL DeleteObject(HGDIOBJ object) { return gdi().remove(object, GdiKind::Bitmap) ? TRUE : FALSE; }

namespace platform::testing {
std::size_t live_gdi_objects() {
  GdiTable& table = gdi();
  std::lock_guard lock(table.mutex);
  return table.objects.size();
}
bool icon_pixels(HICON icon, IconPixels* pixels) { return platform::window::icon_argb(icon, pixels); }
}  // namespace platform::testing
