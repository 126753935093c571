// Rendering through the Direct3D layer, checked by reading pixels back.

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "color_gs.hpp"
#include "color_ps.hpp"
#include "color_vs.hpp"
#include "d3d_test_support.hpp"
#include "fullscreen_color_ps.hpp"
#include "fullscreen_cube_ps.hpp"
#include "fullscreen_depth_ps.hpp"
#include "fullscreen_position_ps.hpp"
#include "fullscreen_vs.hpp"
#include "stages_ps.hpp"
#include "stages_vs.hpp"
#include "textured_auto_lod_ps.hpp"
#include "textured_ps.hpp"
#include "textured_vs.hpp"

namespace {

using namespace d3d_test;
using namespace corvan::shaders;

// One vertex of the colour pipeline, 28 bytes: position at offset 0 and colour at offset 12. The
// stride in draw_colored and the appended COLOR element in use_color_pipeline both rely on this
// layout.
struct ColorVertex {
  float x, y, z;
  float r, g, b, a;
};

// One vertex of draw_textured's quad, 16 bytes: position at offset 0 and texture coordinate at
// offset 8, the offsets named in that function's input layout.
struct TexturedVertex {
  float x, y, u, v;
};

// Fixture helpers that build shaders, samplers and buffers on DeviceTest's device and issue draws
// on its immediate context. A new fixture is made for each test, so members set by one helper last
// only until the end of that test.
class RenderTest : public DeviceTest {
 protected:
  template <class Shader>
  com_ptr<Shader> shader(const unsigned char* code, std::size_t size);

  // EXPECT_EQ rather than ASSERT_EQ, because gtest's fatal assertions can only be used in
  // functions returning void. A refused shader is recorded as a failure and the test goes on.
  com_ptr<ID3D11VertexShader> vertex_shader(const unsigned char* code, std::size_t size) {
    com_ptr<ID3D11VertexShader> s;
    EXPECT_EQ(device->CreateVertexShader(code, size, nullptr, s.put()), S_OK);
    return s;
  }
  com_ptr<ID3D11PixelShader> pixel_shader(const unsigned char* code, std::size_t size) {
    com_ptr<ID3D11PixelShader> s;
    EXPECT_EQ(device->CreatePixelShader(code, size, nullptr, s.put()), S_OK);
    return s;
  }

  // Colour pipeline: POSITION float3 + COLOR float4 in one buffer.
  void use_color_pipeline() {
    // Stored in members so the shaders and layout outlive this call and stay bound for every later
    // draw_colored. A second call replaces them.
    vs = vertex_shader(color_vs, color_vs_size);
    ps = pixel_shader(color_ps, color_ps_size);
    // APPEND_ALIGNED puts COLOR at offset 12, right after the three POSITION floats, matching
    // ColorVertex.
    const D3D11_INPUT_ELEMENT_DESC elements[] = {
        {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"COLOR", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, D3D11_APPEND_ALIGNED_ELEMENT, D3D11_INPUT_PER_VERTEX_DATA, 0}};
    // A fatal failure here returns only from this helper. The calling test keeps going, and its
    // pixel checks then fail as well.
    ASSERT_EQ(device->CreateInputLayout(elements, 2, color_vs, color_vs_size, layout.put()), S_OK);
    context->IASetInputLayout(layout.get());
    context->VSSetShader(vs.get(), nullptr, 0);
    context->PSSetShader(ps.get(), nullptr, 0);
    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  }

  // Draws with whatever pipeline is bound, so use_color_pipeline must come first. The buffer is
  // sized from the vector: three vertices give 84 bytes. The buffer is local and made anew on each
  // call.
  void draw_colored(const std::vector<ColorVertex>& vertices) {
    auto buffer = make_buffer(static_cast<UINT>(vertices.size() * sizeof(ColorVertex)), D3D11_BIND_VERTEX_BUFFER,
                              vertices.data());
    ID3D11Buffer* buffers[] = {buffer.get()};
    const UINT stride = sizeof(ColorVertex), offset = 0;
    context->IASetVertexBuffers(0, 1, buffers, &stride, &offset);
    context->Draw(static_cast<UINT>(vertices.size()), 0);
  }

  // Screen-covering triangle from the vertex id; constants at b0 of both stages.
  struct FullscreenParams {
    float depth_color[4] = {};
    float color[4] = {};
    float direction[4] = {};
  };
  // The vertex shader is created once and cached in `fullscreen`, while a pixel shader is made on
  // each call. The input layout is cleared because the positions come from the vertex id.
  // Rasterizer, blend and depth-stencil state are left as the test set them.
  void draw_fullscreen(const unsigned char* ps_code, std::size_t ps_size, const FullscreenParams& params) {
    if (!fullscreen) fullscreen = vertex_shader(fullscreen_vs, fullscreen_vs_size);
    auto pixel = pixel_shader(ps_code, ps_size);
    auto constants = make_buffer(sizeof(FullscreenParams), D3D11_BIND_CONSTANT_BUFFER, &params);
    ID3D11Buffer* buffers[] = {constants.get()};
    context->VSSetConstantBuffers(0, 1, buffers);
    context->PSSetConstantBuffers(0, 1, buffers);
    context->IASetInputLayout(nullptr);
    context->VSSetShader(fullscreen.get(), nullptr, 0);
    context->PSSetShader(pixel.get(), nullptr, 0);
    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    context->Draw(3, 0);
  }

  // The default max_lod lets every mip level be reached. MipLevelsAreSampledByLevelOfDetail passes
  // 1 to clamp sampling to levels 0 and 1.
  com_ptr<ID3D11SamplerState> sampler(D3D11_FILTER filter, D3D11_TEXTURE_ADDRESS_MODE address,
                                      float max_lod = D3D11_FLOAT32_MAX) {
    D3D11_SAMPLER_DESC desc{};
    desc.Filter = filter;
    desc.AddressU = desc.AddressV = desc.AddressW = address;
    desc.MaxAnisotropy = 16;
    desc.ComparisonFunc = D3D11_COMPARISON_ALWAYS;
    desc.BorderColor[0] = 1.0f;  // border: magenta
    desc.BorderColor[2] = 1.0f;
    desc.BorderColor[3] = 1.0f;
    // The border colour (1, 0, 1, 1) reads back as {255, 0, 255, 255}, the value AddressModeTest
    // expects outside 0..1 in border mode.
    desc.MaxLOD = max_lod;
    com_ptr<ID3D11SamplerState> s;
    EXPECT_EQ(device->CreateSamplerState(&desc, s.put()), S_OK);
    return s;
  }

  // Draws `texture` over the whole target with texture coordinates from uv0 to uv1,
  // the texture at t0 (none when null) and `samp` at s1 (s0 holds a sampler that
  // would give other results).
  void draw_textured(ID3D11Texture2D* texture, ID3D11SamplerState* samp, float uv0, float uv1, float lod = 0,
                     bool automatic_lod = false) {
    // Shaders, input layout, vertex buffer and constant buffer are all rebuilt on each call, so
    // one test can use this several times with different textures and samplers.
    auto vertex = vertex_shader(textured_vs, textured_vs_size);
    auto pixel = automatic_lod ? pixel_shader(textured_auto_lod_ps, textured_auto_lod_ps_size)
                               : pixel_shader(textured_ps, textured_ps_size);
    const D3D11_INPUT_ELEMENT_DESC elements[] = {
        {"POSITION", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 8, D3D11_INPUT_PER_VERTEX_DATA, 0}};
    com_ptr<ID3D11InputLayout> input;
    ASSERT_EQ(device->CreateInputLayout(elements, 2, textured_vs, textured_vs_size, input.put()), S_OK);
    // Two triangles, top-left/top-right/bottom-left and top-right/bottom-right/bottom-left. Both
    // are clockwise on screen, so the default culling keeps them. u runs left to right and v top
    // to bottom, each from uv0 to uv1.
    const TexturedVertex quad[] = {{-1, 1, uv0, uv0}, {1, 1, uv1, uv0},  {-1, -1, uv0, uv1},
                                   {1, 1, uv1, uv0},  {1, -1, uv1, uv1}, {-1, -1, uv0, uv1}};
    auto vertices = make_buffer(sizeof(quad), D3D11_BIND_VERTEX_BUFFER, quad);
    // The explicit level of detail sits in the first float of a 16-byte constant buffer at b0. The
    // other three floats are padding.
    const float lod_constants[4] = {lod, 0, 0, 0};
    auto constants = make_buffer(16, D3D11_BIND_CONSTANT_BUFFER, lod_constants);
    com_ptr<ID3D11ShaderResourceView> view;
    // With a null texture the view stays empty and slot t0 is bound to nothing. The empty-slot
    // test relies on this.
    if (texture) {
      ASSERT_EQ(device->CreateShaderResourceView(texture, nullptr, view.put()), S_OK);
    }
    // Point filtering with a magenta border: a shader that took its sampler from s0 instead of s1
    // would show border or unfiltered texels where the tests expect otherwise.
    auto decoy = sampler(D3D11_FILTER_MIN_MAG_MIP_POINT, D3D11_TEXTURE_ADDRESS_BORDER);
    ID3D11SamplerState* samplers[] = {decoy.get(), samp};
    ID3D11ShaderResourceView* views[] = {view.get()};
    ID3D11Buffer* buffers[] = {vertices.get()};
    ID3D11Buffer* cbs[] = {constants.get()};
    const UINT stride = sizeof(TexturedVertex), offset = 0;
    context->IASetInputLayout(input.get());
    context->IASetVertexBuffers(0, 1, buffers, &stride, &offset);
    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    context->VSSetShader(vertex.get(), nullptr, 0);
    context->PSSetShader(pixel.get(), nullptr, 0);
    context->PSSetShaderResources(0, 1, views);
    // Two samplers from slot 0, so the decoy lands in s0 and `samp` in s1.
    context->PSSetSamplers(0, 2, samplers);
    context->PSSetConstantBuffers(0, 1, cbs);
    context->Draw(6, 0);
  }

  // Filled by use_color_pipeline and draw_fullscreen, and kept here so the bound objects outlive
  // the helper that made them.
  com_ptr<ID3D11VertexShader> vs;
  com_ptr<ID3D11PixelShader> ps;
  com_ptr<ID3D11VertexShader> fullscreen;
  com_ptr<ID3D11InputLayout> layout;
};

// Clear colours; in the R8G8B8A8 targets they read back as {255, 0, 0, 255} and {0, 0, 255, 255}.
constexpr float kRed[4] = {1, 0, 0, 1};
constexpr float kBlue[4] = {0, 0, 1, 1};

TEST_F(RenderTest, ClearIgnoresScissorAndWriteMask) {
  Target target = make_target(8, 8);
  bind_target(target);
  // Fields in order: solid fill, no culling, clockwise front faces, three zero depth-bias fields,
  // depth clip on, scissor on, multisampling and line antialiasing off.
  D3D11_RASTERIZER_DESC rs{D3D11_FILL_SOLID, D3D11_CULL_NONE, FALSE, 0, 0, 0, TRUE, TRUE, FALSE, FALSE};
  com_ptr<ID3D11RasterizerState> rasterizer;
  ASSERT_EQ(device->CreateRasterizerState(&rs, rasterizer.put()), S_OK);
  context->RSSetState(rasterizer.get());
  // Only pixel (1, 1) lies inside this rectangle, so a draw would reach at most one of the 64
  // pixels.
  const D3D11_RECT scissor{1, 1, 2, 2};
  context->RSSetScissorRects(1, &scissor);
  D3D11_BLEND_DESC bd{};
  // A write mask of 0 stops a draw from writing any channel. The clear must fill every pixel all
  // the same.
  bd.RenderTarget[0].RenderTargetWriteMask = 0;
  com_ptr<ID3D11BlendState> blend;
  ASSERT_EQ(device->CreateBlendState(&bd, blend.put()), S_OK);
  context->OMSetBlendState(blend.get(), nullptr, D3D11_DEFAULT_SAMPLE_MASK);
  context->ClearRenderTargetView(target.view.get(), kRed);
  // ASSERT_EQ in the loop stops at the first pixel that is not red, so one failure is reported
  // rather than 64.
  for (const Rgba& p : read_rgba(target.texture.get())) ASSERT_EQ(p, (Rgba{255, 0, 0, 255}));
}

// Vertices are {x, y, z, r, g, b, a}. Pixel index is y * 16 + x, so index 0 is the top-left pixel
// and 255 the bottom-right.
TEST_F(RenderTest, ClockwiseTrianglesAreFrontFacesAndRowZeroIsTheTop) {
  Target target = make_target(16, 16);
  bind_target(target);
  context->ClearRenderTargetView(target.view.get(), kBlue);
  use_color_pipeline();
  // Clockwise on screen: top-left, top-right, bottom-left. Default state culls back faces.
  draw_colored({{-1, 1, 0, 0, 1, 0, 1}, {1, 1, 0, 0, 1, 0, 1}, {-1, -1, 0, 0, 1, 0, 1}});
  // Counter-clockwise (bottom-right, top-right, bottom-left) is a back face and is culled.
  draw_colored({{1, -1, 0, 1, 0, 0, 1}, {1, 1, 0, 1, 0, 0, 1}, {-1, -1, 0, 1, 0, 0, 1}});
  const auto pixels = read_rgba(target.texture.get());
  EXPECT_EQ(pixels[0], (Rgba{0, 255, 0, 255})) << "top-left";
  // Pixel (15, 15) lies outside the green triangle and under the culled red one, so it keeps the
  // blue clear colour.
  EXPECT_EQ(pixels[15 * 16 + 15], (Rgba{0, 0, 255, 255})) << "bottom-right";
}

// The same green triangle is drawn with the geometry stage and then without it. Magenta first and
// green afterwards show that this stage ran between the other two and that binding null removes
// it.
TEST_F(RenderTest, GeometryStageSitsBetweenVertexAndPixelStages) {
  Target target = make_target(8, 8);
  bind_target(target);
  context->ClearRenderTargetView(target.view.get(), kBlue);
  use_color_pipeline();
  com_ptr<ID3D11GeometryShader> gs;
  ASSERT_EQ(device->CreateGeometryShader(color_gs, color_gs_size, nullptr, gs.put()), S_OK);
  context->GSSetShader(gs.get(), nullptr, 0);
  draw_colored({{-1, 1, 0, 0, 1, 0, 1}, {1, 1, 0, 0, 1, 0, 1}, {-1, -1, 0, 0, 1, 0, 1}});
  EXPECT_EQ(read_rgba(target.texture.get())[0], (Rgba{255, 0, 255, 255})) << "green inverted";
  context->GSSetShader(nullptr, nullptr, 0);
  draw_colored({{-1, 1, 0, 0, 1, 0, 1}, {1, 1, 0, 0, 1, 0, 1}, {-1, -1, 0, 0, 1, 0, 1}});
  EXPECT_EQ(read_rgba(target.texture.get())[0], (Rgba{0, 255, 0, 255}));
}

TEST_F(RenderTest, PixelPositionCountsRowsFromTheTop) {
  Target target = make_target(16, 16);
  bind_target(target);
  // Default parameters: all zeros, since this pixel shader's output is compared only with the
  // pixel's own position.
  draw_fullscreen(fullscreen_position_ps, fullscreen_position_ps_size, {});
  const auto pixels = read_rgba(target.texture.get());
  for (int y : {0, 5, 15})
    for (int x : {0, 3, 15}) {
      const Rgba p = pixels[y * 16 + x];
      // Red and green follow the pixel centre, x + 0.5 and y + 0.5, within one step. Row y = 0 is
      // therefore the top of the target.
      EXPECT_NEAR(p.r, x + 0.5, 1.0) << x << "," << y;
      EXPECT_NEAR(p.g, y + 0.5, 1.0) << x << "," << y;
    }
  EXPECT_LT(pixels[0].b, 16) << "texture coordinate v is 0 at the top";
  EXPECT_GT(pixels[15 * 16].b, 110);
}

// Both index formats draw the same two triangles covering all 64 pixels in yellow.
TEST_F(RenderTest, IndexedDrawWithBothIndexSizesAndBaseVertex) {
  struct Case {
    DXGI_FORMAT format;
    UINT index_size;
  };
  for (const Case c : {Case{DXGI_FORMAT_R16_UINT, 2}, Case{DXGI_FORMAT_R32_UINT, 4}}) {
    Target target = make_target(8, 8);
    bind_target(target);
    context->ClearRenderTargetView(target.view.get(), kBlue);
    use_color_pipeline();
    // Two unused vertices first: the base vertex skips them.
    const ColorVertex vertices[] = {{0, 0, 0, 1, 0, 0, 1}, {0, 0, 0, 1, 0, 0, 1},  {-1, 1, 0, 1, 1, 0, 1},
                                    {1, 1, 0, 1, 1, 0, 1}, {1, -1, 0, 1, 1, 0, 1}, {-1, -1, 0, 1, 1, 0, 1}};
    const std::uint32_t wide[] = {0, 1, 3, 1, 2, 3};
    const std::uint16_t narrow[] = {0, 1, 3, 1, 2, 3};
    auto vb = make_buffer(sizeof(vertices), D3D11_BIND_VERTEX_BUFFER, vertices);
    // 12 bytes of 16-bit indices or 24 bytes of 32-bit ones. The cast gives both branches of ?:
    // the same pointer type.
    auto ib = make_buffer(6 * c.index_size, D3D11_BIND_INDEX_BUFFER, c.index_size == 4 ? (const void*)wide : narrow);
    ID3D11Buffer* buffers[] = {vb.get()};
    const UINT stride = sizeof(ColorVertex), offset = 0;
    context->IASetVertexBuffers(0, 1, buffers, &stride, &offset);
    context->IASetIndexBuffer(ib.get(), c.format, 0);
    // Six indices from the start of the index buffer, each with 2 added before the vertex is
    // fetched.
    context->DrawIndexed(6, 0, 2);
    for (const Rgba& p : read_rgba(target.texture.get())) ASSERT_EQ(p, (Rgba{255, 255, 0, 255}));
  }
}

// With no depth-stencil state set, the default Direct3D state tests LESS and writes depth. Texel
// 27 is pixel (3, 3), inside every full-screen triangle.
TEST_F(RenderTest, DepthTestKeepsTheNearestAndPixelShaderDepthIsWritten) {
  Target target = make_target(8, 8);
  auto depth = make_texture(texture_desc(8, 8, DXGI_FORMAT_D24_UNORM_S8_UINT, D3D11_BIND_DEPTH_STENCIL));
  com_ptr<ID3D11DepthStencilView> dsv;
  ASSERT_EQ(device->CreateDepthStencilView(depth.get(), nullptr, dsv.put()), S_OK);
  bind_target(target, dsv.get());
  context->ClearRenderTargetView(target.view.get(), kBlue);
  // Depth 1.0 lets the first triangle at 0.5 pass. Stencil 0 is what the final byte check expects.
  context->ClearDepthStencilView(dsv.get(), D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL, 1.0f, 0);
  draw_fullscreen(fullscreen_color_ps, fullscreen_color_ps_size, {{0.5f}, {1, 0, 0, 1}});
  // 0.7 is not less than the stored 0.5, so the pixel stays red.
  draw_fullscreen(fullscreen_color_ps, fullscreen_color_ps_size, {{0.7f}, {0, 0, 1, 1}});
  EXPECT_EQ(read_rgba(target.texture.get())[27], (Rgba{255, 0, 0, 255})) << "farther triangle fails LESS";
  // 0.3 is less than 0.5, so green replaces red and 0.3 is stored.
  draw_fullscreen(fullscreen_color_ps, fullscreen_color_ps_size, {{0.3f}, {0, 1, 0, 1}});
  EXPECT_EQ(read_rgba(target.texture.get())[27], (Rgba{0, 255, 0, 255}));
  // SV_Depth replaces the triangle's depth (0.9 fails; 0.1 passes and is stored).
  draw_fullscreen(fullscreen_depth_ps, fullscreen_depth_ps_size, {{0.0f, 0.9f}, {1, 1, 1, 1}});
  EXPECT_EQ(read_rgba(target.texture.get())[27], (Rgba{0, 255, 0, 255}));
  draw_fullscreen(fullscreen_depth_ps, fullscreen_depth_ps_size, {{0.9f, 0.1f}, {1, 1, 1, 1}});
  EXPECT_EQ(read_rgba(target.texture.get())[27], (Rgba{255, 255, 255, 255}));
  // D24S8 stores 4 bytes per texel, so texel 27 starts at byte 108.
  const auto bytes = read_bytes(depth.get());
  std::uint32_t texel = 0;
  std::memcpy(&texel, bytes.data() + 27 * 4, 4);
  // The low 24 bits hold unsigned normalised depth: 0.1 is about 1677722 of 16777215.
  EXPECT_NEAR((texel & 0xFFFFFF) / double(0xFFFFFF), 0.1, 1e-4) << "depth in bits 0-23";
  EXPECT_EQ(texel >> 24, 0u) << "stencil in bits 24-31";
}

// A clear of the stencil to 0 is left out where the stencil is 0 already;
// after each way of giving it another value, here or in a command list, the
// clear still leaves every stencil 0 and the depth beside it as it was.
enum class StencilWrite { upload, initial_data, copy, copy_in_list, clear, draw };

// Runs the stencil-clear test once for each StencilWrite value.
class StencilClearTest : public RenderTest, public ::testing::WithParamInterface<StencilWrite> {};

TEST_P(StencilClearTest, AClearToZeroFollowsEveryWayOfWritingTheStencil) {
  constexpr UINT kSize = 8;
  // Depth 24 bits and stencil 8 bits in each 32-bit texel, 8 by 8 texels.
  const D3D11_TEXTURE2D_DESC desc = texture_desc(kSize, kSize, DXGI_FORMAT_D24_UNORM_S8_UINT, D3D11_BIND_DEPTH_STENCIL);
  // Depth 0x400000 (a quarter) and stencil 0x5A in every texel.
  const std::vector<std::uint32_t> texels(kSize * kSize, 0x5A400000u);
  // Only the initial_data case fills the texture at creation. The row pitch is 8 texels of 4
  // bytes, 32 bytes.
  auto depth =
      GetParam() == StencilWrite::initial_data ? make_texture(desc, texels.data(), kSize * 4) : make_texture(desc);
  com_ptr<ID3D11DepthStencilView> dsv;
  ASSERT_EQ(device->CreateDepthStencilView(depth.get(), nullptr, dsv.put()), S_OK);
  // Each way of writing here keeps the depth at 0x400000 except the draw, which writes depth 0.5.
  std::uint32_t expected_depth = 0x400000;
  switch (GetParam()) {
    case StencilWrite::upload:
      // A null box writes the whole top level from `texels`, 32 bytes per row.
      context->UpdateSubresource(depth.get(), 0, nullptr, texels.data(), kSize * 4, 0);
      break;
    case StencilWrite::initial_data:
      break;
    case StencilWrite::copy:
      // The source is a temporary filled with the same texels; its reference ends with this
      // statement.
      context->CopyResource(depth.get(), make_texture(desc, texels.data(), kSize * 4).get());
      break;
    // The copy is recorded on a deferred context and reaches the texture only when the list is
    // executed on the immediate one.
    case StencilWrite::copy_in_list: {
      auto source = make_texture(desc, texels.data(), kSize * 4);
      com_ptr<ID3D11DeviceContext> deferred;
      ASSERT_EQ(device->CreateDeferredContext(0, deferred.put()), S_OK);
      deferred->CopyResource(depth.get(), source.get());
      com_ptr<ID3D11CommandList> list;
      ASSERT_EQ(deferred->FinishCommandList(FALSE, list.put()), S_OK);
      context->ExecuteCommandList(list.get(), FALSE);
      break;
    }
    case StencilWrite::clear:
      // Depth 0.25 gives about 4194304, 0x400000, within the tolerance checked at the end.
      context->ClearDepthStencilView(dsv.get(), D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL, 0.25f, 0x5A);
      break;
    case StencilWrite::draw: {
      D3D11_DEPTH_STENCIL_DESC state{};
      state.DepthEnable = TRUE;
      state.DepthWriteMask = D3D11_DEPTH_WRITE_MASK_ALL;
      state.DepthFunc = D3D11_COMPARISON_ALWAYS;
      state.StencilEnable = TRUE;
      state.StencilReadMask = state.StencilWriteMask = 0xFF;
      // Stencil fail keep, depth fail keep, pass replace, function always: every covered texel
      // gets the reference value.
      state.FrontFace = {D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_REPLACE,
                         D3D11_COMPARISON_ALWAYS};
      state.BackFace = state.FrontFace;
      com_ptr<ID3D11DepthStencilState> writes;
      ASSERT_EQ(device->CreateDepthStencilState(&state, writes.put()), S_OK);
      Target target = make_target(kSize, kSize);
      bind_target(target, dsv.get());
      // Reference 0x5A is what REPLACE writes. With depth ALWAYS and writes on, the 0.5 triangle
      // also stores about 0x800000 in every texel.
      context->OMSetDepthStencilState(writes.get(), 0x5A);
      draw_fullscreen(fullscreen_color_ps, fullscreen_color_ps_size, {{0.5f}, {1, 0, 0, 1}});
      // Default depth-stencil state is restored and the target and depth view are unbound before
      // the texture is read back and cleared.
      context->OMSetDepthStencilState(nullptr, 0);
      context->OMSetRenderTargets(0, nullptr, nullptr);
      expected_depth = 0x800000;
      break;
    }
  }
  // Reads the whole texture back as 32-bit texels, 64 for this size. The top byte of each is its
  // stencil.
  const auto stencils = [this, &depth] {
    const auto bytes = read_bytes(depth.get());
    std::vector<std::uint32_t> values(bytes.size() / 4);
    std::memcpy(values.data(), bytes.data(), values.size() * 4);
    return values;
  };
  // Texel 27 must show 0x5A first; otherwise the clear below would prove nothing.
  ASSERT_EQ(stencils()[27] >> 24, 0x5Au) << "the stencil was not written";
  // Only the stencil flag is set, so the depth argument 0.0 is unused and each texel's depth must
  // stay as it was.
  context->ClearDepthStencilView(dsv.get(), D3D11_CLEAR_STENCIL, 0.0f, 0);
  const auto cleared = stencils();
  ASSERT_EQ(cleared.size(), std::size_t{kSize * kSize});
  for (std::size_t i = 0; i < cleared.size(); ++i) {
    ASSERT_EQ(cleared[i] >> 24, 0u) << "texel " << i;
    // A tolerance of 0x100 covers the rounding of 0.25 or 0.5 to 24 bits.
    ASSERT_NEAR(double(cleared[i] & 0xFFFFFF), double(expected_depth), 0x100) << "texel " << i;
  }
}

// Indexes by the enum's value, so the six names must stay in the enumerators' order.
std::string stencil_write_name(const ::testing::TestParamInfo<StencilWrite>& info) {
  constexpr std::array<const char*, 6> kNames = {"Upload", "InitialData", "Copy", "CopyInList", "Clear", "Draw"};
  return kNames[static_cast<std::size_t>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Writes, StencilClearTest,
                         ::testing::Values(StencilWrite::upload, StencilWrite::initial_data, StencilWrite::copy,
                                           StencilWrite::copy_in_list, StencilWrite::clear, StencilWrite::draw),
                         stencil_write_name);

// Src-alpha blending of red with alpha 0.25 over blue.
TEST_F(RenderTest, BlendingMixesWithTheTarget) {
  Target target = make_target(4, 4);
  bind_target(target);
  context->ClearRenderTargetView(target.view.get(), kBlue);
  D3D11_BLEND_DESC bd{};
  auto& rt = bd.RenderTarget[0];
  // Colour: source times its alpha plus destination times one minus alpha. Alpha: source alpha
  // alone.
  rt = {TRUE,
        D3D11_BLEND_SRC_ALPHA,
        D3D11_BLEND_INV_SRC_ALPHA,
        D3D11_BLEND_OP_ADD,
        D3D11_BLEND_ONE,
        D3D11_BLEND_ZERO,
        D3D11_BLEND_OP_ADD,
        D3D11_COLOR_WRITE_ENABLE_ALL};
  com_ptr<ID3D11BlendState> blend;
  ASSERT_EQ(device->CreateBlendState(&bd, blend.put()), S_OK);
  context->OMSetBlendState(blend.get(), nullptr, D3D11_DEFAULT_SAMPLE_MASK);
  draw_fullscreen(fullscreen_color_ps, fullscreen_color_ps_size, {{0.5f}, {1, 0, 0, 0.25f}});
  // Red 255 × 0.25 = 63.75 gives 64, blue 255 × 0.75 = 191.25 gives 191, and alpha 0.25 gives 64.
  // `near` allows for rounding. Index 5 is pixel (1, 1) of 4 × 4.
  EXPECT_TRUE(near(read_rgba(target.texture.get())[5], Rgba{64, 0, 191, 64})) << read_rgba(target.texture.get())[5];
}

// Two different buffers sit at slot b0 of the two stages, and each stage must read its own.
TEST_F(RenderTest, ConstantBuffersAreSeparatePerStage) {
  Target target = make_target(8, 8);
  bind_target(target);
  context->ClearRenderTargetView(target.view.get(), kBlue);
  auto vertex = vertex_shader(stages_vs, stages_vs_size);
  auto pixel = pixel_shader(stages_ps, stages_ps_size);
  const float offset[4] = {1.0f, 0.0f, 0.5f, 0.0f};  // moves the triangle right by half the target
  const float color[4] = {0.0f, 1.0f, 0.0f, 1.0f};
  auto vs_constants = make_buffer(16, D3D11_BIND_CONSTANT_BUFFER, offset);
  auto ps_constants = make_buffer(16, D3D11_BIND_CONSTANT_BUFFER, color);
  ID3D11Buffer* vs_buffers[] = {vs_constants.get()};
  ID3D11Buffer* ps_buffers[] = {ps_constants.get()};
  context->VSSetConstantBuffers(0, 1, vs_buffers);
  context->PSSetConstantBuffers(0, 1, ps_buffers);
  context->VSSetShader(vertex.get(), nullptr, 0);
  context->PSSetShader(pixel.get(), nullptr, 0);
  context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  context->Draw(3, 0);
  const auto pixels = read_rgba(target.texture.get());
  // Index 3 * 8 + 1 is pixel (1, 3), left of the moved triangle.
  EXPECT_EQ(pixels[3 * 8 + 1], (Rgba{0, 0, 255, 255})) << "left half untouched";
  EXPECT_EQ(pixels[3 * 8 + 6], (Rgba{0, 255, 0, 255})) << "right half in the pixel stage's colour";
}

// Point sampling of a 2x2 texture over texture coordinates -1..2, as Direct3D addresses it.
struct AddressCase {
  D3D11_TEXTURE_ADDRESS_MODE mode;
  const char* name;
};

class AddressModeTest : public RenderTest, public ::testing::WithParamInterface<AddressCase> {};

// t = u × 2 puts texel 0 at [0, 1) and texel 1 at [1, 2). For u = -0.375, t = -0.75 and i = -1:
// wrap gives 1, mirror 0, clamp 0, border -1, mirror_once 0. Mirror repeats 0, 1, 1, 0 every four
// steps. Any other mode returns -2, which the caller treats like the border.
int reference_texel(D3D11_TEXTURE_ADDRESS_MODE mode, float u) {
  // Texel index of coordinate u in a two-texel texture, -1 for the border.
  const float t = u * 2.0f;
  const int i = static_cast<int>(std::floor(t));
  switch (mode) {
    case D3D11_TEXTURE_ADDRESS_WRAP:
      return ((i % 2) + 2) % 2;
    case D3D11_TEXTURE_ADDRESS_MIRROR: {
      const int period = ((i % 4) + 4) % 4;
      return period < 2 ? period : 3 - period;
    }
    case D3D11_TEXTURE_ADDRESS_CLAMP:
      return std::clamp(i, 0, 1);
    case D3D11_TEXTURE_ADDRESS_BORDER:
      return (i < 0 || i > 1) ? -1 : i;
    case D3D11_TEXTURE_ADDRESS_MIRROR_ONCE:
      return std::clamp(i < 0 ? -i - 1 : i, 0, 1);
    default:
      return -2;
  }
}

// Twelve pixels span the three units from -1 to 2, two pixels per texel. The row pitch of 8 bytes
// is two texels of 4 bytes.
TEST_P(AddressModeTest, SamplesLikeDirect3D) {
  const Rgba texels[4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 0, 255}};
  auto texture = make_texture(texture_desc(2, 2, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE), texels, 8);
  Target target = make_target(12, 12);
  bind_target(target);
  auto samp = sampler(D3D11_FILTER_MIN_MAG_MIP_POINT, GetParam().mode);
  draw_textured(texture.get(), samp.get(), -1.0f, 2.0f);
  const auto pixels = read_rgba(target.texture.get());
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 12; ++x) {
      // Pixel centres give t = -2 + (x + 0.5) / 2, always at .25 or .75, so floor never lands on a
      // texel edge. For x = 0, u = -0.875.
      const float u = -1.0f + (x + 0.5f) / 12.0f * 3.0f, v = -1.0f + (y + 0.5f) / 12.0f * 3.0f;
      const int tx = reference_texel(GetParam().mode, u), ty = reference_texel(GetParam().mode, v);
      // Border texels read the sampler's magenta border colour.
      const Rgba expected = (tx < 0 || ty < 0) ? Rgba{255, 0, 255, 255} : texels[ty * 2 + tx];
      ASSERT_EQ(pixels[y * 12 + x], expected) << GetParam().name << " at " << x << "," << y;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryMode, AddressModeTest,
                         ::testing::Values(AddressCase{D3D11_TEXTURE_ADDRESS_WRAP, "wrap"},
                                           AddressCase{D3D11_TEXTURE_ADDRESS_MIRROR, "mirror"},
                                           AddressCase{D3D11_TEXTURE_ADDRESS_CLAMP, "clamp"},
                                           AddressCase{D3D11_TEXTURE_ADDRESS_BORDER, "border"},
                                           AddressCase{D3D11_TEXTURE_ADDRESS_MIRROR_ONCE, "mirror_once"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A 2 × 1 texture drawn over 4 × 4 pixels with u from 0 to 1.
TEST_F(RenderTest, PointAndLinearFilters) {
  // Black and white texels; the middle of the target samples halfway between them.
  const Rgba texels[2] = {{0, 0, 0, 255}, {255, 255, 255, 255}};
  auto texture = make_texture(texture_desc(2, 1, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE), texels, 8);
  struct Case {
    D3D11_FILTER filter;
    int low, high;
  };
  // Point sampling must give exactly 0. Linear gives 255 × 0.25 = 63.75, accepted from 60 to 68.
  for (const Case c : {Case{D3D11_FILTER_MIN_MAG_MIP_POINT, 0, 0}, Case{D3D11_FILTER_MIN_MAG_MIP_LINEAR, 60, 68}}) {
    Target target = make_target(4, 4);
    bind_target(target);
    auto samp = sampler(c.filter, D3D11_TEXTURE_ADDRESS_CLAMP);
    draw_textured(texture.get(), samp.get(), 0.0f, 1.0f);
    // Pixel 1 samples u = 0.375: texel 0 with point sampling, a quarter of texel 1 with linear filtering.
    const int value = read_rgba(target.texture.get())[1].r;
    EXPECT_GE(value, c.low) << c.filter;
    EXPECT_LE(value, c.high) << c.filter;
  }
}

// 256 distinct texels on a 16 × 16 target of the same size, so each pixel point-samples one texel
// centre. All four bytes must survive the unorm conversion both ways. The row pitch is 16 × 4 = 64
// bytes.
TEST_F(RenderTest, EightBitValuesRoundTripExactly) {
  std::vector<Rgba> texels(256);
  for (int i = 0; i < 256; ++i)
    texels[i] = {std::uint8_t(i), std::uint8_t(255 - i), std::uint8_t((i * 7) & 255), std::uint8_t((i * 13) & 255)};
  auto texture =
      make_texture(texture_desc(16, 16, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE), texels.data(), 64);
  Target target = make_target(16, 16);
  bind_target(target);
  auto samp = sampler(D3D11_FILTER_MIN_MAG_MIP_POINT, D3D11_TEXTURE_ADDRESS_CLAMP);
  draw_textured(texture.get(), samp.get(), 0.0f, 1.0f);
  EXPECT_EQ(read_rgba(target.texture.get()), texels);
}

// A texture that a draw sampled, cleared while that draw may still be in the
// driver's hands, then another target cleared: whichever way the texture is
// read next (a staging copy, a copy into another texture first), the read
// sees the clear. Mesa's software rasteriser, drawing on threads of its own,
// let such a read go ahead of the clear in most runs.
TEST_F(RenderTest, AClearOfATextureADrawSampledIsSeenByTheNextRead) {
  constexpr float kGreen[4] = {0, 1, 0, 1};
  auto samp = sampler(D3D11_FILTER_MIN_MAG_MIP_POINT, D3D11_TEXTURE_ADDRESS_CLAMP);
  for (const bool through_copy : {false, true}) {
    SCOPED_TRACE(through_copy ? "copied into another texture first" : "staging copy");
    // The race is lost in most runs, not all: a few rounds make it certain.
    for (int round = 0; round < 10; ++round) {
      // New textures each round: `sampled` is read by the draw into `drawn`, then cleared again.
      Target sampled = make_target(64, 64);
      Target drawn = make_target(64, 64);
      context->ClearRenderTargetView(sampled.view.get(), kRed);
      bind_target(drawn);
      draw_textured(sampled.texture.get(), samp.get(), 0.0f, 1.0f);
      context->ClearRenderTargetView(sampled.view.get(), kGreen);
      context->ClearRenderTargetView(drawn.view.get(), kBlue);
      // Shares the texture. The copy branch replaces it with a new texture of the same description
      // that receives a copy of `sampled`.
      com_ptr<ID3D11Texture2D> read = sampled.texture;
      if (through_copy) {
        read = make_texture(texture_desc(64, 64, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE));
        context->CopyResource(read.get(), sampled.texture.get());
      }
      const std::vector<Rgba> pixels = read_rgba(read.get());
      // Any texel not green missed the second clear.
      const auto stale = std::count_if(pixels.begin(), pixels.end(), [](Rgba p) { return p != Rgba{0, 255, 0, 255}; });
      if (stale != 0) {
        ADD_FAILURE() << stale << " of " << pixels.size() << " texels do not show the clear in round " << round
                      << ", the first " << pixels[0];
        // Stops after the first stale round, so each reading path reports at most one failure.
        break;
      }
    }
  }
}

// Direct3D reads zeros from a slot that holds no view, also where a view
// was bound until it went. A view of a whole texture is the texture's own GL
// name: its release deletes nothing, and the unit must not go on sampling it.
TEST_F(RenderTest, ASlotWithoutAViewReadsZerosAlsoOnceItsViewWasReleased) {
  // A 2 × 2 red texture, 8 bytes per row, that the first pass samples to prove a view was live.
  const Rgba red[4] = {{255, 0, 0, 255}, {255, 0, 0, 255}, {255, 0, 0, 255}, {255, 0, 0, 255}};
  auto texture = make_texture(texture_desc(2, 2, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE), red, 8);
  auto samp = sampler(D3D11_FILTER_MIN_MAG_MIP_POINT, D3D11_TEXTURE_ADDRESS_CLAMP);
  for (const bool bound_before : {false, true}) {
    SCOPED_TRACE(bound_before ? "a view was bound and released" : "no view was ever bound");
    if (bound_before) {
      Target first = make_target(4, 4);
      bind_target(first);
      draw_textured(texture.get(), samp.get(), 0.0f, 1.0f);
      ASSERT_EQ(read_rgba(first.texture.get())[0], red[0]);
      context->ClearState();  // the context held the view's last reference
    }
    Target target = make_target(4, 4);
    context->ClearRenderTargetView(target.view.get(), kBlue);
    bind_target(target);
    // A null texture leaves t0 without a view. All 16 pixels must be {0, 0, 0, 0}, unlike both the
    // red texture and the blue clear.
    draw_textured(nullptr, samp.get(), 0.0f, 1.0f);
    std::vector<Rgba> pixels = read_rgba(target.texture.get());
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), Rgba{0, 0, 0, 0}), 16) << "the first " << pixels[0];
    // A cube the shader samples reads zeros too.
    context->ClearRenderTargetView(target.view.get(), kBlue);
    // t0 still holds no view from the call above. Direction (1, 0, 0) picks the +X face of
    // whatever cube the shader would sample.
    draw_fullscreen(fullscreen_cube_ps, fullscreen_cube_ps_size, {{0.5f}, {}, {1, 0, 0, 0}});
    pixels = read_rgba(target.texture.get());
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), Rgba{0, 0, 0, 0}), 16) << "the first " << pixels[0];
  }
}

TEST_F(RenderTest, MipLevelsAreSampledByLevelOfDetail) {
  // 8x8 with four levels, each level a colour of its own.
  const Rgba colors[4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}};
  // The outer vector may reallocate as levels are added, but moving an inner vector keeps its
  // buffer, so pointers already stored in `initial` stay valid.
  std::vector<std::vector<Rgba>> levels;
  D3D11_SUBRESOURCE_DATA initial[4];
  for (UINT level = 0; level < 4; ++level) {
    // Levels are 8, 4, 2 and 1 texels wide. The row pitch is size × 4 bytes.
    const UINT size = 8 >> level;
    levels.emplace_back(size * size, colors[level]);
    initial[level] = {levels.back().data(), size * 4, 0};
  }
  com_ptr<ID3D11Texture2D> texture;
  const auto desc =
      texture_desc(8, 8, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE, D3D11_USAGE_DEFAULT, 0, 4);
  ASSERT_EQ(device->CreateTexture2D(&desc, initial, texture.put()), S_OK);
  struct Case {
    float lod;
    float max_lod;
    Rgba expected;
  };
  // Explicit levels 0 to 3 each read their own colour. With max_lod 1 a request for level 3 is
  // clamped to level 1, green. Index 5 is pixel (1, 1).
  for (const Case c : {Case{0, 100, colors[0]}, Case{1, 100, colors[1]}, Case{2, 100, colors[2]},
                       Case{3, 100, colors[3]}, Case{3, 1, colors[1]}}) {
    Target target = make_target(4, 4);
    bind_target(target);
    auto samp = sampler(D3D11_FILTER_MIN_MAG_MIP_POINT, D3D11_TEXTURE_ADDRESS_CLAMP, c.max_lod);
    draw_textured(texture.get(), samp.get(), 0.0f, 1.0f, c.lod);
    EXPECT_EQ(read_rgba(target.texture.get())[5], c.expected) << "lod " << c.lod << " max " << c.max_lod;
  }
  // Automatic level of detail: an 8x8 texture drawn onto 2x2 pixels reads level 2.
  Target small = make_target(2, 2);
  bind_target(small);
  auto samp = sampler(D3D11_FILTER_MIN_MAG_MIP_POINT, D3D11_TEXTURE_ADDRESS_CLAMP);
  // Eight texels over two pixels is four texels per pixel, and log2 of 4 selects level 2, blue.
  draw_textured(texture.get(), samp.get(), 0.0f, 1.0f, 0, true);
  EXPECT_EQ(read_rgba(small.texture.get())[0], colors[2]);
}

// Faces are filled in Direct3D array order +X, -X, +Y, -Y, +Z, -Z. Each face's colour must come
// back for the lookup vector along the same axis.
TEST_F(RenderTest, CubeFacesInDirect3DOrder) {
  const Rgba faces[6] = {{255, 0, 0, 255},   {0, 255, 0, 255},   {0, 0, 255, 255},
                         {255, 255, 0, 255}, {0, 255, 255, 255}, {255, 0, 255, 255}};
  std::vector<Rgba> face_texels[6];
  D3D11_SUBRESOURCE_DATA initial[6];
  for (int f = 0; f < 6; ++f) {
    face_texels[f].assign(4, faces[f]);
    // Each face is 2 × 2 texels of 4 bytes, a row pitch of 8.
    initial[f] = {face_texels[f].data(), 8, 0};
  }
  com_ptr<ID3D11Texture2D> cube;
  const auto desc = texture_desc(2, 2, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE, D3D11_USAGE_DEFAULT, 0,
                                 1, 6, D3D11_RESOURCE_MISC_TEXTURECUBE);
  ASSERT_EQ(device->CreateTexture2D(&desc, initial, cube.put()), S_OK);
  com_ptr<ID3D11ShaderResourceView> view;
  ASSERT_EQ(device->CreateShaderResourceView(cube.get(), nullptr, view.put()), S_OK);
  D3D11_SHADER_RESOURCE_VIEW_DESC view_desc{};
  view->GetDesc(&view_desc);
  EXPECT_EQ(view_desc.ViewDimension, D3D11_SRV_DIMENSION_TEXTURECUBE);
  const float directions[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  for (int f = 0; f < 6; ++f) {
    Target target = make_target(2, 2);
    bind_target(target);
    ID3D11ShaderResourceView* views[] = {view.get()};
    // draw_fullscreen does not touch shader resources, so the cube view bound here at t0 stays
    // bound for its draw.
    context->PSSetShaderResources(0, 1, views);
    FullscreenParams params{{0.5f}, {0, 0, 0, 1}, {directions[f][0], directions[f][1], directions[f][2], 0}};
    draw_fullscreen(fullscreen_cube_ps, fullscreen_cube_ps_size, params);
    EXPECT_EQ(read_rgba(target.texture.get())[0], faces[f]) << "face " << f;
  }
}

TEST_F(RenderTest, MultisampledTargetResolves) {
  UINT levels = 0;
  ASSERT_EQ(device->CheckMultisampleQualityLevels(DXGI_FORMAT_R8G8B8A8_UNORM, 4, &levels), S_OK);
  // Zero quality levels for four samples means the format cannot be used that way, so the test is
  // skipped instead of failing.
  if (levels == 0) GTEST_SKIP() << "4x multisampling not supported by this GL";
  auto desc = texture_desc(8, 8, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_RENDER_TARGET);
  desc.SampleDesc = {4, D3D11_STANDARD_MULTISAMPLE_PATTERN};
  auto msaa = make_texture(desc);
  // Built by hand because the multisampled texture needs its own render target view.
  Target target;
  target.texture = msaa;
  ASSERT_EQ(device->CreateRenderTargetView(msaa.get(), nullptr, target.view.put()), S_OK);
  bind_target(target);
  context->ClearRenderTargetView(target.view.get(), kBlue);
  use_color_pipeline();
  draw_colored({{-1, 1, 0, 0, 1, 0, 1}, {1, 1, 0, 0, 1, 0, 1}, {-1, -1, 0, 0, 1, 0, 1}});
  auto resolved = make_texture(texture_desc(8, 8, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE));
  context->ResolveSubresource(resolved.get(), 0, msaa.get(), 0, DXGI_FORMAT_R8G8B8A8_UNORM);
  const auto pixels = read_rgba(resolved.get());
  EXPECT_EQ(pixels[0], (Rgba{0, 255, 0, 255}));
  // Index 63 is the bottom-right pixel, outside the green triangle.
  EXPECT_EQ(pixels[63], (Rgba{0, 0, 255, 255}));
  // Pixel (7, 0) has its centre at (7.5, 0.5), on the edge x + y = 8, so its four samples are
  // split between green and blue.
  const Rgba edge = pixels[7];  // on the diagonal: a mix of both
  EXPECT_GT(edge.g, 0);
  EXPECT_GT(edge.b, 0);
}

TEST_F(RenderTest, InputLayoutMustSupplyEveryShaderInput) {
  struct Case {
    std::vector<D3D11_INPUT_ELEMENT_DESC> elements;
    HRESULT expected;
  };
  // color_vs reads POSITION and COLOR with index 0. The first case lacks COLOR, and the second
  // offers only COLOR with index 1; both are refused. The third is accepted: a lowercase semantic
  // name, COLOR from slot 1, and an extra NORMAL the shader does not read.
  const std::vector<Case> cases = {
      {{{"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0}}, E_INVALIDARG},
      {{{"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"COLOR", 1, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 12, D3D11_INPUT_PER_VERTEX_DATA, 0}},
       E_INVALIDARG},
      {{{"position", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"COLOR", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 1, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"NORMAL", 0, DXGI_FORMAT_R32G32B32_FLOAT, 2, 0, D3D11_INPUT_PER_VERTEX_DATA, 0}},
       S_OK},
  };
  for (const Case& c : cases) {
    com_ptr<ID3D11InputLayout> input;
    EXPECT_EQ(device->CreateInputLayout(c.elements.data(), static_cast<UINT>(c.elements.size()), color_vs,
                                        color_vs_size, input.put()),
              c.expected);
    // The layout pointer must be null exactly when creation is expected to fail.
    EXPECT_EQ(input == nullptr, FAILED(c.expected));
  }
}

TEST_F(RenderTest, ShadersOfAnotherStageOrNotSpirvAreRefused) {
  com_ptr<ID3D11VertexShader> vertex;
  com_ptr<ID3D11PixelShader> pixel;
  // Each stage's bytecode is refused by the other stage's create call.
  EXPECT_EQ(device->CreateVertexShader(color_ps, color_ps_size, nullptr, vertex.put()), E_INVALIDARG);
  EXPECT_EQ(device->CreatePixelShader(color_vs, color_vs_size, nullptr, pixel.put()), E_INVALIDARG);
  const std::string text = "float4 main() : SV_Target { return 0; }";
  // Source text in place of bytecode is refused.
  EXPECT_EQ(device->CreatePixelShader(text.data(), text.size(), nullptr, pixel.put()), E_INVALIDARG);
  std::vector<unsigned char> truncated(color_ps, color_ps + color_ps_size / 2);
  // Half the bytecode, rounded down to a multiple of four bytes. Only failure is checked, not
  // which code.
  EXPECT_TRUE(FAILED(device->CreatePixelShader(truncated.data(), truncated.size() & ~3u, nullptr, pixel.put())));
  // Each refused creation leaves its pointer null.
  EXPECT_EQ(vertex, nullptr);
  EXPECT_EQ(pixel, nullptr);
}

}  // namespace
