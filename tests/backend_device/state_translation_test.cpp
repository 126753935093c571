/*
 * Checks the pure conversions from the backend's sampler, blend, compare, cull, output-merger,
 * rasterizer and vertex-attribute descriptions to D3D11 structures, without creating a device.
 * Table-driven tests walk each input value through its conversion and compare the result with the
 * expected enum. The refusal tests pin both the exception type and its exact message. Some cases
 * pin mappings a reader might not expect, such as two address modes sharing CLAMP and out-of-range
 * compare values falling back to LESS.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "backend/device/errors.hpp"
#include "backend/device/pipeline_manager.hpp"
#include "backend/device/pipeline_states.hpp"
#include "backend/device/sampler_manager.hpp"
#include "support/log_capture.hpp"

using namespace corvan::backend;
using corvan::shader_loader::FormatType;
using corvan::shader_loader::SemanticType;
using corvan::shader_loader::VertexAttribute;

namespace {

// One row per mag, min and mip combination, each 0 for point or 1 for linear, with the filter it
// must produce.
struct FilterCase {
  std::uint32_t mag, min, mip;
  D3D11_FILTER filter;
};

// All eight combinations; for example mag 1, min 0, mip 1 gives MIN_POINT_MAG_MIP_LINEAR.
TEST(SamplerTranslation, FiltersFollowTheTable) {
  for (const FilterCase c :
       {FilterCase{0, 0, 0, D3D11_FILTER_MIN_MAG_MIP_POINT}, FilterCase{0, 0, 1, D3D11_FILTER_MIN_MAG_POINT_MIP_LINEAR},
        FilterCase{0, 1, 0, D3D11_FILTER_MIN_LINEAR_MAG_MIP_POINT},
        FilterCase{0, 1, 1, D3D11_FILTER_MIN_LINEAR_MAG_POINT_MIP_LINEAR},
        FilterCase{1, 0, 0, D3D11_FILTER_MIN_POINT_MAG_LINEAR_MIP_POINT},
        FilterCase{1, 0, 1, D3D11_FILTER_MIN_POINT_MAG_MIP_LINEAR},
        FilterCase{1, 1, 0, D3D11_FILTER_MIN_MAG_LINEAR_MIP_POINT},
        FilterCase{1, 1, 1, D3D11_FILTER_MIN_MAG_MIP_LINEAR}}) {
    SamplerDesc desc;
    desc.mag_filter = c.mag;
    desc.min_filter = c.min;
    desc.mipmap_mode = c.mip;
    EXPECT_EQ(dx11::to_dx11_sampler_desc(desc).Filter, c.filter) << c.mag << c.min << c.mip;
  }
}

// Indexed by mode: 0 is wrap, 1 mirror, 2 and 3 both clamp, and 4 mirror once. U, V and W each use
// the same table.
TEST(SamplerTranslation, AddressModesKeepTheirMappingIncludingModeThree) {
  const D3D11_TEXTURE_ADDRESS_MODE expected[] = {D3D11_TEXTURE_ADDRESS_WRAP, D3D11_TEXTURE_ADDRESS_MIRROR,
                                                 D3D11_TEXTURE_ADDRESS_CLAMP, D3D11_TEXTURE_ADDRESS_CLAMP,
                                                 D3D11_TEXTURE_ADDRESS_MIRROR_ONCE};
  for (std::uint32_t mode = 0; mode < 5; ++mode) {
    SamplerDesc desc;
    desc.address_mode_u = mode;
    desc.address_mode_v = mode;
    desc.address_mode_w = mode;
    const D3D11_SAMPLER_DESC d3d = dx11::to_dx11_sampler_desc(desc);
    EXPECT_EQ(d3d.AddressU, expected[mode]) << mode;
    EXPECT_EQ(d3d.AddressV, expected[mode]) << mode;
    EXPECT_EQ(d3d.AddressW, expected[mode]) << mode;
  }
}

// By default, mag and min are linear with point mip, every axis wraps, the LOD range is 0 to 0.25,
// anisotropy is 16 and comparison is ALWAYS. border_color defaults to 3, yet the resulting border
// colour is all zeros.
TEST(SamplerTranslation, DefaultDescription) {
  const SamplerDesc desc;
  EXPECT_EQ(desc.border_color, 3u);
  const D3D11_SAMPLER_DESC d3d = dx11::to_dx11_sampler_desc(desc);
  EXPECT_EQ(d3d.Filter, D3D11_FILTER_MIN_MAG_LINEAR_MIP_POINT);
  EXPECT_EQ(d3d.AddressU, D3D11_TEXTURE_ADDRESS_WRAP);
  EXPECT_EQ(d3d.AddressV, D3D11_TEXTURE_ADDRESS_WRAP);
  EXPECT_EQ(d3d.AddressW, D3D11_TEXTURE_ADDRESS_WRAP);
  EXPECT_FLOAT_EQ(d3d.MinLOD, 0.0f);
  EXPECT_FLOAT_EQ(d3d.MaxLOD, 0.25f);
  EXPECT_FLOAT_EQ(d3d.MipLODBias, 0.0f);
  EXPECT_EQ(d3d.MaxAnisotropy, 16u);
  EXPECT_EQ(d3d.ComparisonFunc, D3D11_COMPARISON_ALWAYS);
  for (const float c : d3d.BorderColor) EXPECT_FLOAT_EQ(c, 0.0f);
}

// Filter values outside 0 and 1 and address modes above 4 are refused with InvalidConfigError.
// Filter and address refusals carry different messages, so each case names its own.
TEST(SamplerTranslation, ValuesOutsideTheTablesAreRefused) {
  struct Case {
    SamplerDesc desc;
    const char* message;
  };
  SamplerDesc mag2;
  mag2.mag_filter = 2;
  SamplerDesc mip5;
  mip5.mipmap_mode = 5;
  SamplerDesc v5;
  v5.address_mode_v = 5;
  SamplerDesc w9;
  w9.address_mode_w = 9;
  for (const Case& c : {Case{mag2, "Sample filter Invalid Combination not found"},
                        Case{mip5, "Sample filter Invalid Combination not found"}, Case{v5, "To Dx11 Config Error"},
                        Case{w9, "To Dx11 Config Error"}}) {
    try {
      dx11::to_dx11_sampler_desc(c.desc);
      ADD_FAILURE() << "accepted: " << c.message;
    } catch (const excpt::InvalidConfigError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

// BlendFactor values 0 to 9 map in this order, and each index equals the enum value.
TEST(BlendTranslation, FactorsFollowTheTable) {
  const D3D11_BLEND expected[] = {D3D11_BLEND_ZERO,          D3D11_BLEND_ONE,           D3D11_BLEND_SRC_COLOR,
                                  D3D11_BLEND_INV_SRC_COLOR, D3D11_BLEND_DEST_COLOR,    D3D11_BLEND_INV_DEST_COLOR,
                                  D3D11_BLEND_SRC_ALPHA,     D3D11_BLEND_INV_SRC_ALPHA, D3D11_BLEND_DEST_ALPHA,
                                  D3D11_BLEND_INV_DEST_ALPHA};
  for (std::uint32_t factor = 0; factor < 10; ++factor) {
    EXPECT_EQ(dx11::to_dx11_blend(static_cast<BlendFactor>(factor)), expected[factor]) << factor;
  }
}

// The first value past the table both logs an error on the backend logger and throws
// invalid_argument with the same text.
TEST(BlendTranslation, FactorTenIsLoggedAndRefused) {
  corvan::test::LogCapture backend_log(corvan::backend::logger());
  try {
    dx11::to_dx11_blend(static_cast<BlendFactor>(10));
    FAIL() << "factor 10 was accepted";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "DX Blend Factor Not handled in Switch Case");
  }
  EXPECT_EQ(backend_log.count("DX Blend Factor Not handled in Switch Case", spdlog::level::err), 1u);
}

// Compare values 0 to 7 map in the listed order; any other value, including a negative one,
// becomes LESS rather than throwing. An unknown cull mode becomes NONE.
TEST(CompareAndCullTranslation, UnknownValuesFallBack) {
  const D3D11_COMPARISON_FUNC compare[] = {
      D3D11_COMPARISON_NEVER, D3D11_COMPARISON_ALWAYS,     D3D11_COMPARISON_EQUAL,   D3D11_COMPARISON_NOT_EQUAL,
      D3D11_COMPARISON_LESS,  D3D11_COMPARISON_LESS_EQUAL, D3D11_COMPARISON_GREATER, D3D11_COMPARISON_GREATER_EQUAL};
  for (std::int32_t op = 0; op < 8; ++op) EXPECT_EQ(dx11::to_dx11_compare(static_cast<CompareOp>(op)), compare[op]);
  EXPECT_EQ(dx11::to_dx11_compare(static_cast<CompareOp>(42)), D3D11_COMPARISON_LESS);
  EXPECT_EQ(dx11::to_dx11_compare(static_cast<CompareOp>(-1)), D3D11_COMPARISON_LESS);
  EXPECT_EQ(dx11::to_dx11_cull(CullMode::none), D3D11_CULL_NONE);
  EXPECT_EQ(dx11::to_dx11_cull(CullMode::back), D3D11_CULL_BACK);
  EXPECT_EQ(dx11::to_dx11_cull(CullMode::front), D3D11_CULL_FRONT);
  EXPECT_EQ(dx11::to_dx11_cull(static_cast<CullMode>(7)), D3D11_CULL_NONE);
}

// Only render target 0 is filled from the blend settings, with ADD for both operations and all
// four channels written; targets 1 to 7 stay zero byte for byte. With depth_test off, the depth
// desc disables depth but still carries the full write mask and the chosen compare. The stencil
// fields hold fixed values that are not taken from the settings.
TEST(StateDescriptions, OutputMergerAndRasterizer) {
  OutputMergerDesc om;
  om.blend_enable = true;
  om.src_color = BlendFactor::one;
  om.dst_color = BlendFactor::zero;
  om.src_alpha = BlendFactor::dst_alpha;
  om.dst_alpha = BlendFactor::inv_dst_alpha;
  om.depth_compare = CompareOp::greater_equal;
  om.depth_test = false;
  const D3D11_BLEND_DESC blend = dx11::blend_desc(om);
  EXPECT_FALSE(blend.AlphaToCoverageEnable);
  EXPECT_FALSE(blend.IndependentBlendEnable);
  EXPECT_TRUE(blend.RenderTarget[0].BlendEnable);
  EXPECT_EQ(blend.RenderTarget[0].SrcBlend, D3D11_BLEND_ONE);
  EXPECT_EQ(blend.RenderTarget[0].DestBlend, D3D11_BLEND_ZERO);
  EXPECT_EQ(blend.RenderTarget[0].BlendOp, D3D11_BLEND_OP_ADD);
  EXPECT_EQ(blend.RenderTarget[0].SrcBlendAlpha, D3D11_BLEND_DEST_ALPHA);
  EXPECT_EQ(blend.RenderTarget[0].DestBlendAlpha, D3D11_BLEND_INV_DEST_ALPHA);
  EXPECT_EQ(blend.RenderTarget[0].BlendOpAlpha, D3D11_BLEND_OP_ADD);
  EXPECT_EQ(blend.RenderTarget[0].RenderTargetWriteMask, 15);
  const D3D11_RENDER_TARGET_BLEND_DESC zero{};
  for (int i = 1; i < 8; ++i) EXPECT_EQ(std::memcmp(&blend.RenderTarget[i], &zero, sizeof zero), 0) << i;

  const D3D11_DEPTH_STENCIL_DESC depth = dx11::depth_stencil_desc(om);
  EXPECT_FALSE(depth.DepthEnable);
  EXPECT_EQ(depth.DepthWriteMask, D3D11_DEPTH_WRITE_MASK_ALL);
  EXPECT_EQ(depth.DepthFunc, D3D11_COMPARISON_GREATER_EQUAL);
  EXPECT_FALSE(depth.StencilEnable);
  EXPECT_EQ(depth.StencilReadMask, 0xFF);
  EXPECT_EQ(depth.StencilWriteMask, 0xFF);
  EXPECT_EQ(depth.FrontFace.StencilDepthFailOp, D3D11_STENCIL_OP_INCR);
  EXPECT_EQ(depth.BackFace.StencilDepthFailOp, D3D11_STENCIL_OP_DECR);
  EXPECT_EQ(depth.BackFace.StencilFunc, D3D11_COMPARISON_ALWAYS);

  RasterizerDesc raster;
  raster.cull = CullMode::front;
  // The float bias becomes an integer DepthBias by truncation, so -2.7 gives -2.
  raster.depth_bias = -2.7f;
  raster.depth_bias_clamp = 0.5f;
  raster.slope_scaled_depth_bias = 1.5f;
  const D3D11_RASTERIZER_DESC r = dx11::rasterizer_desc(raster);
  EXPECT_EQ(r.FillMode, D3D11_FILL_SOLID);
  EXPECT_EQ(r.CullMode, D3D11_CULL_FRONT);
  EXPECT_FALSE(r.FrontCounterClockwise);
  EXPECT_EQ(r.DepthBias, -2);
  EXPECT_FLOAT_EQ(r.DepthBiasClamp, 0.5f);
  EXPECT_FLOAT_EQ(r.SlopeScaledDepthBias, 1.5f);
  EXPECT_TRUE(r.DepthClipEnable);
  EXPECT_TRUE(r.ScissorEnable);
  EXPECT_FALSE(r.MultisampleEnable);
  EXPECT_FALSE(r.AntialiasedLineEnable);
}

// Layout 0 puts attribute i in input slot i at offset 0, whatever its resource location (3 and 4
// here). Layout 1 packs all attributes into slot 0 with running offsets: 12 after a vec3, and
// 12+8=20 after the first vec2. In both layouts SemanticIndex counts repeats of a name, so the
// second TEXCOORD has index 1.
TEST(InputLayout, SeparateSlotsAndPackedSlot) {
  const std::vector<VertexAttribute> attributes{{FormatType::vec3, SemanticType::POSITION, 0},
                                                {FormatType::vec2, SemanticType::TEXCOORD, 3},
                                                {FormatType::vec2, SemanticType::TEXCOORD, 4}};
  struct Expected {
    UINT slot, index, offset;
    DXGI_FORMAT format;
    const char* semantic;
  };
  const auto check = [&](std::uint32_t layout, const std::vector<Expected>& expected) {
    const auto elements = dx11::make_input_layout(layout, attributes);
    ASSERT_EQ(elements.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_STREQ(elements[i].SemanticName, expected[i].semantic) << "layout " << layout << " element " << i;
      EXPECT_EQ(elements[i].SemanticIndex, expected[i].index) << "layout " << layout << " element " << i;
      EXPECT_EQ(elements[i].Format, expected[i].format) << "layout " << layout << " element " << i;
      EXPECT_EQ(elements[i].InputSlot, expected[i].slot) << "layout " << layout << " element " << i;
      EXPECT_EQ(elements[i].AlignedByteOffset, expected[i].offset) << "layout " << layout << " element " << i;
      EXPECT_EQ(elements[i].InputSlotClass, D3D11_INPUT_PER_VERTEX_DATA);
      EXPECT_EQ(elements[i].InstanceDataStepRate, 0u);
    }
  };
  check(0, {{0, 0, 0, DXGI_FORMAT_R32G32B32_FLOAT, "POSITION"},
            {1, 0, 0, DXGI_FORMAT_R32G32_FLOAT, "TEXCOORD"},
            {2, 1, 0, DXGI_FORMAT_R32G32_FLOAT, "TEXCOORD"}});
  check(1, {{0, 0, 0, DXGI_FORMAT_R32G32B32_FLOAT, "POSITION"},
            {0, 0, 12, DXGI_FORMAT_R32G32_FLOAT, "TEXCOORD"},
            {0, 1, 20, DXGI_FORMAT_R32G32_FLOAT, "TEXCOORD"}});
}

// A valid first attribute does not save the layout: semantic 5 or format 4 in the second position
// refuses the whole layout with the same message.
TEST(InputLayout, UnknownSemanticOrFormatIsRefused) {
  for (const VertexAttribute bad : {VertexAttribute{FormatType::vec3, static_cast<SemanticType>(5), 0},
                                    VertexAttribute{static_cast<FormatType>(4), SemanticType::NORMAL, 0}}) {
    try {
      dx11::make_input_layout(0, {VertexAttribute{FormatType::vec4, SemanticType::COLOR, 1}, bad});
      ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), "Conversion not present");
    }
  }
}

}  // namespace
