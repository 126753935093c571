/*
 * Tests TextureManager and the dx11 creation helpers against a shared test device. The fixture
 * either makes raw D3D11 textures with make and hands them to create_texture, or builds
 * TextureDesc values with desc_of for the manager's own create_* variants. Each returned shared
 * handle carries the id, name, target and per-level metadata, while at(id) gives the stored
 * resource record. Faults are armed with platform::testing::fail_next so that one named D3D call
 * fails once; TearDown clears any left armed, and the free-standing TEST cases clear their own.
 * Log checks go through LogCapture on the backend and device loggers.
 */
#include "backend/device/texture_manager.hpp"

#include <gtest/gtest.h>

#include "backend/device/d3d_resources.hpp"
#include "backend/device/errors.hpp"
#include "device_fixture.hpp"
#include "platform/testing.hpp"
#include "support/log_capture.hpp"

using namespace corvan::backend;
using namespace corvan::utils;

namespace {

class TextureManagerTest : public ::testing::Test {
 protected:
  // Runs after every fixture test so a fault that was armed but not consumed cannot fail a later
  // test's device call.
  void TearDown() override { platform::testing::clear_failures(); }

  ID3D11Device* d3d = test_device::device().d3d_device();
  // Built from the fixture's d3d member, which is declared first and so initialised first;
  // swapping the two declarations would pass an uninitialised pointer.
  TextureManager textures{d3d};

  // Creates a bare device texture outside the manager. A multisampled texture gets render-target
  // binding and any other gets shader-resource binding; an array of exactly 6 gets the cube flag,
  // so make(8, 8, 4, 6) is a cube with 4 mips. Creation errors throw through check_hresult.
  winrt::com_ptr<ID3D11Texture2D> make(UINT width, UINT height, UINT mips = 1, UINT array = 1,
                                       DXGI_FORMAT format = DXGI_FORMAT_R8G8B8A8_UNORM, UINT samples = 1) {
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = width;
    desc.Height = height;
    desc.MipLevels = mips;
    desc.ArraySize = array;
    desc.Format = format;
    desc.SampleDesc.Count = samples;
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = static_cast<UINT>(samples > 1 ? D3D11_BIND_RENDER_TARGET : D3D11_BIND_SHADER_RESOURCE);
    desc.MiscFlags = array == 6 ? static_cast<UINT>(D3D11_RESOURCE_MISC_TEXTURECUBE) : 0u;
    winrt::com_ptr<ID3D11Texture2D> texture;
    winrt::check_hresult(d3d->CreateTexture2D(&desc, nullptr, texture.put()));
    return texture;
  }

  // Builds the descriptor the create_* variants take; only size, format and the mip flag are set,
  // and everything else keeps TextureDesc's defaults.
  static TextureDesc desc_of(std::uint64_t width, std::uint64_t height, const PixelFormat& format, bool mips = false) {
    TextureDesc desc;
    desc.generate_mip_map = mips;
    desc.meta = ImageMetaData(ImgSize{width, height}, format);
    return desc;
  }
};

TEST_F(TextureManagerTest, IdsCountFromZeroAndAFailedRefreshLeavesAGap) {
  corvan::test::LogCapture backend_log(corvan::backend::logger());
  const auto first = textures.create_texture("a", make(4, 4));
  EXPECT_EQ(first->id, 0u);
  auto array_of_two = make(4, 4, 1, 2);
  try {
    // Two slices without the cube flag is neither a 2D texture nor a cube, so registration throws
    // with the array size in its message.
    textures.create_texture("b", std::move(array_of_two));
    FAIL() << "an array of two was registered";
  } catch (const excpt::InvalidConfigError& e) {
    EXPECT_STREQ(e.what(), "D3D11 Texture Array Size 2 -> Texture Target Type not handled");
  }
  // array_of_two was passed with std::move yet is still non-null, so a refused create_texture must
  // not consume the com_ptr given to it.
  EXPECT_TRUE(array_of_two) << "the caller keeps its resource when registration fails";
  EXPECT_EQ(backend_log.count("D3D11 Texture Array Size 2 -> Texture Target Type not handled", spdlog::level::err), 1u);
  EXPECT_EQ(textures.size(), 1u);
  // The refused registration still used up id 1, so the next texture gets 2. Compare
  // FailedCreationTakesNoId, where a failing device call takes no id.
  const auto third = textures.create_texture("c", make(4, 4));
  EXPECT_EQ(third->id, 2u);
}

TEST_F(TextureManagerTest, HandleDescribesTheTexture) {
  corvan::test::LogCapture device_log(corvan::backend::device_logger());
  // make flags an array of six as a cube, which the manager reports as cube_map with 4 levels.
  const auto cube = textures.create_texture("cube", make(8, 8, 4, 6));
  EXPECT_EQ(cube->name, "cube");
  EXPECT_EQ(cube->target, texture::target_type::cube_map);
  EXPECT_EQ(cube->mip_levels, 4u);
  // levels holds one entry per mip, 4 here, and not one per mip and face, which would be 24.
  EXPECT_EQ(cube->levels.size(), 4u) << "array slices are not listed";
  EXPECT_TRUE(device_log.contains("Created Texture " + std::to_string(cube->id) + " with Target CubeMap",
                                  spdlog::level::debug));

  // 256 × 1 with 9 mips: widths halve 256, 128 … 1, while the height is shifted too, giving 1 at
  // level 0 and 0 from level 1 on rather than being clamped to 1.
  const auto thin = textures.create_texture("thin", make(256, 1, 9));
  ASSERT_EQ(thin->levels.size(), 9u);
  for (std::uint32_t i = 0; i < 9; ++i) {
    EXPECT_EQ(thin->levels[i].meta.size.width, 256u >> i) << "level " << i;
    EXPECT_EQ(thin->levels[i].meta.size.height, i == 0 ? 1u : 0u) << "level " << i;
    // Each level's view points back at the owning handle and names its own level index.
    EXPECT_EQ(thin->levels[i].view.texture, thin.get());
    EXPECT_EQ(thin->levels[i].view.level, i);
    EXPECT_TRUE(thin->levels[i].meta.format == pix::RGBA8);
  }
  EXPECT_TRUE(
      device_log.contains("Created Texture " + std::to_string(thin->id) + " with Target Tex 2D", spdlog::level::debug));

  // 4 samples arrive as sample_bits::x4; make binds this texture as a render target.
  const auto multi = textures.create_texture("ms", make(16, 16, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, 4));
  EXPECT_EQ(multi->samples, texture::sample_bits::x4);
}

TEST_F(TextureManagerTest, FormatOutsideTheTableIsRefused) {
  try {
    // R10G10B10A2 has no entry in the manager's DXGI-to-pixel-format conversion, and nothing is
    // stored, so size() stays 0.
    textures.create_texture("10bit", make(4, 4, 1, 1, DXGI_FORMAT_R10G10B10A2_UNORM));
    FAIL() << "R10G10B10A2 was registered";
  } catch (const excpt::InvalidConfigError& e) {
    EXPECT_STREQ(e.what(), "DXGI_Format conversion not supported");
  }
  EXPECT_EQ(textures.size(), 0u);
}

TEST_F(TextureManagerTest, ReleasingTheLastHandleRemovesTheEntry) {
  corvan::test::LogCapture device_log(corvan::backend::device_logger());
  auto handle = textures.create_texture("gone", make(2, 2));
  const std::uint32_t id = handle->id;
  // The entry lives while any copy of the handle does, so dropping one of two copies leaves at(id)
  // working.
  auto copy = handle;
  handle.reset();
  EXPECT_NO_THROW(textures.at(id));
  // Dropping the last copy erases the entry and writes a debug line naming the id.
  copy.reset();
  EXPECT_TRUE(device_log.contains("Texture id " + std::to_string(id), spdlog::level::debug));
  try {
    textures.at(id);
    FAIL() << "the entry survived its last handle";
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "invalid map<K, T> key");
  }
}

TEST_F(TextureManagerTest, ReplaceResourceRefreshesTheHandle) {
  auto texture = make(4, 4);
  // The manager gets its own reference through the copy, so texture stays usable in this test.
  const auto handle = textures.create_texture("swap", winrt::com_ptr<ID3D11Texture2D>(texture));
  // AddRef followed by Release returns the current count without changing it; before records that
  // count.
  texture->AddRef();
  const ULONG before = texture->Release();
  // Replacing a resource with itself must leave the reference count as it was.
  EXPECT_TRUE(textures.replace_resource(handle->id, texture));
  texture->AddRef();
  EXPECT_EQ(texture->Release(), before) << "replacing with the same texture changed its count";

  // A 32 × 16 replacement with 6 mips refreshes the same handle in place. Level 5 is 32 >> 5 = 1
  // by 16 >> 5 = 0.
  EXPECT_TRUE(textures.replace_resource(handle->id, make(32, 16, 6)));
  EXPECT_EQ(handle->mip_levels, 6u);
  EXPECT_EQ(handle->levels.at(0).meta.size, (ImgSize{32, 16}));
  EXPECT_EQ(handle->levels.at(5).meta.size, (ImgSize{1, 0}));

  // release_resource empties the stored resource but keeps the entry and the handle's last
  // metadata.
  textures.release_resource(handle);
  EXPECT_FALSE(textures.at(handle->id).resource);
  EXPECT_EQ(handle->levels.at(0).meta.size, (ImgSize{32, 16})) << "dropping the resource keeps the handle";
  // An unknown id throws out_of_range rather than returning false.
  EXPECT_THROW(textures.replace_resource(999, texture), std::out_of_range);
}

TEST_F(TextureManagerTest, CreationVariantsBindAsTheirUseNeeds) {
  struct Case {
    const char* name;
    // Pointer to one of the manager's create_* members, which share this signature, called through
    // .* below.
    std::shared_ptr<Texture> (TextureManager::*create)(std::string_view, const TextureDesc&);
    PixelFormat format;
    // The bind flags expected for that variant, given as a raw number.
    UINT bind;
  };
  for (const Case& c : {Case{"depth", &TextureManager::create_depth_texture, pix::Depth24Stencil8, 64},
                        Case{"target", &TextureManager::create_render_target, pix::RGBA8, 32},
                        Case{"render", &TextureManager::create_render_texture, pix::BGRA8, 40}}) {
    const auto handle = (textures.*c.create)(c.name, desc_of(64, 32, c.format));
    D3D11_TEXTURE2D_DESC desc{};
    // Reads back the descriptor of the resource the manager stored, not of the handle.
    textures.at(handle->id).resource->GetDesc(&desc);
    EXPECT_EQ(desc.BindFlags, c.bind) << c.name;
    EXPECT_EQ(desc.Usage, D3D11_USAGE_DEFAULT) << c.name;
    EXPECT_EQ(handle->name, c.name);
  }
}

TEST_F(TextureManagerTest, FailedCreationTakesNoId) {
  corvan::test::LogCapture backend_log(corvan::backend::logger());
  // Arms one failing CreateTexture2D with out-of-memory; the next call to it fails and later calls
  // succeed.
  platform::testing::fail_next(platform::testing::D3dCall::CreateTexture2D, E_OUTOFMEMORY);
  try {
    textures.create_render_texture("fails", desc_of(8, 8, pix::RGBA8));
    FAIL() << "creation did not fail";
  } catch (const excpt::ResourceAllocationError& e) {
    EXPECT_STREQ(e.what(), "Cannot Create Texture 2D");
  }
  EXPECT_EQ(backend_log.count("Cannot Create Texture 2D", spdlog::level::err), 1u);
  // The failure took no id, so the next texture still gets 0.
  EXPECT_EQ(textures.create_render_texture("next", desc_of(8, 8, pix::RGBA8))->id, 0u);
}

TEST(TextureDesc, SampleCountsQualityCubeAndMips) {
  ID3D11Device* d3d = test_device::device().d3d_device();
  TextureDesc desc;
  desc.meta = ImageMetaData(ImgSize{1024, 512}, pix::RGBA8);
  desc.generate_mip_map = true;
  desc.samples = texture::sample_bits::x8;
  UINT quality = 0;
  // Asks the device how many quality levels 8 samples have for this format; texture_desc must pick
  // the standard pattern only when that count is above zero.
  d3d->CheckMultisampleQualityLevels(DXGI_FORMAT_R8G8B8A8_UNORM, 8, &quality);
  D3D11_TEXTURE2D_DESC out = dx11::texture_desc(d3d, desc);
  EXPECT_EQ(out.Width, 1024u);
  EXPECT_EQ(out.Height, 512u);
  // 1024 × 512 with generate_mip_map gives log2(1024) + 1 = 11 levels, the larger side deciding.
  EXPECT_EQ(out.MipLevels, 11u);
  EXPECT_EQ(out.ArraySize, 1u);
  EXPECT_EQ(out.Format, DXGI_FORMAT_R8G8B8A8_UNORM);
  EXPECT_EQ(out.SampleDesc.Count, 8u);
  EXPECT_EQ(out.SampleDesc.Quality, quality > 0 ? D3D11_STANDARD_MULTISAMPLE_PATTERN : 0u);
  EXPECT_EQ(out.Usage, D3D11_USAGE_DEFAULT);
  EXPECT_EQ(out.BindFlags, 0u);
  EXPECT_EQ(out.CPUAccessFlags, 0u);
  EXPECT_EQ(out.MiscFlags, 0u);

  // 7 is no sample_bits enumerator; like x1, it falls back to one sample with quality 0.
  for (const auto samples : {texture::sample_bits::x1, static_cast<texture::sample_bits>(7)}) {
    desc.samples = samples;
    out = dx11::texture_desc(d3d, desc);
    EXPECT_EQ(out.SampleDesc.Count, 1u);
    EXPECT_EQ(out.SampleDesc.Quality, 0u);
  }

  desc.samples = texture::sample_bits::x1;
  // The cube target alone turns into 6 slices and the cube flag; mips stay requested, but a 1 × 1
  // size allows only one level.
  desc.target = texture::target_type::cube_map;
  desc.meta = ImageMetaData(ImgSize{1, 1}, pix::RGBA8);
  out = dx11::texture_desc(d3d, desc);
  EXPECT_EQ(out.ArraySize, 6u);
  EXPECT_EQ(out.MiscFlags, static_cast<UINT>(D3D11_RESOURCE_MISC_TEXTURECUBE));
  EXPECT_EQ(out.MipLevels, 1u) << "a 1 x 1 texture has one level";
}

TEST(TextureDesc, CubeViewCoversEveryLevel) {
  ID3D11Device* d3d = test_device::device().d3d_device();
  TextureDesc desc;
  desc.meta = ImageMetaData(ImgSize{16, 16}, pix::RGBA8);
  desc.generate_mip_map = true;
  desc.target = texture::target_type::cube_map;
  // 16 × 16 with mips is 5 levels (16, 8, 4, 2, 1), and the cube view must span all of them from
  // level 0.
  const auto cube = dx11::create_render_texture(d3d, desc);
  const auto view = dx11::create_shader_resource_view(d3d, cube);
  D3D11_SHADER_RESOURCE_VIEW_DESC view_desc{};
  view->GetDesc(&view_desc);
  EXPECT_EQ(view_desc.ViewDimension, D3D11_SRV_DIMENSION_TEXTURECUBE);
  EXPECT_EQ(view_desc.TextureCube.MostDetailedMip, 0u);
  EXPECT_EQ(view_desc.TextureCube.MipLevels, 5u);
}

TEST(TextureCreation, EveryKindReportsTheSameFailure) {
  ID3D11Device* d3d = test_device::device().d3d_device();
  TextureDesc desc;
  desc.meta = ImageMetaData(ImgSize{4, 4}, pix::RGBA8);
  for (auto create : {&dx11::create_read_stage_texture, &dx11::create_write_stage_texture, &dx11::create_depth_texture,
                      &dx11::create_render_target_texture, &dx11::create_render_texture}) {
    // Armed inside the loop so each of the five helpers meets its own failing call.
    platform::testing::fail_next(platform::testing::D3dCall::CreateTexture2D, E_INVALIDARG);
    // A fresh capture per kind makes each count cover that kind only.
    corvan::test::LogCapture backend_log(corvan::backend::logger());
    try {
      create(d3d, desc);
      ADD_FAILURE() << "creation did not fail";
    } catch (const excpt::ResourceAllocationError& e) {
      EXPECT_STREQ(e.what(), "Cannot Create Texture 2D");
    }
    EXPECT_EQ(backend_log.count("Cannot Create Texture 2D", spdlog::level::err), 1u);
  }
  // Not a fixture test, so it clears failures itself.
  platform::testing::clear_failures();
}

TEST(BufferCreation, EachKindHasItsMessage) {
  ID3D11Device* d3d = test_device::device().d3d_device();
  struct Case {
    winrt::com_ptr<ID3D11Buffer> (*create)(ID3D11Device*, std::uint32_t);
    const char* message;
  };
  // The index and vertex helpers take an extra stride argument. These captureless lambdas supply
  // it (12 and 8) so they fit Case, and unary + turns them into plain function pointers.
  const auto index = [](ID3D11Device* d, std::uint32_t size) { return dx11::create_index_buffer(d, size, 12); };
  const auto vertex = [](ID3D11Device* d, std::uint32_t size) { return dx11::create_vertex_buffer(d, size, 8); };
  for (const Case& c : {Case{&dx11::create_constant_buffer, "Cannot Create Constant Buffer"},
                        Case{+index, "Cannot Create Index Buffer"}, Case{+vertex, "Cannot Create Vertex Buffer"},
                        Case{&dx11::create_read_stage_buffer, "Cannot Create Stage Buffer Read Exclusive"},
                        Case{&dx11::create_write_stage_buffer, "Cannot Create Stage Buffer Write Exclusive"}}) {
    // Each kind is first created normally, so the later throw comes from the armed fault and not
    // from the size.
    EXPECT_TRUE(c.create(d3d, 48)) << c.message;
    platform::testing::fail_next(platform::testing::D3dCall::CreateBuffer, E_FAIL);
    try {
      c.create(d3d, 48);
      ADD_FAILURE() << "creation did not fail: " << c.message;
    } catch (const excpt::ResourceAllocationError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  // Cleared so the descriptor checks below create buffers without any armed fault.
  platform::testing::clear_failures();
  D3D11_BUFFER_DESC desc{};
  dx11::create_index_buffer(d3d, 48, 12)->GetDesc(&desc);
  EXPECT_EQ(desc.BindFlags, static_cast<UINT>(D3D11_BIND_INDEX_BUFFER));
  // The index stride passed in, 12, lands in StructureByteStride.
  EXPECT_EQ(desc.StructureByteStride, 12u);
  dx11::create_read_stage_buffer(d3d, 48)->GetDesc(&desc);
  EXPECT_EQ(desc.Usage, D3D11_USAGE_STAGING);
  EXPECT_EQ(desc.CPUAccessFlags, static_cast<UINT>(D3D11_CPU_ACCESS_READ));
}

}  // namespace
