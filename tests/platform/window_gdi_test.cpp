// Bitmaps and icons of the layer.

#include <gtest/gtest.h>

#include <cstring>

#include "platform/testing.hpp"
#include "platform/win32.hpp"

namespace {

using platform::testing::IconPixels;

class GdiObjects : public ::testing::Test {
 protected:
  void SetUp() override { baseline_ = platform::testing::live_gdi_objects(); }
  void TearDown() override {
    platform::testing::clear_window_faults();
    EXPECT_EQ(platform::testing::live_gdi_objects(), baseline_) << "GDI objects leaked";
  }
  std::size_t baseline_ = 0;
};

BITMAPV5HEADER argb_header(LONG width, LONG height) {
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof(header);
  header.bV5Width = width;
  header.bV5Height = height;
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_BITFIELDS;
  header.bV5RedMask = 0x00FF0000u;
  header.bV5GreenMask = 0x0000FF00u;
  header.bV5BlueMask = 0x000000FFu;
  header.bV5AlphaMask = 0xFF000000u;
  return header;
}

HBITMAP dib(const BITMAPV5HEADER& header, void** bits) {
  HDC screen = GetDC(nullptr);
  HBITMAP bitmap =
      CreateDIBSection(screen, reinterpret_cast<const BITMAPINFO*>(&header), DIB_RGB_COLORS, bits, nullptr, 0);
  ReleaseDC(nullptr, screen);
  return bitmap;
}

// Icon pixels come out top row first whichever way the colour bitmap runs,
// with the alpha channel the bitmap carries.
TEST_F(GdiObjects, IconPixelsFollowTheBitmapOrientation) {
  struct Case {
    LONG height;
    std::uint32_t first_row_pixel;  // the top row's pixel in the icon
  };
  for (const Case& c : {Case{2, 0x80112233u}, Case{-2, 0x40AABBCCu}}) {
    void* bits = nullptr;
    HBITMAP color = dib(argb_header(1, c.height), &bits);
    ASSERT_NE(color, nullptr);
    ASSERT_NE(bits, nullptr);
    const std::uint32_t rows[2] = {0x40AABBCCu, 0x80112233u};  // memory order: first row, second row
    std::memcpy(bits, rows, sizeof(rows));
    HBITMAP mask = CreateBitmap(1, 2, 1, 1, nullptr);
    ICONINFO info{TRUE, 0, 0, mask, color};
    HICON icon = CreateIconIndirect(&info);
    DeleteObject(mask);
    DeleteObject(color);
    ASSERT_NE(icon, nullptr);
    IconPixels pixels;
    ASSERT_TRUE(platform::testing::icon_pixels(icon, &pixels));
    EXPECT_EQ(pixels.width, 1);
    EXPECT_EQ(pixels.height, 2);
    EXPECT_EQ(pixels.argb.at(0), c.first_row_pixel) << "height " << c.height;
    EXPECT_TRUE(DestroyIcon(icon));
  }
}

TEST_F(GdiObjects, MaskMakesPixelsTransparentWhenTheColourHasNoAlpha) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = 2;
  info.bmiHeader.biHeight = -1;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HBITMAP color = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  ReleaseDC(nullptr, screen);
  ASSERT_NE(color, nullptr);
  const std::uint32_t row[2] = {0x00FF0000u, 0x0000FF00u};
  std::memcpy(bits, row, sizeof(row));
  const std::uint8_t mask_bits[2] = {0x40, 0x00};  // second pixel transparent
  HBITMAP mask = CreateBitmap(2, 1, 1, 1, mask_bits);
  ICONINFO icon_info{TRUE, 0, 0, mask, color};
  HICON icon = CreateIconIndirect(&icon_info);
  DeleteObject(mask);
  DeleteObject(color);
  IconPixels pixels;
  ASSERT_TRUE(platform::testing::icon_pixels(icon, &pixels));
  EXPECT_EQ(pixels.argb, (std::vector<std::uint32_t>{0xFFFF0000u, 0x0000FF00u}));
  DestroyIcon(icon);
}

TEST_F(GdiObjects, RefusedRequestsReturnNull) {
  void* bits = reinterpret_cast<void*>(1);
  BITMAPV5HEADER header = argb_header(4, 4);
  header.bV5Size = 52;
  EXPECT_EQ(dib(header, &bits), nullptr) << "unknown header size";
  EXPECT_EQ(bits, nullptr);
  header = argb_header(0, 4);
  EXPECT_EQ(dib(header, &bits), nullptr) << "no width";
  header = argb_header(4, 4);
  header.bV5BitCount = 8;
  EXPECT_EQ(dib(header, &bits), nullptr) << "palette bitmap";
  EXPECT_EQ(CreateBitmap(4, 4, 2, 1, nullptr), nullptr);
  ICONINFO no_bitmaps{TRUE, 0, 0, nullptr, nullptr};
  EXPECT_EQ(CreateIconIndirect(&no_bitmaps), nullptr);
  EXPECT_FALSE(DeleteObject(reinterpret_cast<HGDIOBJ>(0x1234)));
}

TEST_F(GdiObjects, InjectedFailuresHitOnlyTheNamedCall) {
  using platform::testing::WindowCall;
  void* bits = nullptr;
  platform::testing::fail_next_window_call(WindowCall::CreateDIBSection);
  EXPECT_EQ(dib(argb_header(2, 2), &bits), nullptr);
  HBITMAP color = dib(argb_header(2, 2), &bits);
  EXPECT_NE(color, nullptr);
  platform::testing::fail_next_window_call(WindowCall::CreateBitmap, 2);
  EXPECT_EQ(CreateBitmap(2, 2, 1, 1, nullptr), nullptr);
  EXPECT_EQ(CreateBitmap(2, 2, 1, 1, nullptr), nullptr);
  HBITMAP mask = CreateBitmap(2, 2, 1, 1, nullptr);
  ASSERT_NE(mask, nullptr);
  platform::testing::fail_next_window_call(WindowCall::CreateIconIndirect);
  ICONINFO info{TRUE, 0, 0, mask, color};
  EXPECT_EQ(CreateIconIndirect(&info), nullptr);
  DeleteObject(mask);
  DeleteObject(color);
}

}  // namespace
