/*
 * Shared helpers for the Direct3D layer tests. DeviceTest makes a hardware device with its
 * immediate context in SetUp and clears injected failures in TearDown, and its helpers build
 * textures, buffers, render targets and deferred command lists on that device. GPU data is read
 * through a staging copy, which read_bytes makes and map_bytes maps, and read_rgba views those
 * bytes as Rgba pixels. FullscreenTest adds a vertex and a pixel shader. make_shaders must run
 * before draw_with, which draws one triangle with whatever the context already has bound.
 */
#pragma once
// Small helpers for the Direct3D layer tests: a device, render targets,
// read-back through staging textures, and a screen-covering draw in one colour.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "fullscreen_color_ps.hpp"
#include "fullscreen_vs.hpp"
#include "platform/d3d11.hpp"
#include "platform/testing_d3d.hpp"
#include "platform/winrt.hpp"

namespace d3d_test {

using winrt::com_ptr;

struct Rgba {
  std::uint8_t r, g, b, a;
  bool operator==(const Rgba&) const = default;
};
// Lets GoogleTest print Rgba in failure messages. The int casts print numbers, not characters.
inline std::ostream& operator<<(std::ostream& out, const Rgba& c) {
  return out << "(" << int(c.r) << "," << int(c.g) << "," << int(c.b) << "," << int(c.a) << ")";
}

// The defaults describe a single-sample, single-mip, single-slice texture of default usage with no
// CPU access.
inline D3D11_TEXTURE2D_DESC texture_desc(UINT width, UINT height, DXGI_FORMAT format, UINT bind,
                                         D3D11_USAGE usage = D3D11_USAGE_DEFAULT, UINT cpu = 0, UINT mips = 1,
                                         UINT array = 1, UINT misc = 0) {
  D3D11_TEXTURE2D_DESC d{};
  d.Width = width;
  d.Height = height;
  d.MipLevels = mips;
  d.ArraySize = array;
  d.Format = format;
  d.SampleDesc = {1, 0};
  d.Usage = usage;
  d.BindFlags = bind;
  d.CPUAccessFlags = cpu;
  d.MiscFlags = misc;
  return d;
}

class DeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_1, D3D_FEATURE_LEVEL_10_0};
    // Takes the first of 11_0, 10_1 and 10_0 the hardware supports. ASSERT ends the test if none
    // is supported.
    ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, levels, 3, D3D11_SDK_VERSION,
                                device.put(), nullptr, context.put()),
              S_OK);
  }
  // Clears injected failures so none carries into the next test.
  void TearDown() override { platform::testing::clear_failures(); }

  com_ptr<ID3D11Texture2D> make_texture(const D3D11_TEXTURE2D_DESC& desc, const void* data = nullptr, UINT pitch = 0) {
    com_ptr<ID3D11Texture2D> texture;
    // Initial data is passed only when `data` is given; `pitch` is its row size in bytes.
    D3D11_SUBRESOURCE_DATA initial{data, pitch, 0};
    EXPECT_EQ(device->CreateTexture2D(&desc, data ? &initial : nullptr, texture.put()), S_OK);
    return texture;
  }

  com_ptr<ID3D11Buffer> make_buffer(UINT bytes, UINT bind, const void* data = nullptr,
                                    D3D11_USAGE usage = D3D11_USAGE_DEFAULT, UINT cpu = 0) {
    D3D11_BUFFER_DESC desc{bytes, usage, bind, cpu, 0, 0};
    // Only pData applies to a buffer, so both pitches are 0.
    D3D11_SUBRESOURCE_DATA initial{data, 0, 0};
    com_ptr<ID3D11Buffer> buffer;
    EXPECT_EQ(device->CreateBuffer(&desc, data ? &initial : nullptr, buffer.put()), S_OK);
    return buffer;
  }

  // A render target of the size with its view, bound with a viewport that covers it.
  struct Target {
    com_ptr<ID3D11Texture2D> texture;
    com_ptr<ID3D11RenderTargetView> view;
  };
  Target make_target(UINT width, UINT height, DXGI_FORMAT format = DXGI_FORMAT_R8G8B8A8_UNORM) {
    Target t;
    t.texture =
        make_texture(texture_desc(width, height, format, D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE));
    EXPECT_EQ(device->CreateRenderTargetView(t.texture.get(), nullptr, t.view.put()), S_OK);
    return t;
  }
  void bind_target(const Target& t, ID3D11DepthStencilView* depth = nullptr, ID3D11DeviceContext* on = nullptr) {
    // With `on` null, the target is bound on the immediate context.
    ID3D11DeviceContext* c = on ? on : context.get();
    D3D11_TEXTURE2D_DESC d{};
    t.texture->GetDesc(&d);
    ID3D11RenderTargetView* views[] = {t.view.get()};
    c->OMSetRenderTargets(1, views, depth);
    const D3D11_VIEWPORT viewport{0, 0, float(d.Width), float(d.Height), 0, 1};
    c->RSSetViewports(1, &viewport);
  }

  // A command list recorded by `record` on a deferred context, executed.
  void list(const std::function<void(ID3D11DeviceContext*)>& record) {
    com_ptr<ID3D11DeviceContext> c;
    ASSERT_EQ(device->CreateDeferredContext(0, c.put()), S_OK);
    record(c.get());
    com_ptr<ID3D11CommandList> commands;
    ASSERT_EQ(c->FinishCommandList(FALSE, commands.put()), S_OK);
    // The list runs on the immediate context at once. FALSE resets that context's state afterwards
    // instead of restoring it.
    context->ExecuteCommandList(commands.get(), FALSE);
  }

  // Every byte of one subresource, rows tightly packed, read through a staging copy.
  std::vector<std::uint8_t> read_bytes(ID3D11Texture2D* texture, UINT subresource = 0) {
    D3D11_TEXTURE2D_DESC d{};
    texture->GetDesc(&d);
    d.Usage = D3D11_USAGE_STAGING;
    d.BindFlags = 0;
    d.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    // Keeps only the cube flag. A cube texture's copy keeps its shape, and other flags a staging
    // texture may not carry are dropped.
    d.MiscFlags &= D3D11_RESOURCE_MISC_TEXTURECUBE;
    com_ptr<ID3D11Texture2D> staging = make_texture(d);
    context->CopyResource(staging.get(), texture);
    return map_bytes(staging.get(), subresource);
  }
  std::vector<std::uint8_t> map_bytes(ID3D11Texture2D* staging, UINT subresource) {
    D3D11_TEXTURE2D_DESC d{};
    staging->GetDesc(&d);
    // A subresource index is mip + slice × MipLevels, so % gives the mip. For example, with 3
    // mips, subresource 4 is mip 1 of slice 1.
    const UINT level = subresource % d.MipLevels;
    // Height halves per mip but never drops below 1: 24 at mip 3 gives 3.
    const UINT height = std::max(1u, d.Height >> level);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    EXPECT_EQ(context->Map(staging, subresource, D3D11_MAP_READ, 0, &mapped), S_OK);
    // A failed map returns no bytes.
    if (!mapped.pData) return {};
    // Row pitch × height, so any row padding the driver adds is included.
    std::vector<std::uint8_t> bytes(std::size_t{mapped.RowPitch} * height);
    std::memcpy(bytes.data(), mapped.pData, bytes.size());
    context->Unmap(staging, subresource);
    return bytes;
  }
  std::vector<Rgba> read_rgba(ID3D11Texture2D* texture, UINT subresource = 0) {
    auto bytes = read_bytes(texture, subresource);
    // Four bytes per pixel; a byte count not divisible by 4 drops the remainder.
    std::vector<Rgba> pixels(bytes.size() / 4);
    std::memcpy(pixels.data(), bytes.data(), pixels.size() * 4);
    return pixels;
  }

  com_ptr<ID3D11Device> device;
  com_ptr<ID3D11DeviceContext> context;
};

// A device with the shaders of a screen-covering triangle in one colour.
class FullscreenTest : public DeviceTest {
 public:
  void make_shaders() {
    EXPECT_EQ(device->CreateVertexShader(corvan::shaders::fullscreen_vs, corvan::shaders::fullscreen_vs_size, nullptr,
                                         vs.put()),
              S_OK);
    EXPECT_EQ(device->CreatePixelShader(corvan::shaders::fullscreen_color_ps, corvan::shaders::fullscreen_color_ps_size,
                                        nullptr, ps.put()),
              S_OK);
  }
  // The triangle drawn on `c` with `constants` (its depth, then its colour)
  // and whatever else `c` has bound.
  void draw_with(ID3D11DeviceContext* c, ID3D11Buffer* constants) {
    // The same buffer goes in slot 0 of both shader stages.
    ID3D11Buffer* buffers[] = {constants};
    c->VSSetConstantBuffers(0, 1, buffers);
    c->PSSetConstantBuffers(0, 1, buffers);
    c->VSSetShader(vs.get(), nullptr, 0);
    c->PSSetShader(ps.get(), nullptr, 0);
    c->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    // Three vertices, with no vertex buffer bound by this method.
    c->Draw(3, 0);
  }

  com_ptr<ID3D11VertexShader> vs;
  com_ptr<ID3D11PixelShader> ps;
};

// True when every channel differs by at most `tolerance`. The uint8 channels promote to int, so a
// difference can be negative before abs.
inline bool near(const Rgba& a, const Rgba& b, int tolerance = 2) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance &&
         std::abs(a.a - b.a) <= tolerance;
}

}  // namespace d3d_test
