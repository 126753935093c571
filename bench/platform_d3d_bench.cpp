// The Direct3D layer against the same work done with raw OpenGL calls on a
// context of the benchmark's own: a frame of 2,000 draws with state changes,
// and upload / read-back of a 1920 x 1080 RGBA8 image. Each iteration times
// both; the counters give the layer's time, the raw time and their ratio.
// Last, what an unchanged frame of many command lists costs the layer, which
// leaves them all out.

#include <benchmark/benchmark.h>
#include <epoxy/egl.h>
#include <epoxy/gl.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_textured_ps.hpp"
#include "bench_tinted_ps.hpp"
#include "bench_vs.hpp"
#include "platform/d3d11.hpp"
#include "platform/testing_d3d.hpp"
#include "platform/winrt.hpp"

namespace {

using winrt::com_ptr;
using Clock = std::chrono::steady_clock;

// Each frame draws kDraws quads into a kTarget x kTarget render target; the upload and read-back
// benchmarks move one kImageWidth x kImageHeight RGBA8 image.
constexpr int kDraws = 2000;
constexpr UINT kTarget = 256;
constexpr UINT kImageWidth = 1920, kImageHeight = 1080;

// Turns any failing Direct3D call into an exception, so a scene that could not be built never gets
// timed.
void check(HRESULT hr) {
  if (FAILED(hr)) throw std::runtime_error("Direct3D call failed");
}

// Two vec4s, 32 bytes, laid out like the std140 VertexDraw and PixelDraw blocks of the raw
// shaders, so the same struct fills the layer's constant buffer and the raw uniform buffer.
struct DrawConstants {
  float offset_scale[4];
  float color[4];
};

// Places draw i on a 40 x 50 grid over clip space, each quad 0.05 wide and 0.04 high, with a
// colour from i mod 7, 5 and 3 and alpha 0.5. For i = 41: x = 1/20 - 1 = -0.95, y = 1/25 - 1 =
// -0.96, colour (6/7, 0.2, 2/3, 0.5). With 2000 draws, i / 40 runs from 0 to 49, so each of the
// 2000 cells gets exactly one quad.
DrawConstants constants_for(int i) {
  const float x = float(i % 40) / 20.0f - 1.0f, y = float((i / 40) % 50) / 25.0f - 1.0f;
  return {{x, y, 0.05f, 0.04f}, {float(i % 7) / 7.0f, float(i % 5) / 5.0f, float(i % 3) / 3.0f, 0.5f}};
}

// ---------------------------------------------------------------------------
// Through the layer

struct LayerScene {
  // Device and immediate context; every call below goes through them.
  com_ptr<ID3D11Device> device;
  com_ptr<ID3D11DeviceContext> context;
  // target is the 256 x 256 picture a frame draws into; probe is a 1 x 1 staging texture into
  // which one texel is copied to wait for the GPU.
  com_ptr<ID3D11Texture2D> target, probe;
  com_ptr<ID3D11RenderTargetView> rtv;
  com_ptr<ID3D11VertexShader> vs;
  // ps[0] is the textured shader and ps[1] the tinted one; frame() alternates them on each draw.
  com_ptr<ID3D11PixelShader> ps[2];
  com_ptr<ID3D11InputLayout> layout;
  com_ptr<ID3D11Buffer> vertices, constants;
  // Three 16 x 16 textures with their views, cycled one per draw.
  com_ptr<ID3D11Texture2D> textures[3];
  com_ptr<ID3D11ShaderResourceView> views[3];
  com_ptr<ID3D11SamplerState> sampler;
  // blends[0] has blending off and blends[1] has source-alpha blending; the factors are the same,
  // so only the enable differs, as in the raw side's glEnable / glDisable.
  com_ptr<ID3D11BlendState> blends[2];
  com_ptr<ID3D11RasterizerState> no_culling;

  // Builds everything up front on a hardware device, with check() on each call, so frame() only
  // binds and draws.
  LayerScene() {
    check(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION, device.put(),
                            nullptr, context.put()));
    // Fields in declaration order: width, height, one mip, one slice, format, one sample, default
    // usage, bound as render target, no CPU access, no flags.
    D3D11_TEXTURE2D_DESC desc{
        kTarget, kTarget, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_RENDER_TARGET,
        0,       0};
    check(device->CreateTexture2D(&desc, nullptr, target.put()));
    check(device->CreateRenderTargetView(target.get(), nullptr, rtv.put()));
    // Staging usage with CPU read access is what lets frame() Map the probe after copying a texel
    // into it.
    D3D11_TEXTURE2D_DESC probe_desc{
        1, 1, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ, 0};
    check(device->CreateTexture2D(&probe_desc, nullptr, probe.put()));
    using namespace corvan::shaders;
    check(device->CreateVertexShader(bench_vs, bench_vs_size, nullptr, vs.put()));
    check(device->CreatePixelShader(bench_textured_ps, bench_textured_ps_size, nullptr, ps[0].put()));
    check(device->CreatePixelShader(bench_tinted_ps, bench_tinted_ps_size, nullptr, ps[1].put()));
    // A single float2 position at offset 0 in slot 0, which is why frame() binds the vertex buffer
    // with a stride of 8 bytes.
    const D3D11_INPUT_ELEMENT_DESC element{"POSITION", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA,
                                           0};
    check(device->CreateInputLayout(&element, 1, bench_vs, bench_vs_size, layout.put()));
    // Six vertices, two triangles covering the unit square; the vertex stage scales and offsets
    // them per draw.
    const float quad[12] = {0, 0, 1, 0, 0, 1, 1, 0, 1, 1, 0, 1};
    D3D11_BUFFER_DESC vb{sizeof(quad), D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
    D3D11_SUBRESOURCE_DATA vb_data{quad, 0, 0};
    check(device->CreateBuffer(&vb, &vb_data, vertices.put()));
    D3D11_BUFFER_DESC cb{sizeof(DrawConstants), D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0, 0, 0};
    check(device->CreateBuffer(&cb, nullptr, constants.put()));
    for (int t = 0; t < 3; ++t) {
      // A different solid texel value for each t; the high byte is always ff, and the row pitch of
      // 64 on the next line is 16 texels of 4 bytes.
      std::vector<std::uint32_t> texels(16 * 16, 0xff000000u | (0x405080u << t));
      D3D11_TEXTURE2D_DESC td{
          16, 16, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, 0};
      D3D11_SUBRESOURCE_DATA data{texels.data(), 64, 0};
      check(device->CreateTexture2D(&td, &data, textures[t].put()));
      check(device->CreateShaderResourceView(textures[t].get(), nullptr, views[t].put()));
    }
    // Linear filtering with clamped addressing, anisotropy 1 and LOD range 0 to FLOAT32_MAX; these
    // textures have a single mip level.
    D3D11_SAMPLER_DESC sd{D3D11_FILTER_MIN_MAG_MIP_LINEAR,
                          D3D11_TEXTURE_ADDRESS_CLAMP,
                          D3D11_TEXTURE_ADDRESS_CLAMP,
                          D3D11_TEXTURE_ADDRESS_CLAMP,
                          0,
                          1,
                          D3D11_COMPARISON_NEVER,
                          {},
                          0,
                          D3D11_FLOAT32_MAX};
    check(device->CreateSamplerState(&sd, sampler.put()));
    // Solid fill, no culling and depth clipping on, so a quad is drawn whichever way its triangles
    // wind.
    const D3D11_RASTERIZER_DESC rd{D3D11_FILL_SOLID, D3D11_CULL_NONE, FALSE, 0, 0, 0, TRUE, FALSE, FALSE, FALSE};
    check(device->CreateRasterizerState(&rd, no_culling.put()));
    for (int b = 0; b < 2; ++b) {
      D3D11_BLEND_DESC bd{};
      bd.RenderTarget[0] = {
          b == 1,          D3D11_BLEND_SRC_ALPHA, D3D11_BLEND_INV_SRC_ALPHA, D3D11_BLEND_OP_ADD,
          D3D11_BLEND_ONE, D3D11_BLEND_ZERO,      D3D11_BLEND_OP_ADD,        D3D11_COLOR_WRITE_ENABLE_ALL};
      check(device->CreateBlendState(&bd, blends[b].put()));
    }
  }

  // Texel (0, 0) after the last frame, compared with RawScene::last_pixel to check that both drew
  // the same picture.
  std::uint32_t last_pixel = 0;

  // Binds every per-frame state on each call, so no frame depends on what an earlier call left
  // bound. Each draw then changes its constants, shader (i % 2), texture (i % 3) and blend ((i /
  // 2) % 2), so the combination repeats every 12 draws.
  void frame() {
    ID3D11DeviceContext* c = context.get();
    ID3D11RenderTargetView* targets[] = {rtv.get()};
    c->OMSetRenderTargets(1, targets, nullptr);
    const D3D11_VIEWPORT viewport{0, 0, float(kTarget), float(kTarget), 0, 1};
    c->RSSetViewports(1, &viewport);
    c->RSSetState(no_culling.get());
    const float clear[4] = {0, 0, 0, 1};
    c->ClearRenderTargetView(rtv.get(), clear);
    c->IASetInputLayout(layout.get());
    ID3D11Buffer* vb[] = {vertices.get()};
    const UINT stride = 8, offset = 0;
    c->IASetVertexBuffers(0, 1, vb, &stride, &offset);
    c->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    c->VSSetShader(vs.get(), nullptr, 0);
    ID3D11SamplerState* samplers[] = {sampler.get()};
    c->PSSetSamplers(0, 1, samplers);
    ID3D11Buffer* cbs[] = {constants.get()};
    for (int i = 0; i < kDraws; ++i) {
      const DrawConstants dc = constants_for(i);
      // A null box replaces the whole 32-byte buffer with this draw's constants.
      c->UpdateSubresource(constants.get(), 0, nullptr, &dc, 0, 0);
      c->VSSetConstantBuffers(0, 1, cbs);
      c->PSSetConstantBuffers(0, 1, cbs);
      c->PSSetShader(ps[i % 2].get(), nullptr, 0);
      ID3D11ShaderResourceView* srv[] = {views[i % 3].get()};
      c->PSSetShaderResources(0, 1, srv);
      // Draws 0 and 1 are opaque, 2 and 3 blended, and so on.
      c->OMSetBlendState(blends[(i / 2) % 2].get(), nullptr, D3D11_DEFAULT_SAMPLE_MASK);
      c->Draw(6, 0);
    }
    // The frame is done when a pixel of it can be read.
    const D3D11_BOX box{0, 0, 0, 1, 1, 1};
    // The box spans texel (0, 0). The Map below cannot return before this copy, and so every draw
    // before it, has completed; that wait is part of the frame's time.
    c->CopySubresourceRegion(probe.get(), 0, 0, 0, 0, target.get(), 0, &box);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    check(c->Map(probe.get(), 0, D3D11_MAP_READ, 0, &mapped));
    last_pixel = *static_cast<const std::uint32_t*>(mapped.pData);
    c->Unmap(probe.get(), 0);
  }
};

// ---------------------------------------------------------------------------
// The same GL calls the layer makes, on a context of our own

constexpr const char* kRawVertex = R"(#version 450
layout(binding = 0, std140) uniform VertexDraw { vec4 offset_scale; vec4 color; } d;
layout(location = 0) in vec2 pos;
out vec2 uv;
void main() { gl_Position = vec4(pos * d.offset_scale.zw + d.offset_scale.xy, 0.5, 1.0); uv = pos; })";
// The pixel stage's block and sampler use binding 16, matching frame()'s glBindBufferBase(..., 16,
// ...), glBindSampler(16) and glBindTextureUnit(16); the block has the same layout as the vertex
// block at binding 0.
constexpr const char* kRawTextured = R"(#version 450
layout(binding = 16, std140) uniform PixelDraw { vec4 offset_scale; vec4 color; } d;
layout(binding = 16) uniform sampler2D tex;
in vec2 uv;
layout(location = 0) out vec4 result;
void main() { result = texture(tex, uv) * d.color; })";
// Same bindings as the textured shader; only the colour formula differs, mirroring ps[1].
constexpr const char* kRawTinted = R"(#version 450
layout(binding = 16, std140) uniform PixelDraw { vec4 offset_scale; vec4 color; } d;
layout(binding = 16) uniform sampler2D tex;
in vec2 uv;
layout(location = 0) out vec4 result;
void main() { result = d.color + texture(tex, uv) * 0.5; })";

// Compile status is not read here; a failed compile shows up as the link-status check in
// RawScene's constructor.
GLuint compile(GLenum stage, const char* source) {
  const GLuint shader = glCreateShader(stage);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  return shader;
}

// Holds a GL 4.5 core context made current on the constructing thread, so frame() and the
// benchmarks' raw lambdas run on that same thread. target and fbo mirror the layer's render
// target, and image is the full-HD texture for upload and read-back.
struct RawScene {
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLContext context = EGL_NO_CONTEXT;
  GLuint target = 0, fbo = 0, programs[2] = {}, vao = 0, vertices = 0, ubo = 0, textures[3] = {}, sampler = 0;
  GLuint image = 0;
  std::uint32_t last_pixel = 0;

  RawScene() {
    // A surfaceless display and a context with no config or surface; the only drawing goes to fbo.
    display = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (!eglInitialize(display, nullptr, nullptr) || !eglBindAPI(EGL_OPENGL_API)) throw std::runtime_error("no EGL");
    const EGLint attributes[] = {
        EGL_CONTEXT_MAJOR_VERSION,           4,       EGL_CONTEXT_MINOR_VERSION, 5, EGL_CONTEXT_OPENGL_PROFILE_MASK,
        EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
    context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    if (context == EGL_NO_CONTEXT || !eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context))
      throw std::runtime_error("no GL 4.5 context");
    // Upper-left origin and a 0..1 depth range match Direct3D's conventions, so a quad lands on
    // the same texels as through the layer, which the last_pixel comparison relies on.
    glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    // Rows are packed and unpacked with no padding, like the layer's row pitch of width * 4.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glCreateTextures(GL_TEXTURE_2D, 1, &target);
    glTextureStorage2D(target, 1, GL_RGBA8, kTarget, kTarget);
    glCreateFramebuffers(1, &fbo);
    glNamedFramebufferTexture(fbo, GL_COLOR_ATTACHMENT0, target, 0);
    // One vertex shader is attached to both programs.
    const GLuint vs = compile(GL_VERTEX_SHADER, kRawVertex);
    const char* pixel[2] = {kRawTextured, kRawTinted};
    for (int p = 0; p < 2; ++p) {
      programs[p] = glCreateProgram();
      const GLuint fs = compile(GL_FRAGMENT_SHADER, pixel[p]);
      glAttachShader(programs[p], vs);
      glAttachShader(programs[p], fs);
      glLinkProgram(programs[p]);
      GLint linked = 0;
      glGetProgramiv(programs[p], GL_LINK_STATUS, &linked);
      if (!linked) throw std::runtime_error("raw GL program does not link");
    }
    const float quad[12] = {0, 0, 1, 0, 0, 1, 1, 0, 1, 1, 0, 1};
    glCreateBuffers(1, &vertices);
    // The storage flag lets glNamedBufferSubData write the buffer later; frame() relies on it for
    // the uniform buffer.
    glNamedBufferStorage(vertices, sizeof(quad), quad, GL_DYNAMIC_STORAGE_BIT);
    glCreateVertexArrays(1, &vao);
    // Attribute 0 is two floats read from binding 0, whose buffer and stride of 8 are set in
    // frame().
    glEnableVertexArrayAttrib(vao, 0);
    glVertexArrayAttribFormat(vao, 0, 2, GL_FLOAT, GL_FALSE, 0);
    glVertexArrayAttribBinding(vao, 0, 0);
    glCreateBuffers(1, &ubo);
    glNamedBufferStorage(ubo, sizeof(DrawConstants), nullptr, GL_DYNAMIC_STORAGE_BIT);
    for (int t = 0; t < 3; ++t) {
      // Same texel values as the layer's textures, so both sides sample the same colours.
      std::vector<std::uint32_t> texels(16 * 16, 0xff000000u | (0x405080u << t));
      glCreateTextures(GL_TEXTURE_2D, 1, &textures[t]);
      glTextureStorage2D(textures[t], 1, GL_RGBA8, 16, 16);
      glTextureSubImage2D(textures[t], 0, 0, 0, 16, 16, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    }
    glCreateSamplers(1, &sampler);
    glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // Storage only, with no contents; the upload benchmark fills it, and the read-back benchmark
    // fills it before timing.
    glCreateTextures(GL_TEXTURE_2D, 1, &image);
    glTextureStorage2D(image, 1, GL_RGBA8, kImageWidth, kImageHeight);
  }
  // Releases the context from this thread before destroying it.
  ~RawScene() {
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display, context);
  }

  // Same picture as LayerScene::frame, but program, texture and blend state are set only when they
  // change. The trackers start at 0 and -1 on every call, so the first draw always binds them.
  void frame() {
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
    glViewportIndexedf(0, 0, 0, float(kTarget), float(kTarget));
    glDepthRangeIndexed(0, 0, 1);
    const float clear[4] = {0, 0, 0, 1};
    glClearNamedFramebufferfv(fbo, GL_COLOR, 0, clear);
    glBindVertexArray(vao);
    glVertexArrayVertexBuffer(vao, 0, vertices, 0, 8);
    glBindSampler(16, sampler);
    // One uniform buffer serves both stages: binding 0 for the vertex block, 16 for the pixel
    // block.
    glBindBufferBase(GL_UNIFORM_BUFFER, 0, ubo);
    glBindBufferBase(GL_UNIFORM_BUFFER, 16, ubo);
    GLuint bound_program = 0, bound_texture = 0;
    int blend_state = -1;
    for (int i = 0; i < kDraws; ++i) {
      const DrawConstants dc = constants_for(i);
      glNamedBufferSubData(ubo, 0, sizeof(dc), &dc);
      if (programs[i % 2] != bound_program) glUseProgram(bound_program = programs[i % 2]);
      if (textures[i % 3] != bound_texture) glBindTextureUnit(16, bound_texture = textures[i % 3]);
      // On each blend change the function, equation and mask are set again, along with the enable.
      if ((i / 2) % 2 != blend_state) {
        blend_state = (i / 2) % 2;
        if (blend_state)
          glEnable(GL_BLEND);
        else
          glDisable(GL_BLEND);
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ZERO);
        glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
      }
      glDrawArrays(GL_TRIANGLES, 0, 6);
    }
    // Reading texel (0, 0) of the target waits for all draws before it, like the layer's Map of
    // the probe.
    glGetTextureSubImage(target, 0, 0, 0, 0, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, 4, &last_pixel);
  }
};

// Returns the upper middle for an even count: for {1, 2, 3, 4} it returns 3. Returns 0 for no
// values. nth_element reorders the caller's vector.
double median(std::vector<double>& values) {
  if (values.empty()) return 0;
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

// Reads the given clock and returns it in seconds.
double cpu_seconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Times `layer` and `raw` alternately; reports layer time per iteration and the
// ratio of the means, and also of the medians: on a busy machine a thread
// preempted now and then (the layer hands its work to a second thread) skews
// the means more than the typical cost. Wall time on a shared machine mostly
// measures the other programs, so each side's CPU time is reported too: the
// whole process's (GL threads, the driver's own threads, any spinning) and the
// calling thread's.
template <class Layer, class Raw>
void compare(benchmark::State& state, Layer&& layer, Raw&& raw) {
  // One untimed call of each side first, so their first-call costs stay out of the figures.
  layer();
  raw();
  double layer_seconds = 0, raw_seconds = 0, layer_cpu = 0, raw_cpu = 0, layer_caller_cpu = 0;
  std::vector<double> layer_times, raw_times;
  // Room for 65536 iterations, so the vectors do not grow during the first that many iterations.
  layer_times.reserve(1 << 16);
  raw_times.reserve(1 << 16);
  bool layer_first = true;
  for (auto _ : state) {
    // Alternate the order, so that neither side finds the other's data in the caches.
    double l = 0, r = 0;
    for (int side = 0; side < 2; ++side) {
      // With layer_first set, side 0 runs the layer and side 1 the raw calls; the next iteration
      // swaps the order.
      const bool run_layer = (side == 0) == layer_first;
      // The process clock counts every thread of the process, the thread clock only this one.
      const double cpu0 = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID), thread0 = cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
      const auto t0 = Clock::now();
      if (run_layer)
        layer();
      else
        raw();
      const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
      const double cpu = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
      (run_layer ? l : r) = seconds;
      (run_layer ? layer_cpu : raw_cpu) += cpu;
      // Only the layer's caller-thread CPU is kept, since the layer hands its work to another
      // thread.
      if (run_layer) layer_caller_cpu += cpu_seconds(CLOCK_THREAD_CPUTIME_ID) - thread0;
    }
    layer_first = !layer_first;
    layer_seconds += l;
    raw_seconds += r;
    layer_times.push_back(l);
    raw_times.push_back(r);
    // The benchmark's own time is the layer's; the raw side appears only in the counters.
    state.SetIterationTime(l);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["layer_ms"] = layer_seconds / n * 1e3;
  state.counters["raw_gl_ms"] = raw_seconds / n * 1e3;
  // A zero raw total would divide by zero, so the ratio is reported as 0 instead.
  state.counters["ratio"] = raw_seconds > 0 ? layer_seconds / raw_seconds : 0;
  const double layer_median = median(layer_times), raw_median = median(raw_times);
  state.counters["median_ratio"] = raw_median > 0 ? layer_median / raw_median : 0;
  state.counters["layer_cpu_ms"] = layer_cpu / n * 1e3;
  state.counters["raw_gl_cpu_ms"] = raw_cpu / n * 1e3;
  state.counters["cpu_ratio"] = raw_cpu > 0 ? layer_cpu / raw_cpu : 0;
  state.counters["layer_caller_cpu_ms"] = layer_caller_cpu / n * 1e3;
}

void BM_FrameOf2000Draws(benchmark::State& state) {
  LayerScene layer;
  RawScene raw;
  compare(
      state, [&] { layer.frame(); }, [&] { raw.frame(); });
  // Both drew the same picture.
  if (layer.last_pixel != raw.last_pixel) state.SkipWithError("the layer and raw GL drew different pixels");
}
// MinTime counts manual time, which here is only the layer's share.
BENCHMARK(BM_FrameOf2000Draws)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Byte i holds i * 31 mod 256; for example, byte 9 holds 279 - 256 = 23.
std::vector<std::uint8_t> test_image() {
  std::vector<std::uint8_t> image(std::size_t{kImageWidth} * kImageHeight * 4);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 31);
  return image;
}

// A full-HD RGBA8 texture of the layer, with the image in it when given.
com_ptr<ID3D11Texture2D> image_texture(ID3D11Device* device, const std::vector<std::uint8_t>* image,
                                       D3D11_USAGE usage = D3D11_USAGE_DEFAULT) {
  const bool staging = usage == D3D11_USAGE_STAGING;
  const D3D11_TEXTURE2D_DESC desc{kImageWidth,
                                  kImageHeight,
                                  1,
                                  1,
                                  DXGI_FORMAT_R8G8B8A8_UNORM,
                                  {1, 0},
                                  usage,
                                  staging ? 0u : D3D11_BIND_SHADER_RESOURCE,
                                  staging ? UINT(D3D11_CPU_ACCESS_READ) : 0u,
                                  0};
  const D3D11_SUBRESOURCE_DATA data{image ? image->data() : nullptr, kImageWidth * 4, 0};
  com_ptr<ID3D11Texture2D> texture;
  check(device->CreateTexture2D(&desc, image ? &data : nullptr, texture.put()));
  return texture;
}

// The texture starts empty; each iteration uploads the whole image, then copies one texel to the
// probe and maps it, so the time runs until the upload has landed.
void BM_Upload1080p(benchmark::State& state) {
  LayerScene layer;
  RawScene raw;
  const auto image = test_image();
  auto texture = image_texture(layer.device.get(), nullptr);
  // Done when the texture can be read from: both wait for one texel of it.
  D3D11_MAPPED_SUBRESOURCE mapped{};
  const D3D11_BOX box{0, 0, 0, 1, 1, 1};
  compare(
      state,
      [&] {
        layer.context->UpdateSubresource(texture.get(), 0, nullptr, image.data(), kImageWidth * 4, 0);
        layer.context->CopySubresourceRegion(layer.probe.get(), 0, 0, 0, 0, texture.get(), 0, &box);
        check(layer.context->Map(layer.probe.get(), 0, D3D11_MAP_READ, 0, &mapped));
        layer.context->Unmap(layer.probe.get(), 0);
      },
      [&] {
        // Reading back one texel of raw.image is the raw side's wait for the upload, matching the
        // layer's probe copy.
        glTextureSubImage2D(raw.image, 0, 0, 0, kImageWidth, kImageHeight, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
        std::uint32_t pixel = 0;
        glGetTextureSubImage(raw.image, 0, 0, 0, 0, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, 4, &pixel);
        benchmark::DoNotOptimize(pixel);
      });
}
BENCHMARK(BM_Upload1080p)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The source data is put in place before timing; each iteration only copies it out.
void BM_ReadBack1080p(benchmark::State& state) {
  LayerScene layer;
  RawScene raw;
  const auto image = test_image();
  auto texture = image_texture(layer.device.get(), &image);
  auto staging = image_texture(layer.device.get(), nullptr, D3D11_USAGE_STAGING);
  glTextureSubImage2D(raw.image, 0, 0, 0, kImageWidth, kImageHeight, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
  std::vector<std::uint8_t> out(image.size());
  compare(
      state,
      [&] {
        // The whole texture goes to the staging copy; Map waits for that copy to finish.
        layer.context->CopyResource(staging.get(), texture.get());
        D3D11_MAPPED_SUBRESOURCE mapped{};
        check(layer.context->Map(staging.get(), 0, D3D11_MAP_READ, 0, &mapped));
        // A volatile read of the first byte makes the mapped memory actually get read.
        benchmark::DoNotOptimize(*static_cast<volatile std::uint8_t*>(mapped.pData));
        layer.context->Unmap(staging.get(), 0);
      },
      [&] {
        glGetTextureImage(raw.image, 0, GL_RGBA, GL_UNSIGNED_BYTE, static_cast<GLsizei>(out.size()), out.data());
        benchmark::DoNotOptimize(out.data());
      });
}
BENCHMARK(BM_ReadBack1080p)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The fixed cost of waiting for the GL thread: a one-texel read-back, against the
// same read on the benchmark's own context. Upload and read-back pay it once each.
void BM_ReadBackOneTexel(benchmark::State& state) {
  // Nothing is drawn in this benchmark, so each side pays only for copying and waiting on one
  // texel of its target.
  LayerScene layer;
  RawScene raw;
  const D3D11_BOX box{0, 0, 0, 1, 1, 1};
  compare(
      state,
      [&] {
        layer.context->CopySubresourceRegion(layer.probe.get(), 0, 0, 0, 0, layer.target.get(), 0, &box);
        D3D11_MAPPED_SUBRESOURCE mapped{};
        check(layer.context->Map(layer.probe.get(), 0, D3D11_MAP_READ, 0, &mapped));
        layer.context->Unmap(layer.probe.get(), 0);
      },
      [&] {
        std::uint32_t pixel = 0;
        glGetTextureSubImage(raw.target, 0, 0, 0, 0, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, 4, &pixel);
        benchmark::DoNotOptimize(pixel);
      });
}
BENCHMARK(BM_ReadBackOneTexel)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(1.0);

// A frame of N command lists, each recorded anew on a deferred context and
// clearing a 1 x 1 target of its own to a colour of its own, the same frame
// after frame (as a renderer records its passes): the time of a frame until
// the GL thread is done with it, per list, and the lists carried out a frame
// (none once the first frame is done).
void BM_UnchangedFrameOfLists(benchmark::State& state) {
  // The benchmark is registered with 18 and with 3000 lists.
  const auto lists = static_cast<std::size_t>(state.range(0));
  LayerScene layer;
  std::vector<com_ptr<ID3D11RenderTargetView>> views(lists);
  std::vector<com_ptr<ID3D11Texture2D>> targets(lists);
  D3D11_TEXTURE2D_DESC desc{1, 1, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT,
                            D3D11_BIND_RENDER_TARGET, 0, 0};
  for (std::size_t i = 0; i < lists; ++i) {
    check(layer.device->CreateTexture2D(&desc, nullptr, targets[i].put()));
    check(layer.device->CreateRenderTargetView(targets[i].get(), nullptr, views[i].put()));
  }
  com_ptr<ID3D11DeviceContext> deferred;
  check(layer.device->CreateDeferredContext(0, deferred.put()));
  const auto frame = [&] {
    for (std::size_t i = 0; i < lists; ++i) {
      // A fixed colour for each list, the same in every frame: list 300 clears to (44/255, 1/255,
      // 0.5, 1).
      const float colour[4] = {float(i % 256) / 255.0f, float(i / 256 % 256) / 255.0f, 0.5f, 1.0f};
      deferred->ClearRenderTargetView(views[i].get(), colour);
      com_ptr<ID3D11CommandList> list;
      // Each list is finished and then executed right away on the immediate context, with FALSE
      // for both state-restore flags.
      check(deferred->FinishCommandList(FALSE, list.put()));
      layer.context->ExecuteCommandList(list.get(), FALSE);
    }
    // The frame's time ends only after finish_device returns.
    platform::testing::finish_device(layer.device.get());
  };
  // The first frame is untimed and runs before the work counts are taken, so lists_run_per_frame
  // counts only the repeated frames.
  frame();
  const auto before = platform::testing::work_counts(layer.device.get());
  std::uint64_t frames = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    frame();
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    ++frames;
  }
  const auto after = platform::testing::work_counts(layer.device.get());
  // Divided by the timed seconds and then inverted, frames * lists gives seconds per list, printed
  // with a 1000-based prefix. For example, 100 frames of 18 lists in 0.09 s give 1800 / 0.09 =
  // 20000 lists per second, or 50 us per list.
  state.counters["us_per_list"] = benchmark::Counter(
      static_cast<double>(frames * lists), benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
      benchmark::Counter::kIs1000);
  // The lists the device carried out during the timed frames, divided by the number of frames.
  state.counters["lists_run_per_frame"] = static_cast<double>(after.lists_run - before.lists_run) / double(frames);
}
BENCHMARK(BM_UnchangedFrameOfLists)->Arg(18)->Arg(3000)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace
