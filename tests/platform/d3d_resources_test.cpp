// Resources, views, staging layouts, COM behaviour, adapters and failure paths
// of the Direct3D layer.

#include <thread>

#include "color_ps.hpp"
#include "color_vs.hpp"
#include "d3d_test_support.hpp"
#include "platform/dxgi.hpp"

namespace {

using namespace d3d_test;
using platform::testing::D3dCall;

// Adds nothing to DeviceTest. The tests below use its device and immediate context, plus helpers
// such as make_texture, make_target, read_bytes and read_rgba.
class ResourcesTest : public DeviceTest {};

// Every texture format the system uses goes through GPU memory and back unchanged.
struct FormatCase {
  // The format under test. The test fills, copies and compares bytes of this format.
  DXGI_FORMAT format;
  // Size of one texel in bytes. It sizes the source data and, multiplied by the width, gives its
  // row pitch, so source rows are tightly packed.
  UINT bytes_per_texel;
  // Bind flags of the GPU-side texture. Depth formats need D3D11_BIND_DEPTH_STENCIL and the others
  // are bound as shader resources.
  UINT bind;
};

// Runs the round-trip test once for each FormatCase listed in the instantiation below.
class StagingLayoutTest : public DeviceTest, public ::testing::WithParamInterface<FormatCase> {};

// A staging texture written by the CPU is copied whole into a default texture with the case's bind
// flags, then read back and compared byte for byte with what was written.
TEST_P(StagingLayoutTest, TexelsRoundTripThroughTheGpu) {
  const FormatCase c = GetParam();
  constexpr UINT width = 5, height = 3;  // odd sizes: no row padding hides mistakes
  // Tightly packed source bytes, e.g. 5 * 3 * 4 = 60 bytes for R8G8B8A8_UNORM or 120 for
  // D32_FLOAT_S8X24_UINT.
  std::vector<std::uint8_t> texels(width * height * c.bytes_per_texel);
  // Byte i is the low 8 bits of i * 37 + 11. For example, i = 0 gives 11, i = 1 gives 48 and i = 7
  // gives 270 & 0xff = 14.
  for (std::size_t i = 0; i < texels.size(); ++i) texels[i] = static_cast<std::uint8_t>(i * 37 + 11);
  // For these formats the byte pattern is replaced, so every 4-byte word holds a float the test
  // chooses rather than whatever bit pattern the bytes happen to form.
  if (c.format == DXGI_FORMAT_D32_FLOAT || c.format == DXGI_FORMAT_D32_FLOAT_S8X24_UINT ||
      c.format == DXGI_FORMAT_R32_FLOAT || c.format == DXGI_FORMAT_R32G32_FLOAT ||
      c.format == DXGI_FORMAT_R32G32B32A32_FLOAT) {
    // Floats from 0 to 1 (depth must stay in range); stencil bytes of D32S8 keep only their low 8 bits.
    for (std::size_t i = 0; i < texels.size() / 4; ++i) {
      // Word i holds (i % 97) / 97, which stays within 0 to 96/97. For example, word 100 gets
      // 3/97.
      const float value = float(i % 97) / 97.0f;
      // Every 4-byte word is overwritten, including the stencil words of D32_FLOAT_S8X24_UINT,
      // which the next block then rewrites.
      std::memcpy(texels.data() + i * 4, &value, 4);
    }
    // Each D32S8 texel is 8 bytes: the float depth at offset 0 and a 32-bit stencil word at offset
    // 4.
    if (c.format == DXGI_FORMAT_D32_FLOAT_S8X24_UINT)
      for (std::size_t i = 0; i < width * height; ++i) {
        // Only the low byte can be non-zero, so the unused 24 bits read back as zeros. With 15
        // texels the largest value is 14 * 5 = 70.
        std::uint32_t stencil = (i * 5) & 0xff;
        std::memcpy(texels.data() + i * 8 + 4, &stencil, 4);
      }
  }
  // The upload side is a staging texture with CPU write access and no bind flags.
  const auto upload = texture_desc(width, height, c.format, 0, D3D11_USAGE_STAGING, D3D11_CPU_ACCESS_WRITE);
  // Passes the packed data with row pitch width * bytes_per_texel, e.g. 5 * 8 = 40 bytes for
  // D32S8.
  auto source = make_texture(upload, texels.data(), width * c.bytes_per_texel);
  auto gpu = make_texture(texture_desc(width, height, c.format, c.bind));
  // Both creations must succeed before CopyResource, which takes the destination first and the
  // source second.
  ASSERT_TRUE(source && gpu);
  context->CopyResource(gpu.get(), source.get());
  const auto bytes = read_bytes(gpu.get());
  // The size is checked first so that a padded or truncated read-back fails with this message and
  // not as a confusing byte mismatch.
  ASSERT_EQ(bytes.size(), texels.size()) << "row pitch is width x texel size";
  EXPECT_EQ(bytes, texels);
}

// The test names come from std::to_string of the DXGI_FORMAT, so each case is named by its numeric
// enum value.
INSTANTIATE_TEST_SUITE_P(EveryFormat, StagingLayoutTest,
                         ::testing::Values(FormatCase{DXGI_FORMAT_R8G8B8A8_UNORM, 4, D3D11_BIND_SHADER_RESOURCE},
                                           FormatCase{DXGI_FORMAT_R16G16B16A16_UNORM, 8, D3D11_BIND_SHADER_RESOURCE},
                                           FormatCase{DXGI_FORMAT_R32G32B32A32_FLOAT, 16, D3D11_BIND_SHADER_RESOURCE},
                                           FormatCase{DXGI_FORMAT_B8G8R8A8_UNORM, 4, D3D11_BIND_SHADER_RESOURCE},
                                           FormatCase{DXGI_FORMAT_R8_UNORM, 1, D3D11_BIND_SHADER_RESOURCE},
                                           FormatCase{DXGI_FORMAT_R16_UNORM, 2, D3D11_BIND_SHADER_RESOURCE},
                                           FormatCase{DXGI_FORMAT_R32_FLOAT, 4, D3D11_BIND_SHADER_RESOURCE},
                                           FormatCase{DXGI_FORMAT_R8G8_UNORM, 2, D3D11_BIND_SHADER_RESOURCE},
                                           FormatCase{DXGI_FORMAT_R16G16_UNORM, 4, D3D11_BIND_SHADER_RESOURCE},
                                           FormatCase{DXGI_FORMAT_R32G32_FLOAT, 8, D3D11_BIND_SHADER_RESOURCE},
                                           FormatCase{DXGI_FORMAT_R10G10B10A2_UNORM, 4, D3D11_BIND_SHADER_RESOURCE},
                                           FormatCase{DXGI_FORMAT_D16_UNORM, 2, D3D11_BIND_DEPTH_STENCIL},
                                           FormatCase{DXGI_FORMAT_D32_FLOAT, 4, D3D11_BIND_DEPTH_STENCIL},
                                           FormatCase{DXGI_FORMAT_D24_UNORM_S8_UINT, 4, D3D11_BIND_DEPTH_STENCIL},
                                           FormatCase{DXGI_FORMAT_D32_FLOAT_S8X24_UINT, 8, D3D11_BIND_DEPTH_STENCIL},
                                           FormatCase{DXGI_FORMAT_R24_UNORM_X8_TYPELESS, 4,
                                                      D3D11_BIND_SHADER_RESOURCE}),
                         [](const auto& info) { return "format_" + std::to_string(info.param.format); });

// Clears depth and stencil, then checks the raw stored bytes. For D24S8, depth is in the low 24
// bits and stencil in the high 8. For D32S8, the float comes first and the stencil byte sits at
// offset 4. D16 is a bare 16-bit value.
TEST_F(ResourcesTest, DepthStencilClearsLandInDirect3DBitPositions) {
  struct Case {
    DXGI_FORMAT format;
    float depth;
    UINT8 stencil;
  };
  // D16 has no stencil, so its case passes stencil 0.
  for (const Case c : {Case{DXGI_FORMAT_D24_UNORM_S8_UINT, 0.5f, 0x5A},
                       Case{DXGI_FORMAT_D32_FLOAT_S8X24_UINT, 0.25f, 7}, Case{DXGI_FORMAT_D16_UNORM, 0.75f, 0}}) {
    auto depth = make_texture(texture_desc(2, 2, c.format, D3D11_BIND_DEPTH_STENCIL));
    com_ptr<ID3D11DepthStencilView> view;
    // A null view description makes a view of the whole texture.
    ASSERT_EQ(device->CreateDepthStencilView(depth.get(), nullptr, view.put()), S_OK);
    context->ClearDepthStencilView(view.get(), D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL, c.depth, c.stencil);
    const auto bytes = read_bytes(depth.get());
    if (c.format == DXGI_FORMAT_D24_UNORM_S8_UINT) {
      std::uint32_t texel = 0;
      std::memcpy(&texel, bytes.data(), 4);
      // 0.5 * 0xFFFFFF is 8388607.5, so a stored value of either 8388607 or 8388608 passes within
      // the 1.0 tolerance.
      EXPECT_NEAR(double(texel & 0xFFFFFF), 0.5 * 0xFFFFFF, 1.0);
      EXPECT_EQ(texel >> 24, 0x5Au);
    } else if (c.format == DXGI_FORMAT_D32_FLOAT_S8X24_UINT) {
      float value = 0;
      std::memcpy(&value, bytes.data(), 4);
      // Exact comparison is used because 0.25 is exactly representable as a float.
      EXPECT_EQ(value, 0.25f);
      // This is the low byte of the little-endian stencil word that follows the depth float.
      EXPECT_EQ(bytes[4], 7);
    } else {
      std::uint16_t value = 0;
      std::memcpy(&value, bytes.data(), 2);
      // 0.75 * 0xFFFF is 49151.25, so 49151 or 49152 passes.
      EXPECT_NEAR(value, 0.75 * 0xFFFF, 1.0);
    }
  }
}

// Clearing to red must store the bytes in memory order B, G, R, A, which is 0, 0, 255, 255.
TEST_F(ResourcesTest, BgraTexelsAreStoredInBgraByteOrder) {
  Target target = make_target(1, 1, DXGI_FORMAT_B8G8R8A8_UNORM);
  const float red[4] = {1, 0, 0, 1};
  context->ClearRenderTargetView(target.view.get(), red);
  EXPECT_EQ(read_bytes(target.texture.get()), (std::vector<std::uint8_t>{0, 0, 255, 255}));
}

TEST_F(ResourcesTest, DepthCopiesIntoShaderReadableFormats) {
  // The descriptor sets copy D16 into R16_UNORM and D24S8 into R24_UNORM_X8_TYPELESS.
  struct Case {
    DXGI_FORMAT depth;
    DXGI_FORMAT readable;
  };
  for (const Case c : {Case{DXGI_FORMAT_D16_UNORM, DXGI_FORMAT_R16_UNORM},
                       Case{DXGI_FORMAT_D24_UNORM_S8_UINT, DXGI_FORMAT_R24_UNORM_X8_TYPELESS}}) {
    // A 4x4 depth texture is cleared to depth 0.25 only, so the stencil part is left as it is.
    auto depth = make_texture(texture_desc(4, 4, c.depth, D3D11_BIND_DEPTH_STENCIL));
    com_ptr<ID3D11DepthStencilView> view;
    ASSERT_EQ(device->CreateDepthStencilView(depth.get(), nullptr, view.put()), S_OK);
    context->ClearDepthStencilView(view.get(), D3D11_CLEAR_DEPTH, 0.25f, 0);
    auto copy = make_texture(texture_desc(4, 4, c.readable, D3D11_BIND_SHADER_RESOURCE));
    // The copy needs no conversion: each depth format pairs with a readable format of the same
    // texel size, 2 bytes for D16/R16 and 4 bytes for D24S8/R24X8.
    context->CopyResource(copy.get(), depth.get());
    com_ptr<ID3D11ShaderResourceView> srv;
    // The copy must accept a shader resource view with its default description.
    EXPECT_EQ(device->CreateShaderResourceView(copy.get(), nullptr, srv.put()), S_OK);
    // The readable copy must hold exactly the depth texture's bytes. On failure the message prints
    // the readable format's enum value.
    EXPECT_EQ(read_bytes(copy.get()), read_bytes(depth.get())) << c.readable;
  }
}

TEST_F(ResourcesTest, SubresourcesOfMipChainsAndCubeFacesAreAddressedSeparately) {
  // The arguments after the CPU access flags are mip levels 0, array size 6 and the cube flag,
  // giving six faces of 8x8 with a full mip chain.
  const auto desc = texture_desc(8, 8, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE, D3D11_USAGE_DEFAULT, 0,
                                 0, 6, D3D11_RESOURCE_MISC_TEXTURECUBE);
  auto cube = make_texture(desc);
  D3D11_TEXTURE2D_DESC actual{};
  cube->GetDesc(&actual);
  // The chain of an 8x8 texture is 8, 4, 2 and 1, which makes four levels.
  ASSERT_EQ(actual.MipLevels, 4u) << "MipLevels 0 asks for the full chain";
  // Level 1 of face 3 is subresource 1 + 3 * 4.
  const std::vector<Rgba> level1(16, Rgba{1, 2, 3, 4});
  // Writes subresource 13 with a row pitch of 16 bytes (4 texels of 4 bytes). The depth pitch is
  // unused for a 2D texture.
  context->UpdateSubresource(cube.get(), 13, nullptr, level1.data(), 16, 0);
  EXPECT_EQ(read_rgba(cube.get(), 13), level1);
  // Subresource 12 is level 0 of face 3, 8x8 = 64 texels. It stays zero, which shows the write hit
  // only level 1.
  EXPECT_EQ(read_rgba(cube.get(), 12), std::vector<Rgba>(64, Rgba{0, 0, 0, 0}));
  // Subresource 9 is level 1 of face 2 (1 + 2 * 4). It is the same size as the written one but
  // must stay untouched.
  EXPECT_EQ(read_rgba(cube.get(), 9), std::vector<Rgba>(16, Rgba{0, 0, 0, 0}));
  // Subresource 15 is 3 + 3 * 4, the 1x1 last level of face 3.
  EXPECT_EQ(read_rgba(cube.get(), 15).size(), 1u) << "the last level is 1x1";
}

TEST_F(ResourcesTest, RegionUpdatesAndCopiesUseBoxesAndOffsets) {
  auto texture = make_texture(texture_desc(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE));
  // A 2x2 block written at (1, 2) from rows 12 bytes apart.
  const std::uint8_t block[] = {1, 1, 1, 1, 2, 2, 2, 2, 9, 9, 9, 9, 3, 3, 3, 3, 4, 4, 4, 4, 9, 9, 9, 9};
  // Box fields are left, top, front, right, bottom, back. The box covers columns 1 to 2 and rows 2
  // to 3 of slice 0.
  const D3D11_BOX box{1, 2, 0, 3, 4, 1};
  context->UpdateSubresource(texture.get(), 0, &box, block, 12, 0);
  auto pixels = read_rgba(texture.get());
  // A 4-wide texture is indexed as row * 4 + column.
  EXPECT_EQ(pixels[2 * 4 + 1], (Rgba{1, 1, 1, 1}));
  EXPECT_EQ(pixels[2 * 4 + 2], (Rgba{2, 2, 2, 2}));
  EXPECT_EQ(pixels[3 * 4 + 1], (Rgba{3, 3, 3, 3}));
  EXPECT_EQ(pixels[3 * 4 + 2], (Rgba{4, 4, 4, 4}));
  // Texel (0,0) lies outside the box and keeps the zeros of a new texture.
  EXPECT_EQ(pixels[0], (Rgba{0, 0, 0, 0}));
  // Copy that block to the top-left corner of another texture.
  auto other = make_texture(texture_desc(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE));
  const D3D11_BOX source{1, 2, 0, 3, 4, 1};
  // Destination offset (0,0,0) moves the block so that texel (1,2) lands at (0,0) and texel (2,3)
  // at (1,1).
  context->CopySubresourceRegion(other.get(), 0, 0, 0, 0, texture.get(), 0, &source);
  pixels = read_rgba(other.get());
  EXPECT_EQ(pixels[0], (Rgba{1, 1, 1, 1}));
  // Index 5 is row 1, column 1, which is the bottom-right texel of the copied block.
  EXPECT_EQ(pixels[5], (Rgba{4, 4, 4, 4}));
  // Index 2 is column 2 of row 0, just outside the copied 2x2 block.
  EXPECT_EQ(pixels[2], (Rgba{0, 0, 0, 0}));
}

TEST_F(ResourcesTest, ANewTextureNeverShowsTheTexelsOfAReleasedOne) {
  // Released storage is handed to the next texture of its shape: whatever the
  // new texture is first used for, it must read as zeros where nothing was written.
  const float red[4] = {1, 0, 0, 1};
  // Makes an 8x8 target, fills it with red, flushes it, and then lets it go out of scope, so the
  // next 8x8 creation may be handed that released storage.
  auto dirty_release = [&] {
    Target old = make_target(8, 8);
    context->ClearRenderTargetView(old.view.get(), red);
    context->Flush();
  };
  // One zero texel for each of the 8 * 8 texels.
  const std::vector<Rgba> zeros(64, Rgba{0, 0, 0, 0});

  dirty_release();
  Target read_first = make_target(8, 8);
  // The first use here is a plain read-back with no writes at all.
  EXPECT_EQ(read_rgba(read_first.texture.get()), zeros) << "read back";

  dirty_release();
  Target partly = make_target(8, 8);
  const std::vector<Rgba> block(4, Rgba{5, 6, 7, 8});
  const D3D11_BOX box{2, 2, 0, 4, 4, 1};
  // The box covers columns 2 to 3 and rows 2 to 3. The row pitch of 8 bytes is 2 texels of 4
  // bytes.
  context->UpdateSubresource(partly.texture.get(), 0, &box, block.data(), 8, 0);
  auto pixels = read_rgba(partly.texture.get());
  // Index 2 * 8 + 2 is texel (2,2), the top-left corner of the written block.
  EXPECT_EQ(pixels[2 * 8 + 2], (Rgba{5, 6, 7, 8}));
  // Texel (0,0) was not written, so any red there would come from the released texture.
  EXPECT_EQ(pixels[0], (Rgba{0, 0, 0, 0})) << "region update";

  dirty_release();
  Target copied_into = make_target(8, 8);
  // The 2x2 source is never written, so it holds zeros. A null box copies all of it to (0,0).
  auto source = make_texture(texture_desc(2, 2, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE));
  context->CopySubresourceRegion(copied_into.texture.get(), 0, 0, 0, 0, source.get(), 0, nullptr);
  pixels = read_rgba(copied_into.texture.get());
  // Index 63 is texel (7,7), far outside the copied 2x2 region.
  EXPECT_EQ(pixels[63], (Rgba{0, 0, 0, 0})) << "region copy";

  dirty_release();
  // Only the texture member is filled in. This case needs no render target view.
  Target initial_data;
  const std::vector<Rgba> filled(64, Rgba{9, 9, 9, 9});
  // Initial data is given with a row pitch of 32 bytes (8 texels of 4 bytes).
  initial_data.texture = make_texture(
      texture_desc(8, 8, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE),
      filled.data(), 32);
  // All 64 texels must equal the initial data, with no red left from the released target.
  EXPECT_EQ(read_rgba(initial_data.texture.get()), filled) << "initial data";
}

TEST_F(ResourcesTest, BuffersCopyThroughStagingAndDynamicMaps) {
  std::vector<std::uint8_t> data(64);
  // Byte i holds i, so a byte that was never overwritten reports its own offset in the checks
  // below.
  for (int i = 0; i < 64; ++i) data[i] = static_cast<std::uint8_t>(i);
  auto vertices = make_buffer(64, D3D11_BIND_VERTEX_BUFFER, data.data());
  // The staging buffer has both read and write CPU access and no bind flags, so it can be read and
  // modified through one READ_WRITE map.
  auto staging = make_buffer(64, 0, nullptr, D3D11_USAGE_STAGING, D3D11_CPU_ACCESS_READ | D3D11_CPU_ACCESS_WRITE);
  context->CopyResource(staging.get(), vertices.get());
  D3D11_MAPPED_SUBRESOURCE mapped{};
  ASSERT_EQ(context->Map(staging.get(), 0, D3D11_MAP_READ_WRITE, 0, &mapped), S_OK);
  EXPECT_EQ(std::memcmp(mapped.pData, data.data(), 64), 0);
  // This changes only the staging copy. The vertex buffer still holds 0 to 63.
  std::memset(mapped.pData, 0xAB, 16);
  context->Unmap(staging.get(), 0);
  // Write the first 16 bytes back at offset 32, then a dynamic buffer's contents over bytes 0-15.
  const D3D11_BOX box{0, 0, 0, 16, 1, 1};
  // For buffers only the box's left and right matter, in bytes. The destination x of 32 places the
  // 0xAB bytes at offsets 32 to 47.
  context->CopySubresourceRegion(vertices.get(), 0, 32, 0, 0, staging.get(), 0, &box);
  auto dynamic = make_buffer(16, D3D11_BIND_VERTEX_BUFFER, nullptr, D3D11_USAGE_DYNAMIC, D3D11_CPU_ACCESS_WRITE);
  // A dynamic buffer is written through WRITE_DISCARD.
  ASSERT_EQ(context->Map(dynamic.get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped), S_OK);
  std::memset(mapped.pData, 0x11, 16);
  context->Unmap(dynamic.get(), 0);
  // A null box copies all 16 bytes of the dynamic buffer to offset 0.
  context->CopySubresourceRegion(vertices.get(), 0, 0, 0, 0, dynamic.get(), 0, nullptr);
  // The whole vertex buffer is copied into staging again so its bytes can be read on the CPU.
  context->CopyResource(staging.get(), vertices.get());
  ASSERT_EQ(context->Map(staging.get(), 0, D3D11_MAP_READ, 0, &mapped), S_OK);
  const auto* bytes = static_cast<const std::uint8_t*>(mapped.pData);
  // The expected layout is 0 to 15 = 0x11, 16 to 31 unchanged, 32 to 47 = 0xAB, and 48 to 63
  // unchanged. One probe is placed in each span.
  EXPECT_EQ(bytes[0], 0x11);
  EXPECT_EQ(bytes[16], 16);
  EXPECT_EQ(bytes[32], 0xAB);
  EXPECT_EQ(bytes[48], 48);
  context->Unmap(staging.get(), 0);
  // Default buffers cannot be mapped.
  EXPECT_EQ(context->Map(vertices.get(), 0, D3D11_MAP_READ, 0, &mapped), E_INVALIDARG);
}

// The texture's own com_ptr is dropped at the end of the inner scope, so only the view's reference
// keeps the texture alive for the clear and the read-back.
TEST_F(ResourcesTest, ViewKeepsItsTextureAlive) {
  com_ptr<ID3D11RenderTargetView> view;
  {
    auto texture = make_texture(texture_desc(2, 2, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_RENDER_TARGET));
    ASSERT_EQ(device->CreateRenderTargetView(texture.get(), nullptr, view.put()), S_OK);
  }
  const float green[4] = {0, 1, 0, 1};
  context->ClearRenderTargetView(view.get(), green);
  com_ptr<ID3D11Resource> resource;
  // GetResource returns the view's texture with a new reference, and as<> then queries it for the
  // 2D texture interface.
  view->GetResource(resource.put());
  auto texture = resource.as<ID3D11Texture2D>();
  // Green is stored as the RGBA bytes 0, 255, 0, 255 in each of the four texels.
  EXPECT_EQ(read_rgba(texture.get()), std::vector<Rgba>(4, Rgba{0, 255, 0, 255}));
}

TEST_F(ResourcesTest, ReferenceCountsAndInterfaces) {
  auto texture = make_texture(texture_desc(2, 2, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE));
  // The com_ptr from make_texture holds the only reference, so AddRef reports 2 and Release brings
  // it back to 1.
  EXPECT_EQ(texture->AddRef(), 2u);
  EXPECT_EQ(texture->Release(), 1u);
  com_ptr<ID3D11Resource> resource;
  EXPECT_EQ(texture->QueryInterface(__uuidof(ID3D11Resource), resource.put_void()), S_OK);
  // Querying for the base resource interface yields the same object pointer.
  EXPECT_EQ(static_cast<void*>(resource.get()), static_cast<void*>(texture.get()));
  com_ptr<ID3D11Buffer> buffer;
  // A texture must refuse the buffer interface with E_NOINTERFACE.
  EXPECT_EQ(texture->QueryInterface(__uuidof(ID3D11Buffer), buffer.put_void()), E_NOINTERFACE);
  com_ptr<ID3D11Device> owner;
  texture->GetDevice(owner.put());
  EXPECT_EQ(owner.get(), device.get());
  com_ptr<ID3D11DeviceContext> immediate;
  device->GetImmediateContext(immediate.put());
  // GetImmediateContext returns the fixture's own context, not a second immediate context.
  EXPECT_EQ(immediate.get(), context.get());
  EXPECT_EQ(immediate->GetType(), D3D11_DEVICE_CONTEXT_IMMEDIATE);
}

TEST_F(ResourcesTest, InvalidDescriptionsAreRefused) {
  struct Case {
    const char* name;
    D3D11_TEXTURE2D_DESC desc;
  };
  // Each description breaks exactly one rule, so the case name identifies which check refused it.
  const std::vector<Case> cases = {
      {"zero width", texture_desc(0, 4, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE)},
      {"unsupported format", texture_desc(4, 4, DXGI_FORMAT_R11G11B10_FLOAT, D3D11_BIND_SHADER_RESOURCE)},
      {"staging with bind flags", texture_desc(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE,
                                               D3D11_USAGE_STAGING, D3D11_CPU_ACCESS_READ)},
      {"colour as depth", texture_desc(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_DEPTH_STENCIL)},
      {"depth as render target", texture_desc(4, 4, DXGI_FORMAT_D24_UNORM_S8_UINT, D3D11_BIND_RENDER_TARGET)},
      {"too many levels",
       texture_desc(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE, D3D11_USAGE_DEFAULT, 0, 4)},
      {"cube of five", texture_desc(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE, D3D11_USAGE_DEFAULT,
                                    0, 1, 5, D3D11_RESOURCE_MISC_TEXTURECUBE)},
  };
  for (const Case& c : cases) {
    com_ptr<ID3D11Texture2D> texture;
    // A refused creation must return E_INVALIDARG and leave the output pointer null.
    EXPECT_EQ(device->CreateTexture2D(&c.desc, nullptr, texture.put()), E_INVALIDARG) << c.name;
    EXPECT_EQ(texture, nullptr) << c.name;
  }
  // Fields are ByteWidth, Usage, BindFlags, CPUAccessFlags, MiscFlags and StructureByteStride.
  // Constant buffers need a size that is a multiple of 16, and 20 is not.
  D3D11_BUFFER_DESC constants{20, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0, 0, 0};
  com_ptr<ID3D11Buffer> buffer;
  EXPECT_EQ(device->CreateBuffer(&constants, nullptr, buffer.put()), E_INVALIDARG) << "constant buffer of 20 bytes";
  auto shader_only = make_texture(texture_desc(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE));
  com_ptr<ID3D11RenderTargetView> rtv;
  // Without the render target or depth stencil bind flag, the matching view must be refused.
  EXPECT_EQ(device->CreateRenderTargetView(shader_only.get(), nullptr, rtv.put()), E_INVALIDARG);
  com_ptr<ID3D11DepthStencilView> dsv;
  EXPECT_EQ(device->CreateDepthStencilView(shader_only.get(), nullptr, dsv.put()), E_INVALIDARG);
}

TEST_F(ResourcesTest, MultisampleQualityLevels) {
  // The starting value is non-zero, so each check shows the call actually overwrote it.
  UINT levels = 9;
  EXPECT_EQ(device->CheckMultisampleQualityLevels(DXGI_FORMAT_R8G8B8A8_UNORM, 1, &levels), S_OK);
  // A single sample reports one quality level.
  EXPECT_EQ(levels, 1u);
  EXPECT_EQ(device->CheckMultisampleQualityLevels(DXGI_FORMAT_R8G8B8A8_UNORM, 3, &levels), S_OK);
  // A count of 0 means the sample count is unsupported, as for 3 here and 128 below.
  EXPECT_EQ(levels, 0u);
  EXPECT_EQ(device->CheckMultisampleQualityLevels(DXGI_FORMAT_R8G8B8A8_UNORM, 128, &levels), S_OK);
  EXPECT_EQ(levels, 0u);
  auto desc = texture_desc(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM, 0, D3D11_USAGE_STAGING, D3D11_CPU_ACCESS_READ);
  // SampleDesc is {Count 4, Quality 0}, which is not allowed for a staging texture.
  desc.SampleDesc = {4, 0};
  com_ptr<ID3D11Texture2D> texture;
  EXPECT_EQ(device->CreateTexture2D(&desc, nullptr, texture.put()), E_INVALIDARG) << "multisampled staging";
}

// Each creation call the system checks can be made to fail with a chosen result.
struct FaultCase {
  // The creation call whose next result is forced.
  D3dCall call;
  // Name used for the test case.
  const char* name;
};

// attempt makes the helper resources before arming fail_next, so the forced result cannot be
// consumed by their creation and only the call under test sees it.
class FaultInjectionTest : public DeviceTest, public ::testing::WithParamInterface<FaultCase> {
 protected:
  // Makes the call once; returns its result and whether an object came out.
  HRESULT attempt(D3dCall call, bool force, bool& made) {
    auto rt = make_texture(
        texture_desc(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE));
    auto ds = make_texture(texture_desc(4, 4, DXGI_FORMAT_D24_UNORM_S8_UINT, D3D11_BIND_DEPTH_STENCIL));
    auto staging =
        make_texture(texture_desc(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM, 0, D3D11_USAGE_STAGING, D3D11_CPU_ACCESS_READ));
    if (force) platform::testing::fail_next(call, kForced);
    // Returned as is for a call the switch does not handle.
    HRESULT hr = E_UNEXPECTED;
    made = false;
    // Records whether the call produced an object, so a failing call that still hands back an
    // object is caught.
    auto check = [&](auto& p) { made = p != nullptr; };
    switch (call) {
      case D3dCall::CreateBuffer: {
        D3D11_BUFFER_DESC d{16, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0, 0, 0};
        com_ptr<ID3D11Buffer> p;
        hr = device->CreateBuffer(&d, nullptr, p.put());
        check(p);
        break;
      }
      case D3dCall::CreateTexture2D: {
        const auto d = texture_desc(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM, 0, D3D11_USAGE_STAGING, D3D11_CPU_ACCESS_READ);
        com_ptr<ID3D11Texture2D> p;
        hr = device->CreateTexture2D(&d, nullptr, p.put());
        check(p);
        break;
      }
      case D3dCall::CreateShaderResourceView: {
        com_ptr<ID3D11ShaderResourceView> p;
        hr = device->CreateShaderResourceView(rt.get(), nullptr, p.put());
        check(p);
        break;
      }
      case D3dCall::CreateRenderTargetView: {
        com_ptr<ID3D11RenderTargetView> p;
        hr = device->CreateRenderTargetView(rt.get(), nullptr, p.put());
        check(p);
        break;
      }
      case D3dCall::CreateDepthStencilView: {
        com_ptr<ID3D11DepthStencilView> p;
        hr = device->CreateDepthStencilView(ds.get(), nullptr, p.put());
        check(p);
        break;
      }
      case D3dCall::CreateInputLayout: {
        const D3D11_INPUT_ELEMENT_DESC e[] = {
            {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
            {"COLOR", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 12, D3D11_INPUT_PER_VERTEX_DATA, 0}};
        com_ptr<ID3D11InputLayout> p;
        // The two elements describe a 12-byte position followed at offset 12 by a four-float
        // colour, checked against the vertex shader's byte code.
        hr = device->CreateInputLayout(e, 2, corvan::shaders::color_vs, corvan::shaders::color_vs_size, p.put());
        check(p);
        break;
      }
      case D3dCall::CreateVertexShader: {
        com_ptr<ID3D11VertexShader> p;
        hr = device->CreateVertexShader(corvan::shaders::color_vs, corvan::shaders::color_vs_size, nullptr, p.put());
        check(p);
        break;
      }
      case D3dCall::CreatePixelShader: {
        com_ptr<ID3D11PixelShader> p;
        hr = device->CreatePixelShader(corvan::shaders::color_ps, corvan::shaders::color_ps_size, nullptr, p.put());
        check(p);
        break;
      }
      case D3dCall::CreateGeometryShader: {
        com_ptr<ID3D11GeometryShader> p;
        // The vertex stage's byte code is passed, so without a forced result this call is refused
        // with E_INVALIDARG.
        hr = device->CreateGeometryShader(corvan::shaders::color_vs, corvan::shaders::color_vs_size, nullptr, p.put());
        check(p);
        break;
      }
      case D3dCall::CreateBlendState: {
        D3D11_BLEND_DESC d{};
        com_ptr<ID3D11BlendState> p;
        hr = device->CreateBlendState(&d, p.put());
        check(p);
        break;
      }
      case D3dCall::CreateDepthStencilState: {
        D3D11_DEPTH_STENCIL_DESC d{};
        d.DepthFunc = D3D11_COMPARISON_LESS;
        com_ptr<ID3D11DepthStencilState> p;
        hr = device->CreateDepthStencilState(&d, p.put());
        check(p);
        break;
      }
      case D3dCall::CreateRasterizerState: {
        // Positional fields: solid fill, no culling, clockwise front faces, no depth bias, depth
        // clip on, scissor on, multisampling and antialiased lines off.
        D3D11_RASTERIZER_DESC d{D3D11_FILL_SOLID, D3D11_CULL_NONE, FALSE, 0, 0, 0, TRUE, TRUE, FALSE, FALSE};
        com_ptr<ID3D11RasterizerState> p;
        hr = device->CreateRasterizerState(&d, p.put());
        check(p);
        break;
      }
      case D3dCall::CreateSamplerState: {
        D3D11_SAMPLER_DESC d{};
        d.Filter = D3D11_FILTER_MIN_MAG_MIP_LINEAR;
        d.AddressU = d.AddressV = d.AddressW = D3D11_TEXTURE_ADDRESS_WRAP;
        com_ptr<ID3D11SamplerState> p;
        hr = device->CreateSamplerState(&d, p.put());
        check(p);
        break;
      }
      case D3dCall::CreateDeferredContext: {
        com_ptr<ID3D11DeviceContext> p;
        hr = device->CreateDeferredContext(0, p.put());
        check(p);
        break;
      }
      case D3dCall::FinishCommandList: {
        com_ptr<ID3D11DeviceContext> deferred;
        // Drops the failure armed above and creates the deferred context normally. The failure is
        // armed again only after that, so the forced result can reach only FinishCommandList.
        platform::testing::clear_failures();
        EXPECT_EQ(device->CreateDeferredContext(0, deferred.put()), S_OK);
        if (force) platform::testing::fail_next(call, kForced);
        com_ptr<ID3D11CommandList> p;
        hr = deferred->FinishCommandList(FALSE, p.put());
        check(p);
        break;
      }
      case D3dCall::Map: {
        D3D11_MAPPED_SUBRESOURCE mapped{};
        hr = context->Map(staging.get(), 0, D3D11_MAP_READ, 0, &mapped);
        // For Map, success is judged by a non-null data pointer, since no object is created.
        made = mapped.pData != nullptr;
        // Unmap only after a successful map.
        if (SUCCEEDED(hr)) context->Unmap(staging.get(), 0);
        break;
      }
      default:
        break;
    }
    return hr;
  }
  // The result injected into every forced call.
  static constexpr HRESULT kForced = E_OUTOFMEMORY;
};

TEST_P(FaultInjectionTest, ForcedResultOnceThenNormalAgain) {
  const D3dCall call = GetParam().call;
  // Starts as true so that the forced attempt must actively report that no object was made.
  bool made = true;
  EXPECT_EQ(attempt(call, true, made), kForced);
  EXPECT_FALSE(made);
  // The forced result is used up: the same call works again (a geometry shader made
  // from vertex byte code is refused for being of another stage).
  const HRESULT normal = call == D3dCall::CreateGeometryShader ? E_INVALIDARG : S_OK;
  EXPECT_EQ(attempt(call, false, made), normal);
  // The second attempt yields an object exactly when its normal result is a success.
  EXPECT_EQ(made, SUCCEEDED(normal));
}

// One case for each call that fail_next supports, named by the name field.
INSTANTIATE_TEST_SUITE_P(EveryCreationCall, FaultInjectionTest,
                         ::testing::Values(FaultCase{D3dCall::CreateBuffer, "CreateBuffer"},
                                           FaultCase{D3dCall::CreateTexture2D, "CreateTexture2D"},
                                           FaultCase{D3dCall::CreateShaderResourceView, "CreateShaderResourceView"},
                                           FaultCase{D3dCall::CreateRenderTargetView, "CreateRenderTargetView"},
                                           FaultCase{D3dCall::CreateDepthStencilView, "CreateDepthStencilView"},
                                           FaultCase{D3dCall::CreateInputLayout, "CreateInputLayout"},
                                           FaultCase{D3dCall::CreateVertexShader, "CreateVertexShader"},
                                           FaultCase{D3dCall::CreatePixelShader, "CreatePixelShader"},
                                           FaultCase{D3dCall::CreateGeometryShader, "CreateGeometryShader"},
                                           FaultCase{D3dCall::CreateBlendState, "CreateBlendState"},
                                           FaultCase{D3dCall::CreateDepthStencilState, "CreateDepthStencilState"},
                                           FaultCase{D3dCall::CreateRasterizerState, "CreateRasterizerState"},
                                           FaultCase{D3dCall::CreateSamplerState, "CreateSamplerState"},
                                           FaultCase{D3dCall::CreateDeferredContext, "CreateDeferredContext"},
                                           FaultCase{D3dCall::FinishCommandList, "FinishCommandList"},
                                           FaultCase{D3dCall::Map, "Map"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ResourcesTest, RemovedDeviceReportsItsReasonAndRefusesWork) {
  // A working device reports S_OK as its removal reason.
  EXPECT_EQ(device->GetDeviceRemovedReason(), S_OK);
  // The staging texture is made before removal, because creation afterwards fails.
  auto staging =
      make_texture(texture_desc(2, 2, DXGI_FORMAT_R8G8B8A8_UNORM, 0, D3D11_USAGE_STAGING, D3D11_CPU_ACCESS_READ));
  // Removes the device with DEVICE_HUNG as the stored reason.
  platform::testing::remove_device(device.get(), DXGI_ERROR_DEVICE_HUNG);
  EXPECT_EQ(device->GetDeviceRemovedReason(), DXGI_ERROR_DEVICE_HUNG);
  com_ptr<ID3D11Texture2D> texture;
  const auto desc = texture_desc(2, 2, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE);
  // Calls after removal return DXGI_ERROR_DEVICE_REMOVED, while the specific reason is available
  // only from GetDeviceRemovedReason.
  EXPECT_EQ(device->CreateTexture2D(&desc, nullptr, texture.put()), DXGI_ERROR_DEVICE_REMOVED);
  D3D11_MAPPED_SUBRESOURCE mapped{};
  // Map on the immediate context is refused as well, not only device creation calls.
  EXPECT_EQ(context->Map(staging.get(), 0, D3D11_MAP_READ, 0, &mapped), DXGI_ERROR_DEVICE_REMOVED);
}

TEST_F(ResourcesTest, CreationIsFreeThreaded) {
  std::vector<std::thread> threads;
  // Atomic because all four threads increment it concurrently.
  std::atomic<int> made{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 20; ++i) {
        const auto desc = texture_desc(8, 8, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE);
        com_ptr<ID3D11Texture2D> texture;
        com_ptr<ID3D11ShaderResourceView> view;
        if (device->CreateTexture2D(&desc, nullptr, texture.put()) == S_OK &&
            device->CreateShaderResourceView(texture.get(), nullptr, view.put()) == S_OK)
          ++made;
      }
    });
  for (auto& t : threads) t.join();
  // 4 threads times 20 rounds means each of the 80 texture and view pairs must succeed.
  EXPECT_EQ(made.load(), 80);
}

// Device creation and DXGI.
class DxgiTest : public ::testing::Test {
 protected:
  // Clears forced results and fake adapters after each test, so they cannot reach later tests.
  void TearDown() override {
    platform::testing::clear_failures();
    platform::testing::clear_fake_adapters();
  }
};

TEST_F(DxgiTest, FactoryEnumeratesTheRendererThenNotFound) {
  com_ptr<IDXGIFactory> factory;
  ASSERT_EQ(CreateDXGIFactory(__uuidof(IDXGIFactory), factory.put_void()), S_OK);
  com_ptr<IDXGIAdapter> adapter;
  ASSERT_EQ(factory->EnumAdapters(0, adapter.put()), S_OK);
  DXGI_ADAPTER_DESC desc{};
  ASSERT_EQ(adapter->GetDesc(&desc), S_OK);
  // Only a non-empty adapter description is checked.
  EXPECT_NE(desc.Description[0], 0) << "named after GL_RENDERER";
  com_ptr<IDXGIAdapter> none;
  // Without fake adapters exactly one adapter exists, so index 1 is not found.
  EXPECT_EQ(factory->EnumAdapters(1, none.put()), DXGI_ERROR_NOT_FOUND);
  // A device on the adapter needs the unknown driver type.
  const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_1, D3D_FEATURE_LEVEL_10_0};
  com_ptr<ID3D11Device> device;
  com_ptr<ID3D11DeviceContext> context;
  D3D_FEATURE_LEVEL reached{};
  // With an explicit adapter, the hardware driver type is refused.
  EXPECT_EQ(D3D11CreateDevice(adapter.get(), D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, levels, 3, D3D11_SDK_VERSION,
                              device.put(), &reached, context.put()),
            E_INVALIDARG);
  // 6 stands in for a wrong SDK version and must be refused.
  EXPECT_EQ(D3D11CreateDevice(adapter.get(), D3D_DRIVER_TYPE_UNKNOWN, nullptr, 0, levels, 3, 6, device.put(), &reached,
                              context.put()),
            E_INVALIDARG)
      << "SDK version";
  ASSERT_EQ(D3D11CreateDevice(adapter.get(), D3D_DRIVER_TYPE_UNKNOWN, nullptr, 0, levels, 3, D3D11_SDK_VERSION,
                              device.put(), &reached, context.put()),
            S_OK);
  // The highest listed level, 11_0, is the one reached.
  EXPECT_EQ(reached, D3D_FEATURE_LEVEL_11_0);
  EXPECT_EQ(device->GetFeatureLevel(), D3D_FEATURE_LEVEL_11_0);
}

TEST_F(DxgiTest, FakeAdaptersAreEnumeratedInOrder) {
  // Each entry is a name and a dedicated memory size: 1 << 20 is 1 MiB and 4ull << 30 is 4 GiB.
  platform::testing::set_fake_adapters({{u"Integrated", 1 << 20}, {u"NVIDIA Test", 4ull << 30}});
  com_ptr<IDXGIFactory> factory;
  ASSERT_EQ(CreateDXGIFactory(__uuidof(IDXGIFactory), factory.put_void()), S_OK);
  std::vector<std::u16string> names;
  com_ptr<IDXGIAdapter> adapter;
  // Walks indices from 0 until DXGI_ERROR_NOT_FOUND, collecting names in enumeration order.
  for (UINT i = 0; factory->EnumAdapters(i, adapter.put()) != DXGI_ERROR_NOT_FOUND; ++i) {
    DXGI_ADAPTER_DESC desc{};
    adapter->GetDesc(&desc);
    names.emplace_back(desc.Description);
    if (i == 1) {
      // The second adapter reports the 4 GiB given for it.
      EXPECT_EQ(desc.DedicatedVideoMemory, 4ull << 30);
    }
  }
  EXPECT_EQ(names, (std::vector<std::u16string>{u"Integrated", u"NVIDIA Test"}));
  // Clearing the list affects a factory made earlier, so enumeration follows the current list at
  // call time.
  platform::testing::set_fake_adapters({});
  EXPECT_EQ(factory->EnumAdapters(0, adapter.put()), DXGI_ERROR_NOT_FOUND);
}

TEST_F(DxgiTest, ForcedResultsOfFactoryAdapterAndDeviceCreation) {
  struct Case {
    D3dCall call;
    HRESULT result;
  };
  for (const Case c : {Case{D3dCall::CreateDXGIFactory, E_FAIL}, Case{D3dCall::EnumAdapters, E_FAIL},
                       Case{D3dCall::D3D11CreateDevice, E_INVALIDARG},
                       Case{D3dCall::D3D11CreateDevice, DXGI_ERROR_SDK_COMPONENT_MISSING},
                       Case{D3dCall::D3D11CreateDevice, DXGI_ERROR_UNSUPPORTED}}) {
    com_ptr<IDXGIFactory> factory;
    // EnumAdapters needs a factory, which is made before arming. For the factory case none is made
    // here, so the armed result hits the call under test.
    if (c.call != D3dCall::CreateDXGIFactory) {
      ASSERT_EQ(CreateDXGIFactory(__uuidof(IDXGIFactory), factory.put_void()), S_OK);
    }
    // Arms the result for the next call of that kind only.
    platform::testing::fail_next(c.call, c.result);
    HRESULT hr = S_OK;
    switch (c.call) {
      case D3dCall::CreateDXGIFactory:
        hr = CreateDXGIFactory(__uuidof(IDXGIFactory), factory.put_void());
        break;
      case D3dCall::EnumAdapters: {
        com_ptr<IDXGIAdapter> adapter;
        hr = factory->EnumAdapters(0, adapter.put());
        break;
      }
      default: {
        com_ptr<ID3D11Device> device;
        // The call uses a null adapter and a null feature level list, and asks for no reached
        // level or context.
        hr = D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION,
                               device.put(), nullptr, nullptr);
        // A failed device creation must leave the output device null.
        EXPECT_EQ(device, nullptr);
      }
    }
    EXPECT_EQ(hr, c.result);
  }
}

}  // namespace
