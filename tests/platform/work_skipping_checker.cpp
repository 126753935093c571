#include "work_skipping_checker.hpp"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>

#include "color_gs.hpp"
#include "color_ps.hpp"
#include "color_vs.hpp"
#include "fullscreen_color_ps.hpp"
#include "fullscreen_depth_ps.hpp"
#include "fullscreen_position_ps.hpp"
#include "fullscreen_vs.hpp"
#include "platform/d3d11.hpp"
#include "platform/dxgi.hpp"
#include "platform/testing_d3d.hpp"
#include "platform/winrt.hpp"
#include "stages_ps.hpp"
#include "stages_vs.hpp"
#include "textured_auto_lod_ps.hpp"
#include "textured_ps.hpp"
#include "textured_vs.hpp"

namespace work_skipping_checker {

std::uint64_t Random::next() {
  std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

int Random::below(int n) {
  if (n <= 0) return 0;
  return static_cast<int>((static_cast<unsigned __int128>(next()) * static_cast<unsigned>(n)) >> 64);
}

namespace {

using winrt::com_ptr;
using namespace corvan::shaders;

// ---------------------------------------------------------------------------
// The world every program runs in: the same resources, states and windows.

// Resources by the names programs give them.
enum Res : int {
  t0,
  t1,
  t2,
  t3,
  t4,
  t5,
  t6,
  r0,
  d0,
  d1,
  s0,
  s1,
  s2,
  cb0,
  cb1,
  vb0,
  vb1,
  ib0,
  sb0,
  bb0,
  bb1,
  kResources
};

enum class Kind { texture, buffer, back_buffer };
// What bytes written into a resource mean, so that what a program writes
// stays drawable (vertices on screen, indices in range, depth in 0..1).
enum class Role { texels, depth, constants, vertices, indices };

struct ResourceInfo {
  const char* name;
  Kind kind;
  UINT width, height, mips, slices;
  DXGI_FORMAT format;
  D3D11_USAGE usage;
  UINT bind, cpu;
  UINT bytes;
  Role role;
  int initial;  // seed of the initial contents; 0: none
};

constexpr UINT kTarget = D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE;
constexpr UINT kCpu = D3D11_CPU_ACCESS_READ | D3D11_CPU_ACCESS_WRITE;
constexpr DXGI_FORMAT kRgba = DXGI_FORMAT_R8G8B8A8_UNORM;
constexpr DXGI_FORMAT kBgra = DXGI_FORMAT_B8G8R8A8_UNORM;
constexpr DXGI_FORMAT kD24S8 = DXGI_FORMAT_D24_UNORM_S8_UINT;
constexpr UINT kColorStride = 28;     // POSITION float3, COLOR float4
constexpr UINT kTexturedStride = 16;  // POSITION float2, TEXCOORD float2
constexpr int kVertexRecords = 18;    // of kColorStride in a vertex buffer
constexpr int kMaxVertexOffset = 6;   // vertices; indices and draws stay below 12 past it
constexpr int kDrawnVertices = 12;

const ResourceInfo kWorld[kResources] = {
    {"t0", Kind::texture, 8, 8, 1, 1, kRgba, D3D11_USAGE_DEFAULT, kTarget, 0, 0, Role::texels, 0},
    {"t1", Kind::texture, 8, 8, 4, 1, kRgba, D3D11_USAGE_DEFAULT, kTarget, 0, 0, Role::texels, 0},
    {"t2", Kind::texture, 8, 8, 2, 3, kRgba, D3D11_USAGE_DEFAULT, kTarget, 0, 0, Role::texels, 0},
    {"t3", Kind::texture, 8, 8, 1, 1, kBgra, D3D11_USAGE_DEFAULT, kTarget, 0, 0, Role::texels, 0},
    {"t4", Kind::texture, 16, 8, 2, 1, kRgba, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, 0, Role::texels, 7},
    {"t5", Kind::texture, 8, 8, 1, 1, kRgba, D3D11_USAGE_DEFAULT, kTarget, 0, 0, Role::texels, 0},
    // Big enough that a whole upload goes to the GL thread from the caller's memory.
    {"t6", Kind::texture, 256, 256, 1, 1, kRgba, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, 0, Role::texels,
     13},
    // Where depth is copied to be read as colour.
    {"r0", Kind::texture, 8, 8, 1, 1, DXGI_FORMAT_R32_FLOAT, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, 0,
     Role::depth, 0},
    {"d0", Kind::texture, 8, 8, 1, 1, kD24S8, D3D11_USAGE_DEFAULT, D3D11_BIND_DEPTH_STENCIL, 0, 0, Role::depth, 0},
    {"d1", Kind::texture, 8, 8, 1, 1, DXGI_FORMAT_D32_FLOAT, D3D11_USAGE_DEFAULT, D3D11_BIND_DEPTH_STENCIL, 0, 0,
     Role::depth, 0},
    {"s0", Kind::texture, 8, 8, 1, 1, kRgba, D3D11_USAGE_STAGING, 0, kCpu, 0, Role::texels, 0},
    {"s1", Kind::texture, 8, 8, 4, 1, kRgba, D3D11_USAGE_STAGING, 0, kCpu, 0, Role::texels, 0},
    {"s2", Kind::texture, 8, 8, 1, 1, kD24S8, D3D11_USAGE_STAGING, 0, kCpu, 0, Role::depth, 0},
    {"cb0", Kind::buffer, 0, 0, 0, 0, DXGI_FORMAT_UNKNOWN, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0, 48,
     Role::constants, 8},
    {"cb1", Kind::buffer, 0, 0, 0, 0, DXGI_FORMAT_UNKNOWN, D3D11_USAGE_DYNAMIC, D3D11_BIND_CONSTANT_BUFFER,
     D3D11_CPU_ACCESS_WRITE, 48, Role::constants, 9},
    {"vb0", Kind::buffer, 0, 0, 0, 0, DXGI_FORMAT_UNKNOWN, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 512,
     Role::vertices, 10},
    {"vb1", Kind::buffer, 0, 0, 0, 0, DXGI_FORMAT_UNKNOWN, D3D11_USAGE_DYNAMIC, D3D11_BIND_VERTEX_BUFFER,
     D3D11_CPU_ACCESS_WRITE, 512, Role::vertices, 11},
    {"ib0", Kind::buffer, 0, 0, 0, 0, DXGI_FORMAT_UNKNOWN, D3D11_USAGE_DEFAULT, D3D11_BIND_INDEX_BUFFER, 0, 64,
     Role::indices, 12},
    {"sb0", Kind::buffer, 0, 0, 0, 0, DXGI_FORMAT_UNKNOWN, D3D11_USAGE_STAGING, 0, kCpu, 512, Role::vertices, 0},
    {"bb0", Kind::back_buffer, 8, 8, 1, 1, kRgba, D3D11_USAGE_DEFAULT, kTarget, 0, 0, Role::texels, 0},
    {"bb1", Kind::back_buffer, 8, 8, 1, 1, kBgra, D3D11_USAGE_DEFAULT, kTarget, 0, 0, Role::texels, 0},
};

bool is_texture(int r) { return r >= 0 && r < kResources && kWorld[r].kind != Kind::buffer; }
bool is_buffer(int r) { return r >= 0 && r < kResources && kWorld[r].kind == Kind::buffer; }
bool is_back_buffer(int r) { return r == bb0 || r == bb1; }

struct Size {
  int width, height;
};
// The sizes a window (and its swap chain's buffers) can be resized to; the first is the size at start.
constexpr Size kWindowSizes[] = {{8, 8}, {12, 6}, {6, 10}, {16, 16}};
constexpr int kWindowSizeCount = 4;

constexpr float kPalette[8][4] = {{0, 0, 0, 1},
                                  {1, 0, 0, 1},
                                  {0, 1, 0, 1},
                                  {0, 0, 1, 1},
                                  {1, 1, 1, 1},
                                  {0.5f, 0.25f, 0.75f, 0.5f},
                                  {0.2f, 0.4f, 0.6f, 0.8f},
                                  {1, 0.5f, 0, 0.25f}};
constexpr int kPaletteSize = 8;
constexpr float kDepths[4] = {0, 0.25f, 0.5f, 1};

enum Pipe : int { fill, depth_out, position, colored, stages, textured, textured_auto, kPipes };
enum Topology : int { triangles, strip, lines, points, kTopologies };
constexpr int kBlends = 6, kDepthStencils = 6, kRasterizers = 6, kSamplers = 6;

// ---------------------------------------------------------------------------
// Programs as text

const std::vector<std::string> kKindNames = {
    "clear_target",       "clear_depth",   "upload_texture", "upload_buffer", "copy_resource", "copy_region",
    "copy_buffer_region", "draw",          "redraw",         "map_dynamic",   "map_staging",   "finish_list",
    "execute_list",       "renew_context", "clear_state",    "present",       "resize",        "other_present",
    "recreate",           "renew_views",   "check"};
const std::vector<std::string> kResourceNames = [] {
  std::vector<std::string> names;
  for (const ResourceInfo& info : kWorld) names.emplace_back(info.name);
  return names;
}();
const std::vector<std::string> kPipeNames = {"fill",   "depth_out", "position",     "colored",
                                             "stages", "textured",  "textured_auto"};
const std::vector<std::string> kTopologyNames = {"triangles", "strip", "lines", "points"};
// D3D11_MAP's values, 1 to 5.
const std::vector<std::string> kMapNames = {"none",       "read",          "write",
                                            "read_write", "write_discard", "write_no_overwrite"};

struct Field {
  const char* name;
  int Op::*member;
  const std::vector<std::string>* names;  // printed by name; a resource field prints -1 as "none"
};

const Field kFields[] = {
    {"ctx", &Op::ctx, nullptr},
    {"dst", &Op::dst, &kResourceNames},
    {"dst_sub", &Op::dst_sub, nullptr},
    {"src", &Op::src, &kResourceNames},
    {"src_sub", &Op::src_sub, nullptr},
    {"mip", &Op::mip, nullptr},
    {"slice", &Op::slice, nullptr},
    {"x", &Op::x, nullptr},
    {"y", &Op::y, nullptr},
    {"box", &Op::box, nullptr},
    {"left", &Op::left, nullptr},
    {"top", &Op::top, nullptr},
    {"right", &Op::right, nullptr},
    {"bottom", &Op::bottom, nullptr},
    {"color", &Op::color, nullptr},
    {"flags", &Op::flags, nullptr},
    {"depth", &Op::depth, nullptr},
    {"stencil", &Op::stencil, nullptr},
    {"pipe", &Op::pipe, &kPipeNames},
    {"ds", &Op::ds, &kResourceNames},
    {"blend", &Op::blend, nullptr},
    {"dss", &Op::dss, nullptr},
    {"ref", &Op::ref, nullptr},
    {"raster", &Op::raster, nullptr},
    {"vx", &Op::vx, nullptr},
    {"vy", &Op::vy, nullptr},
    {"vw", &Op::vw, nullptr},
    {"vh", &Op::vh, nullptr},
    {"range", &Op::range, nullptr},
    {"sl", &Op::sl, nullptr},
    {"st", &Op::st, nullptr},
    {"sr", &Op::sr, nullptr},
    {"sb", &Op::sb, nullptr},
    {"topology", &Op::topology, &kTopologyNames},
    {"count", &Op::count, nullptr},
    {"start", &Op::start, nullptr},
    {"indexed", &Op::indexed, nullptr},
    {"gs", &Op::gs, nullptr},
    {"instances", &Op::instances, nullptr},
    {"vb", &Op::vb, &kResourceNames},
    {"vb_offset", &Op::vb_offset, nullptr},
    {"srv", &Op::srv, &kResourceNames},
    {"srv_mip", &Op::srv_mip, nullptr},
    {"sampler", &Op::sampler, nullptr},
    {"cb", &Op::cb, &kResourceNames},
    {"cb2", &Op::cb2, &kResourceNames},
    {"map", &Op::map, &kMapNames},
    {"slot", &Op::slot, nullptr},
    {"restore", &Op::restore, nullptr},
    {"window", &Op::window, nullptr},
    {"size", &Op::size, nullptr},
    {"data", &Op::data, nullptr},
    {"pad", &Op::pad, nullptr},
};

// The fields each kind uses, in the order they are printed.
std::vector<std::string> fields_of(OpKind kind) {
  switch (kind) {
    case OpKind::clear_target:
      return {"ctx", "dst", "mip", "slice", "color"};
    case OpKind::clear_depth:
      return {"ctx", "dst", "flags", "depth", "stencil"};
    case OpKind::upload_texture:
      return {"ctx", "dst", "dst_sub", "box", "left", "top", "right", "bottom", "data", "pad"};
    case OpKind::upload_buffer:
      return {"ctx", "dst", "box", "left", "right", "data"};
    case OpKind::copy_resource:
      return {"ctx", "dst", "src"};
    case OpKind::copy_region:
      return {"ctx", "dst", "dst_sub", "x", "y", "src", "src_sub", "box", "left", "top", "right", "bottom"};
    case OpKind::copy_buffer_region:
      return {"ctx", "dst", "x", "src", "box", "left", "right"};
    case OpKind::draw:
      return {"ctx",       "pipe",   "dst",      "mip",     "slice", "ds",      "blend", "color",     "dss",
              "ref",       "raster", "vx",       "vy",      "vw",    "vh",      "range", "sl",        "st",
              "sr",        "sb",     "topology", "count",   "start", "indexed", "gs",    "instances", "vb",
              "vb_offset", "srv",    "srv_mip",  "sampler", "cb",    "cb2"};
    case OpKind::redraw:
      return {"ctx", "count", "start"};
    case OpKind::map_dynamic:
      return {"ctx", "dst", "map", "left", "right", "data"};
    case OpKind::map_staging:
      return {"dst", "dst_sub", "map", "left", "top", "right", "bottom", "data"};
    case OpKind::finish_list:
      return {"ctx", "slot"};
    case OpKind::execute_list:
      return {"slot", "restore"};
    case OpKind::renew_context:
    case OpKind::clear_state:
      return {"ctx"};
    case OpKind::present:
      return {"window"};
    case OpKind::resize:
      return {"window", "size"};
    case OpKind::other_present:
      return {"color"};
    case OpKind::recreate:
      return {"dst"};
    case OpKind::renew_views:
    case OpKind::check:
      return {};
  }
  return {};
}

const Field* field_named(std::string_view name) {
  for (const Field& field : kFields)
    if (name == field.name) return &field;
  return nullptr;
}

// ---------------------------------------------------------------------------
// Bytes a program writes

std::vector<std::uint8_t> bytes_for(Role role, int data, std::size_t count) {
  Random r(0x5eedull * static_cast<std::uint64_t>(data) + static_cast<std::uint64_t>(role));
  std::vector<std::uint8_t> bytes(count);
  std::size_t i = 0;
  switch (role) {
    case Role::texels:
    case Role::depth:
      for (; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(r.next());
      break;
    case Role::constants:
    case Role::vertices:
      for (; i + 4 <= count; i += 4) {
        // Exact in binary: the same numbers however they travel.
        const float value = role == Role::constants ? static_cast<float>(r.below(17)) / 16.0f
                                                    : static_cast<float>(r.below(21) - 10) / 8.0f;
        std::memcpy(&bytes[i], &value, 4);
      }
      break;
    case Role::indices:
      for (; i + 2 <= count; i += 2) {
        const auto index = static_cast<std::uint16_t>(r.below(kDrawnVertices));
        std::memcpy(&bytes[i], &index, 2);
      }
      break;
  }
  return bytes;
}

// ---------------------------------------------------------------------------
// Running a program on a fresh device

struct Record {
  std::size_t op;
  std::string what;
  std::vector<std::uint8_t> bytes;
};

constexpr const char* kNoDevice = "no device, swap chain or shader could be made";

std::vector<std::uint8_t> result_bytes(HRESULT hr) {
  std::vector<std::uint8_t> bytes(sizeof hr);
  std::memcpy(bytes.data(), &hr, sizeof hr);
  return bytes;
}

class Runner {
 public:
  explicit Runner(bool skip) : skip_(skip) {}
  ~Runner() { tear_down(); }
  Runner(const Runner&) = delete;
  Runner& operator=(const Runner&) = delete;

  std::vector<Record> run(const Program& program) {
    platform::testing::set_skip_unchanged_work(skip_);
    if (!set_up()) {
      records_.push_back({0, kNoDevice, {}});
      return std::move(records_);
    }
    for (std::size_t i = 0; i < program.ops.size(); ++i) {
      op_index_ = i;
      execute(program.ops[i]);
    }
    op_index_ = program.ops.size();
    read_back();
    counts_ = platform::testing::work_counts(device_.get());
    tear_down();
    return std::move(records_);
  }
  const platform::WorkCounts& counts() const { return counts_; }

 private:
  bool set_up();
  bool create_resource(int r);
  bool create_states();
  void tear_down();
  void execute(const Op& op);
  void read_back();

  void record(std::string what, std::vector<std::uint8_t> bytes) {
    records_.push_back({op_index_, std::move(what), std::move(bytes)});
  }

  ID3D11DeviceContext* context_of(int ctx) {
    if (ctx == 0) return context_.get();
    if (ctx == 1 || ctx == 2) return deferred_[ctx - 1].get();
    return nullptr;
  }
  ID3D11Resource* resource(int r, com_ptr<ID3D11Texture2D>& back_buffer);
  bool texture_size(int r, int mip, Size& size);
  com_ptr<ID3D11RenderTargetView> target_view(int r, int mip, int slice);
  com_ptr<ID3D11ShaderResourceView> shader_view(int r, int mip);
  ID3D11DepthStencilView* depth_view(int r);
  std::vector<std::uint8_t> map_read(ID3D11Resource* staging, UINT sub, UINT rows, UINT row_bytes);
  void read_texture(const std::string& name, ID3D11Texture2D* texture);
  ID3D11Texture2D* staging_like(const D3D11_TEXTURE2D_DESC& desc);
  ID3D11Buffer* staging_buffer(UINT bytes);

  void draw(const Op& op);
  void map_dynamic(const Op& op);
  void map_staging(const Op& op);
  void upload_texture(const Op& op);
  void upload_buffer(const Op& op);
  void copy_resource(const Op& op);
  void resize(const Op& op);
  void other_present(const Op& op);

  const bool skip_;
  platform::WorkCounts counts_;
  std::size_t op_index_ = 0;
  std::vector<Record> records_;

  com_ptr<ID3D11Device> device_;
  com_ptr<ID3D11DeviceContext> context_;
  com_ptr<ID3D11DeviceContext> deferred_[2];
  com_ptr<ID3D11CommandList> lists_[4];
  com_ptr<ID3D11Texture2D> textures_[kResources];
  com_ptr<ID3D11Buffer> buffers_[kResources];
  HWND windows_[2] = {};
  com_ptr<IDXGISwapChain> chains_[2];

  com_ptr<ID3D11VertexShader> fullscreen_vs_, color_vs_, stages_vs_, textured_vs_;
  com_ptr<ID3D11PixelShader> fill_ps_, depth_ps_, position_ps_, color_ps_, stages_ps_, textured_ps_, auto_lod_ps_;
  com_ptr<ID3D11GeometryShader> color_gs_;
  com_ptr<ID3D11InputLayout> color_layout_, textured_layout_;
  com_ptr<ID3D11BlendState> blends_[kBlends];
  com_ptr<ID3D11DepthStencilState> depth_stencils_[kDepthStencils];
  com_ptr<ID3D11RasterizerState> rasterizers_[kRasterizers];
  com_ptr<ID3D11SamplerState> samplers_[kSamplers];

  std::map<int, com_ptr<ID3D11RenderTargetView>> target_views_;
  std::map<int, com_ptr<ID3D11ShaderResourceView>> shader_views_;
  com_ptr<ID3D11DepthStencilView> depth_views_[kResources];
  std::map<std::string, com_ptr<ID3D11Texture2D>> staging_textures_;
  std::map<UINT, com_ptr<ID3D11Buffer>> staging_buffers_;

  // A second device with a swap chain on window 0.
  struct Other {
    com_ptr<ID3D11Device> device;
    com_ptr<ID3D11DeviceContext> context;
    com_ptr<IDXGISwapChain> chain;
    com_ptr<ID3D11RenderTargetView> view;
  };
  std::unique_ptr<Other> other_;
};

DXGI_SWAP_CHAIN_DESC chain_desc(HWND window, DXGI_FORMAT format) {
  DXGI_SWAP_CHAIN_DESC d{};
  d.BufferDesc.Format = format;
  d.SampleDesc = {1, 0};
  d.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
  d.BufferCount = 2;
  d.OutputWindow = window;
  d.Windowed = TRUE;
  d.SwapEffect = DXGI_SWAP_EFFECT_FLIP_SEQUENTIAL;
  return d;
}

bool Runner::set_up() {
  const D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0;
  if (D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, &level, 1, D3D11_SDK_VERSION, device_.put(),
                        nullptr, context_.put()) != S_OK)
    return false;
  for (auto& deferred : deferred_)
    if (device_->CreateDeferredContext(0, deferred.put()) != S_OK) return false;

  for (int r = 0; r < kResources; ++r)
    if (!create_resource(r)) return false;

  com_ptr<IDXGIFactory> factory;
  if (CreateDXGIFactory(__uuidof(IDXGIFactory), factory.put_void()) != S_OK) return false;
  for (int w = 0; w < 2; ++w) {
    windows_[w] = platform::testing::make_swap_chain_window(nullptr, 0, kWindowSizes[0].width, kWindowSizes[0].height);
    auto desc = chain_desc(windows_[w], kWorld[bb0 + w].format);
    if (factory->CreateSwapChain(device_.get(), &desc, chains_[w].put()) != S_OK) return false;
  }

  bool ok =
      device_->CreateVertexShader(fullscreen_vs, fullscreen_vs_size, nullptr, fullscreen_vs_.put()) == S_OK &&
      device_->CreateVertexShader(color_vs, color_vs_size, nullptr, color_vs_.put()) == S_OK &&
      device_->CreateVertexShader(stages_vs, stages_vs_size, nullptr, stages_vs_.put()) == S_OK &&
      device_->CreateVertexShader(textured_vs, textured_vs_size, nullptr, textured_vs_.put()) == S_OK &&
      device_->CreatePixelShader(fullscreen_color_ps, fullscreen_color_ps_size, nullptr, fill_ps_.put()) == S_OK &&
      device_->CreatePixelShader(fullscreen_depth_ps, fullscreen_depth_ps_size, nullptr, depth_ps_.put()) == S_OK &&
      device_->CreatePixelShader(fullscreen_position_ps, fullscreen_position_ps_size, nullptr, position_ps_.put()) ==
          S_OK &&
      device_->CreatePixelShader(color_ps, color_ps_size, nullptr, color_ps_.put()) == S_OK &&
      device_->CreatePixelShader(stages_ps, stages_ps_size, nullptr, stages_ps_.put()) == S_OK &&
      device_->CreatePixelShader(textured_ps, textured_ps_size, nullptr, textured_ps_.put()) == S_OK &&
      device_->CreatePixelShader(textured_auto_lod_ps, textured_auto_lod_ps_size, nullptr, auto_lod_ps_.put()) ==
          S_OK &&
      device_->CreateGeometryShader(color_gs, color_gs_size, nullptr, color_gs_.put()) == S_OK;
  if (!ok) return false;
  const D3D11_INPUT_ELEMENT_DESC color_elements[] = {
      {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
      {"COLOR", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 12, D3D11_INPUT_PER_VERTEX_DATA, 0}};
  const D3D11_INPUT_ELEMENT_DESC textured_elements[] = {
      {"POSITION", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
      {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 8, D3D11_INPUT_PER_VERTEX_DATA, 0}};
  if (device_->CreateInputLayout(color_elements, 2, color_vs, color_vs_size, color_layout_.put()) != S_OK ||
      device_->CreateInputLayout(textured_elements, 2, textured_vs, textured_vs_size, textured_layout_.put()) != S_OK)
    return false;

  return create_states();
}

bool Runner::create_states() {
  // Blend states: none, alpha, additive, red and green only, by the blend factor, nothing written.
  for (int i = 1; i < kBlends; ++i) {
    D3D11_BLEND_DESC d{};
    D3D11_RENDER_TARGET_BLEND_DESC& t = d.RenderTarget[0];
    t = {TRUE,
         D3D11_BLEND_SRC_ALPHA,
         D3D11_BLEND_INV_SRC_ALPHA,
         D3D11_BLEND_OP_ADD,
         D3D11_BLEND_ONE,
         D3D11_BLEND_ZERO,
         D3D11_BLEND_OP_ADD,
         D3D11_COLOR_WRITE_ENABLE_ALL};
    if (i == 2) t.SrcBlend = t.DestBlend = t.DestBlendAlpha = D3D11_BLEND_ONE;
    if (i == 3) {
      t.BlendEnable = FALSE;
      t.RenderTargetWriteMask = D3D11_COLOR_WRITE_ENABLE_RED | D3D11_COLOR_WRITE_ENABLE_GREEN;
    }
    if (i == 4) {
      t.SrcBlend = D3D11_BLEND_BLEND_FACTOR;
      t.DestBlend = D3D11_BLEND_INV_BLEND_FACTOR;
    }
    if (i == 5) t.RenderTargetWriteMask = 0;
    blends_[i] = nullptr;
    if (device_->CreateBlendState(&d, blends_[i].put()) != S_OK) return false;
  }
  // Depth-stencil states: none (the default), depth off, tested not written,
  // always with stencil replaced, stencil tested only, greater with stencil counted up.
  for (int i = 1; i < kDepthStencils; ++i) {
    D3D11_DEPTH_STENCIL_DESC d{};
    d.DepthEnable = TRUE;
    d.DepthWriteMask = D3D11_DEPTH_WRITE_MASK_ALL;
    d.DepthFunc = D3D11_COMPARISON_LESS;
    d.StencilReadMask = d.StencilWriteMask = 0xff;
    d.FrontFace =
        d.BackFace = {D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_COMPARISON_ALWAYS};
    switch (i) {
      case 1:
        d.DepthEnable = FALSE;
        break;
      case 2:
        d.DepthWriteMask = D3D11_DEPTH_WRITE_MASK_ZERO;
        d.DepthFunc = D3D11_COMPARISON_LESS_EQUAL;
        break;
      case 3:
        d.DepthFunc = D3D11_COMPARISON_ALWAYS;
        d.StencilEnable = TRUE;
        d.FrontFace.StencilPassOp = d.BackFace.StencilPassOp = D3D11_STENCIL_OP_REPLACE;
        break;
      case 4:
        d.DepthEnable = FALSE;
        d.StencilEnable = TRUE;
        d.FrontFace.StencilFunc = d.BackFace.StencilFunc = D3D11_COMPARISON_EQUAL;
        break;
      case 5:
        d.DepthFunc = D3D11_COMPARISON_GREATER;
        d.StencilEnable = TRUE;
        d.FrontFace.StencilPassOp = d.BackFace.StencilPassOp = D3D11_STENCIL_OP_INCR_SAT;
        break;
    }
    depth_stencils_[i] = nullptr;
    if (device_->CreateDepthStencilState(&d, depth_stencils_[i].put()) != S_OK) return false;
  }
  // Rasterizer states: none (the default), no culling, scissored, front faces
  // culled, wireframe, biased depth.
  for (int i = 1; i < kRasterizers; ++i) {
    D3D11_RASTERIZER_DESC d{};
    d.FillMode = D3D11_FILL_SOLID;
    d.CullMode = D3D11_CULL_NONE;
    d.DepthClipEnable = TRUE;
    if (i == 2) d.ScissorEnable = TRUE;
    if (i == 3) d.CullMode = D3D11_CULL_FRONT;
    if (i == 4) d.FillMode = D3D11_FILL_WIREFRAME;
    if (i == 5) {
      d.DepthBias = 10000;
      d.SlopeScaledDepthBias = 1.0f;
    }
    rasterizers_[i] = nullptr;
    if (device_->CreateRasterizerState(&d, rasterizers_[i].put()) != S_OK) return false;
  }
  // Samplers: point and linear, clamped, wrapped, mirrored, one mip level, a border.
  for (int i = 0; i < kSamplers; ++i) {
    D3D11_SAMPLER_DESC d{};
    d.Filter = (i == 1 || i == 3 || i == 4) ? D3D11_FILTER_MIN_MAG_MIP_LINEAR : D3D11_FILTER_MIN_MAG_MIP_POINT;
    D3D11_TEXTURE_ADDRESS_MODE address = D3D11_TEXTURE_ADDRESS_CLAMP;
    if (i == 2) address = D3D11_TEXTURE_ADDRESS_WRAP;
    if (i == 3) address = D3D11_TEXTURE_ADDRESS_MIRROR;
    if (i == 5) address = D3D11_TEXTURE_ADDRESS_BORDER;
    d.AddressU = d.AddressV = d.AddressW = address;
    d.MaxAnisotropy = 1;
    d.ComparisonFunc = D3D11_COMPARISON_ALWAYS;
    d.BorderColor[0] = d.BorderColor[3] = 1.0f;
    d.MaxLOD = i == 4 ? 1.0f : D3D11_FLOAT32_MAX;
    samplers_[i] = nullptr;
    if (device_->CreateSamplerState(&d, samplers_[i].put()) != S_OK) return false;
  }
  return true;
}

void Runner::tear_down() {
  if (!device_) return;
  if (other_) {
    other_->context->ClearState();
    other_.reset();
  }
  for (auto& list : lists_) list = nullptr;
  for (auto& deferred : deferred_) deferred = nullptr;
  if (context_) context_->ClearState();
  target_views_.clear();
  shader_views_.clear();
  for (auto& view : depth_views_) view = nullptr;
  for (auto& chain : chains_) chain = nullptr;
  for (HWND& window : windows_) {
    if (window) platform::testing::destroy_swap_chain_window(window);
    window = nullptr;
  }
  context_ = nullptr;
  device_ = nullptr;
  for (auto& texture : textures_) texture = nullptr;
  for (auto& buffer : buffers_) buffer = nullptr;
  staging_textures_.clear();
  staging_buffers_.clear();
  fullscreen_vs_ = color_vs_ = stages_vs_ = textured_vs_ = nullptr;
  fill_ps_ = depth_ps_ = position_ps_ = color_ps_ = stages_ps_ = textured_ps_ = auto_lod_ps_ = nullptr;
  color_gs_ = nullptr;
  color_layout_ = textured_layout_ = nullptr;
  for (auto& s : blends_) s = nullptr;
  for (auto& s : depth_stencils_) s = nullptr;
  for (auto& s : rasterizers_) s = nullptr;
  for (auto& s : samplers_) s = nullptr;
}

bool Runner::create_resource(int r) {
  const ResourceInfo& info = kWorld[r];
  textures_[r] = nullptr;
  buffers_[r] = nullptr;
  if (info.kind == Kind::texture) {
    D3D11_TEXTURE2D_DESC d{};
    d.Width = info.width;
    d.Height = info.height;
    d.MipLevels = info.mips;
    d.ArraySize = info.slices;
    d.Format = info.format;
    d.SampleDesc = {1, 0};
    d.Usage = info.usage;
    d.BindFlags = info.bind;
    d.CPUAccessFlags = info.cpu;
    std::vector<std::vector<std::uint8_t>> contents;
    std::vector<D3D11_SUBRESOURCE_DATA> initial;
    if (info.initial) {
      for (UINT sub = 0; sub < info.mips * info.slices; ++sub) {
        const UINT w = std::max(1u, info.width >> (sub % info.mips)),
                   h = std::max(1u, info.height >> (sub % info.mips));
        contents.push_back(bytes_for(info.role, info.initial + static_cast<int>(sub), std::size_t{w} * h * 4));
        initial.push_back({contents.back().data(), w * 4, 0});
      }
    }
    return device_->CreateTexture2D(&d, initial.empty() ? nullptr : initial.data(), textures_[r].put()) == S_OK;
  }
  if (info.kind == Kind::buffer) {
    const D3D11_BUFFER_DESC d{info.bytes, info.usage, info.bind, info.cpu, 0, 0};
    const std::vector<std::uint8_t> contents = bytes_for(info.role, info.initial, info.bytes);
    const D3D11_SUBRESOURCE_DATA initial{contents.data(), 0, 0};
    return device_->CreateBuffer(&d, info.initial ? &initial : nullptr, buffers_[r].put()) == S_OK;
  }
  return true;
}

ID3D11Resource* Runner::resource(int r, com_ptr<ID3D11Texture2D>& back_buffer) {
  if (is_back_buffer(r)) {
    if (chains_[r - bb0]->GetBuffer(0, __uuidof(ID3D11Texture2D), back_buffer.put_void()) != S_OK) return nullptr;
    return back_buffer.get();
  }
  if (is_texture(r)) return textures_[r].get();
  if (is_buffer(r)) return buffers_[r].get();
  return nullptr;
}

bool Runner::texture_size(int r, int mip, Size& size) {
  if (!is_texture(r) || mip < 0) return false;
  D3D11_TEXTURE2D_DESC d{};
  if (is_back_buffer(r)) {
    com_ptr<ID3D11Texture2D> buffer;
    if (!resource(r, buffer)) return false;
    buffer->GetDesc(&d);
  } else {
    textures_[r]->GetDesc(&d);
  }
  if (static_cast<UINT>(mip) >= d.MipLevels) return false;
  size = {static_cast<int>(std::max(1u, d.Width >> mip)), static_cast<int>(std::max(1u, d.Height >> mip))};
  return true;
}

com_ptr<ID3D11RenderTargetView> Runner::target_view(int r, int mip, int slice) {
  if (!is_texture(r) || !(kWorld[r].bind & D3D11_BIND_RENDER_TARGET)) return nullptr;
  const ResourceInfo& info = kWorld[r];
  com_ptr<ID3D11RenderTargetView> view;
  if (is_back_buffer(r)) {
    com_ptr<ID3D11Texture2D> buffer;
    if (mip != 0 || !resource(r, buffer)) return nullptr;
    if (device_->CreateRenderTargetView(buffer.get(), nullptr, view.put()) != S_OK) return nullptr;
    return view;
  }
  if (mip < 0 || static_cast<UINT>(mip) >= info.mips || slice < -1 || slice >= static_cast<int>(info.slices))
    return nullptr;
  const int key = r * 64 + mip * 8 + slice + 1;
  if (auto found = target_views_.find(key); found != target_views_.end()) return found->second;
  D3D11_RENDER_TARGET_VIEW_DESC d{};
  d.Format = info.format;
  if (info.slices > 1) {
    d.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2DARRAY;
    d.Texture2DArray = {static_cast<UINT>(mip), slice < 0 ? 0u : static_cast<UINT>(slice),
                        slice < 0 ? info.slices : 1u};
  } else {
    d.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2D;
    d.Texture2D = {static_cast<UINT>(mip)};
  }
  if (device_->CreateRenderTargetView(textures_[r].get(), &d, view.put()) != S_OK) return nullptr;
  target_views_[key] = view;
  return view;
}

com_ptr<ID3D11ShaderResourceView> Runner::shader_view(int r, int mip) {
  if (!is_texture(r) || !(kWorld[r].bind & D3D11_BIND_SHADER_RESOURCE) || kWorld[r].slices != 1) return nullptr;
  const ResourceInfo& info = kWorld[r];
  D3D11_SHADER_RESOURCE_VIEW_DESC d{};
  d.Format = info.format;
  d.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
  d.Texture2D = {mip < 0 ? 0u : static_cast<UINT>(mip), mip < 0 ? UINT(-1) : 1u};
  com_ptr<ID3D11ShaderResourceView> view;
  if (is_back_buffer(r)) {
    com_ptr<ID3D11Texture2D> buffer;
    if (mip > 0 || !resource(r, buffer)) return nullptr;
    if (device_->CreateShaderResourceView(buffer.get(), &d, view.put()) != S_OK) return nullptr;
    return view;
  }
  if (mip >= static_cast<int>(info.mips)) return nullptr;
  const int key = r * 64 + mip + 1;
  if (auto found = shader_views_.find(key); found != shader_views_.end()) return found->second;
  if (device_->CreateShaderResourceView(textures_[r].get(), &d, view.put()) != S_OK) return nullptr;
  shader_views_[key] = view;
  return view;
}

ID3D11DepthStencilView* Runner::depth_view(int r) {
  if (r != d0 && r != d1) return nullptr;
  if (!depth_views_[r] && device_->CreateDepthStencilView(textures_[r].get(), nullptr, depth_views_[r].put()) != S_OK)
    return nullptr;
  return depth_views_[r].get();
}

void Runner::execute(const Op& op) {
  ID3D11DeviceContext* c = context_of(op.ctx);
  if (!c) return;
  switch (op.kind) {
    case OpKind::clear_target: {
      auto view = target_view(op.dst, op.mip, op.slice);
      if (view) c->ClearRenderTargetView(view.get(), kPalette[std::clamp(op.color, 0, kPaletteSize - 1)]);
      break;
    }
    case OpKind::clear_depth: {
      if (ID3D11DepthStencilView* view = depth_view(op.dst))
        c->ClearDepthStencilView(view, static_cast<UINT>(op.flags), kDepths[std::clamp(op.depth, 0, 3)],
                                 static_cast<UINT8>(op.stencil));
      break;
    }
    case OpKind::upload_texture:
      upload_texture(op);
      break;
    case OpKind::upload_buffer:
      upload_buffer(op);
      break;
    case OpKind::copy_resource:
      copy_resource(op);
      break;
    case OpKind::copy_region: {
      com_ptr<ID3D11Texture2D> dst_buffer, src_buffer;
      if (!is_texture(op.dst) || !is_texture(op.src)) break;
      ID3D11Resource* dst = resource(op.dst, dst_buffer);
      ID3D11Resource* src = resource(op.src, src_buffer);
      if (!dst || !src || op.x < 0 || op.y < 0) break;
      const D3D11_BOX box{static_cast<UINT>(op.left),  static_cast<UINT>(op.top),    0,
                          static_cast<UINT>(op.right), static_cast<UINT>(op.bottom), 1};
      c->CopySubresourceRegion(dst, static_cast<UINT>(op.dst_sub), static_cast<UINT>(op.x), static_cast<UINT>(op.y), 0,
                               src, static_cast<UINT>(op.src_sub), op.box ? &box : nullptr);
      break;
    }
    case OpKind::copy_buffer_region: {
      if (!is_buffer(op.dst) || !is_buffer(op.src) || op.x < 0) break;
      const D3D11_BOX box{static_cast<UINT>(op.left), 0, 0, static_cast<UINT>(op.right), 1, 1};
      c->CopySubresourceRegion(buffers_[op.dst].get(), 0, static_cast<UINT>(op.x), 0, 0, buffers_[op.src].get(), 0,
                               op.box ? &box : nullptr);
      break;
    }
    case OpKind::draw:
      draw(op);
      break;
    case OpKind::redraw:
      if (op.count >= 0 && op.start >= 0 && op.count + op.start <= kDrawnVertices)
        c->Draw(static_cast<UINT>(op.count), static_cast<UINT>(op.start));
      break;
    case OpKind::map_dynamic:
      map_dynamic(op);
      break;
    case OpKind::map_staging:
      if (op.ctx == 0) map_staging(op);
      break;
    case OpKind::finish_list:
      if (op.ctx != 0 && op.slot >= 0 && op.slot < 4) {
        com_ptr<ID3D11CommandList> list;
        record("finish_list result", result_bytes(c->FinishCommandList(FALSE, list.put())));
        lists_[op.slot] = list;
      }
      break;
    case OpKind::execute_list:
      if (op.ctx == 0 && op.slot >= 0 && op.slot < 4 && lists_[op.slot])
        context_->ExecuteCommandList(lists_[op.slot].get(), op.restore ? TRUE : FALSE);
      break;
    case OpKind::renew_context:
      if (op.ctx != 0) {
        deferred_[op.ctx - 1] = nullptr;
        device_->CreateDeferredContext(0, deferred_[op.ctx - 1].put());
      }
      break;
    case OpKind::clear_state:
      c->ClearState();
      break;
    case OpKind::present:
      if (op.ctx == 0 && (op.window == 0 || op.window == 1)) {
        record("present result", result_bytes(chains_[op.window]->Present(0, 0)));
        // A second device presents into window 0 too: each device's present
        // lands before the next device's.
        if (other_) platform::testing::finish_device(device_.get());
      }
      break;
    case OpKind::resize:
      if (op.ctx == 0) resize(op);
      break;
    case OpKind::other_present:
      if (op.ctx == 0) other_present(op);
      break;
    case OpKind::recreate:
      if (op.ctx == 0 && (is_buffer(op.dst) || (is_texture(op.dst) && !is_back_buffer(op.dst)))) {
        std::erase_if(target_views_, [&](const auto& entry) { return entry.first / 64 == op.dst; });
        std::erase_if(shader_views_, [&](const auto& entry) { return entry.first / 64 == op.dst; });
        if (op.dst == d0 || op.dst == d1) depth_views_[op.dst] = nullptr;
        record("recreate", {create_resource(op.dst) ? std::uint8_t{1} : std::uint8_t{0}});
      }
      break;
    case OpKind::renew_views:
      if (op.ctx == 0) {
        target_views_.clear();
        shader_views_.clear();
        for (auto& view : depth_views_) view = nullptr;
        record("renew_views", {create_states() ? std::uint8_t{1} : std::uint8_t{0}});
      }
      break;
    case OpKind::check:
      if (op.ctx == 0) read_back();
      break;
  }
}

void Runner::upload_texture(const Op& op) {
  ID3D11DeviceContext* c = context_of(op.ctx);
  com_ptr<ID3D11Texture2D> back_buffer;
  if (!is_texture(op.dst) || kWorld[op.dst].usage != D3D11_USAGE_DEFAULT || kWorld[op.dst].role != Role::texels) return;
  ID3D11Resource* dst = resource(op.dst, back_buffer);
  const UINT mips = is_back_buffer(op.dst) ? 1 : kWorld[op.dst].mips;
  Size size{};
  if (!dst || op.dst_sub < 0 || !texture_size(op.dst, op.dst_sub % static_cast<int>(mips), size)) return;
  int width = size.width, height = size.height;
  if (op.box) {
    if (op.left < 0 || op.top < 0 || op.right <= op.left || op.bottom <= op.top) return;
    width = std::min(op.right, size.width) - std::min(op.left, size.width);
    height = std::min(op.bottom, size.height) - std::min(op.top, size.height);
    if (width <= 0 || height <= 0) return;
  }
  const std::size_t pitch = std::size_t(width + std::max(op.pad, 0)) * 4;
  const std::vector<std::uint8_t> bytes = bytes_for(Role::texels, op.data, pitch * static_cast<std::size_t>(height));
  const D3D11_BOX box{static_cast<UINT>(op.left),  static_cast<UINT>(op.top),    0,
                      static_cast<UINT>(op.right), static_cast<UINT>(op.bottom), 1};
  c->UpdateSubresource(dst, static_cast<UINT>(op.dst_sub), op.box ? &box : nullptr, bytes.data(),
                       static_cast<UINT>(pitch), 0);
}

void Runner::upload_buffer(const Op& op) {
  ID3D11DeviceContext* c = context_of(op.ctx);
  if (!is_buffer(op.dst) || kWorld[op.dst].usage != D3D11_USAGE_DEFAULT) return;
  const ResourceInfo& info = kWorld[op.dst];
  UINT begin = 0, end = info.bytes;
  if (op.box) {
    if (op.left < 0 || op.right <= op.left) return;
    begin = static_cast<UINT>(op.left);
    end = std::min(static_cast<UINT>(op.right), info.bytes);
    if (begin >= end) return;
  }
  const std::vector<std::uint8_t> bytes = bytes_for(info.role, op.data, end - begin);
  const D3D11_BOX box{begin, 0, 0, end, 1, 1};
  c->UpdateSubresource(buffers_[op.dst].get(), 0, op.box ? &box : nullptr, bytes.data(), 0, 0);
}

void Runner::copy_resource(const Op& op) {
  ID3D11DeviceContext* c = context_of(op.ctx);
  if (op.dst == op.src) return;
  if (is_buffer(op.dst) && is_buffer(op.src)) {
    if (kWorld[op.dst].bytes != kWorld[op.src].bytes || kWorld[op.dst].usage == D3D11_USAGE_DYNAMIC) return;
    c->CopyResource(buffers_[op.dst].get(), buffers_[op.src].get());
    return;
  }
  if (!is_texture(op.dst) || !is_texture(op.src)) return;
  com_ptr<ID3D11Texture2D> dst_buffer, src_buffer;
  ID3D11Resource* dst = resource(op.dst, dst_buffer);
  ID3D11Resource* src = resource(op.src, src_buffer);
  if (!dst || !src) return;
  // Only resources of one shape and size, as Direct3D asks.
  D3D11_TEXTURE2D_DESC a{}, b{};
  static_cast<ID3D11Texture2D*>(dst)->GetDesc(&a);
  static_cast<ID3D11Texture2D*>(src)->GetDesc(&b);
  if (a.Width != b.Width || a.Height != b.Height || a.MipLevels != b.MipLevels || a.ArraySize != b.ArraySize ||
      a.Format != b.Format)
    return;
  c->CopyResource(dst, src);
}

void Runner::draw(const Op& op) {
  ID3D11DeviceContext* c = context_of(op.ctx);
  if (op.pipe < 0 || op.pipe >= kPipes) return;
  com_ptr<ID3D11RenderTargetView> target;
  Size size{};
  if (op.dst >= 0) {
    target = target_view(op.dst, op.mip, op.slice);
    if (!target || !texture_size(op.dst, op.mip, size)) return;
  }
  // A depth buffer only with a target of its size.
  ID3D11DepthStencilView* depth = depth_view(op.ds);
  if (depth && target && (size.width != 8 || size.height != 8)) depth = nullptr;
  if (!target && !depth) return;
  ID3D11RenderTargetView* targets[] = {target.get()};
  c->OMSetRenderTargets(target ? 1 : 0, targets, depth);
  const D3D11_VIEWPORT viewport{float(op.vx),
                                float(op.vy),
                                float(std::max(op.vw, 1)),
                                float(std::max(op.vh, 1)),
                                op.range ? 0.25f : 0.0f,
                                op.range ? 0.75f : 1.0f};
  c->RSSetViewports(1, &viewport);
  const D3D11_RECT scissor{op.sl, op.st, op.sr, op.sb};
  c->RSSetScissorRects(1, &scissor);
  c->RSSetState(op.raster > 0 && op.raster < kRasterizers ? rasterizers_[op.raster].get() : nullptr);
  c->OMSetBlendState(op.blend > 0 && op.blend < kBlends ? blends_[op.blend].get() : nullptr,
                     kPalette[std::clamp(op.color, 0, kPaletteSize - 1)], D3D11_DEFAULT_SAMPLE_MASK);
  c->OMSetDepthStencilState(op.dss > 0 && op.dss < kDepthStencils ? depth_stencils_[op.dss].get() : nullptr,
                            static_cast<UINT>(op.ref));

  ID3D11Buffer* constants[] = {
      is_buffer(op.cb) && (kWorld[op.cb].bind & D3D11_BIND_CONSTANT_BUFFER) ? buffers_[op.cb].get() : nullptr};
  ID3D11Buffer* pixel_constants[] = {
      is_buffer(op.cb2) && (kWorld[op.cb2].bind & D3D11_BIND_CONSTANT_BUFFER) ? buffers_[op.cb2].get() : nullptr};
  c->GSSetShader(nullptr, nullptr, 0);
  const bool fullscreen = op.pipe == fill || op.pipe == depth_out || op.pipe == position || op.pipe == stages;
  if (fullscreen) {
    c->IASetInputLayout(nullptr);
    c->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    c->VSSetShader(op.pipe == stages ? stages_vs_.get() : fullscreen_vs_.get(), nullptr, 0);
    ID3D11PixelShader* pixel = op.pipe == fill        ? fill_ps_.get()
                               : op.pipe == depth_out ? depth_ps_.get()
                               : op.pipe == position  ? position_ps_.get()
                                                      : stages_ps_.get();
    c->PSSetShader(pixel, nullptr, 0);
    c->VSSetConstantBuffers(0, 1, constants);
    c->PSSetConstantBuffers(0, 1, op.pipe == stages ? pixel_constants : constants);
    c->Draw(3, 0);
    return;
  }
  const bool color = op.pipe == colored;
  const UINT stride = color ? kColorStride : kTexturedStride;
  const UINT offset = static_cast<UINT>(std::clamp(op.vb_offset, 0, kMaxVertexOffset)) * stride;
  ID3D11Buffer* vertices[] = {
      is_buffer(op.vb) && (kWorld[op.vb].bind & D3D11_BIND_VERTEX_BUFFER) ? buffers_[op.vb].get() : nullptr};
  c->IASetInputLayout(color ? color_layout_.get() : textured_layout_.get());
  c->IASetVertexBuffers(0, 1, vertices, &stride, &offset);
  c->IASetIndexBuffer(buffers_[ib0].get(), DXGI_FORMAT_R16_UINT, 0);
  static constexpr D3D11_PRIMITIVE_TOPOLOGY kTopologyValues[] = {
      D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP, D3D11_PRIMITIVE_TOPOLOGY_LINELIST,
      D3D11_PRIMITIVE_TOPOLOGY_POINTLIST};
  const bool geometry = color && op.gs && op.topology == triangles;
  c->IASetPrimitiveTopology(kTopologyValues[std::clamp(op.topology, 0, kTopologies - 1)]);
  if (color) {
    c->VSSetShader(color_vs_.get(), nullptr, 0);
    c->PSSetShader(color_ps_.get(), nullptr, 0);
    if (geometry) c->GSSetShader(color_gs_.get(), nullptr, 0);
  } else {
    c->VSSetShader(textured_vs_.get(), nullptr, 0);
    c->PSSetShader(op.pipe == textured ? textured_ps_.get() : auto_lod_ps_.get(), nullptr, 0);
    // Never the texture drawn into: Direct3D would unbind it.
    com_ptr<ID3D11ShaderResourceView> view = op.srv != op.dst ? shader_view(op.srv, op.srv_mip) : nullptr;
    ID3D11ShaderResourceView* views[] = {view.get()};
    c->PSSetShaderResources(0, 1, views);
    ID3D11SamplerState* samplers[] = {samplers_[kSamplers - 1].get(),
                                      samplers_[std::clamp(op.sampler, 0, kSamplers - 1)].get()};
    c->PSSetSamplers(0, 2, samplers);
    c->PSSetConstantBuffers(0, 1, constants);
  }
  if (op.count < 0 || op.start < 0 || op.count + op.start > kDrawnVertices || op.instances < 0) return;
  const auto count = static_cast<UINT>(op.count), start = static_cast<UINT>(op.start);
  const auto instances = static_cast<UINT>(op.instances);
  if (op.indexed && instances == 1)
    c->DrawIndexed(count, start, 0);
  else if (op.indexed)
    c->DrawIndexedInstanced(count, instances, start, 0, 0);
  else if (instances == 1)
    c->Draw(count, start);
  else
    c->DrawInstanced(count, instances, start, 0);
}

void Runner::map_dynamic(const Op& op) {
  ID3D11DeviceContext* c = context_of(op.ctx);
  if (!is_buffer(op.dst) || kWorld[op.dst].usage != D3D11_USAGE_DYNAMIC) return;
  const ResourceInfo& info = kWorld[op.dst];
  const auto type = static_cast<D3D11_MAP>(op.map);
  if (type != D3D11_MAP_WRITE_DISCARD && type != D3D11_MAP_WRITE_NO_OVERWRITE) return;
  D3D11_MAPPED_SUBRESOURCE mapped{};
  const HRESULT hr = c->Map(buffers_[op.dst].get(), 0, type, 0, &mapped);
  record("map_dynamic result", result_bytes(hr));
  if (hr != S_OK) return;
  // Discarded contents are all written again; otherwise the region.
  UINT begin = 0, end = info.bytes;
  if (type == D3D11_MAP_WRITE_NO_OVERWRITE) {
    begin = static_cast<UINT>(std::clamp(op.left, 0, static_cast<int>(info.bytes)));
    end = static_cast<UINT>(std::clamp(op.right, static_cast<int>(begin), static_cast<int>(info.bytes)));
  }
  const std::vector<std::uint8_t> bytes = bytes_for(info.role, op.data, end - begin);
  if (!bytes.empty()) std::memcpy(static_cast<std::uint8_t*>(mapped.pData) + begin, bytes.data(), bytes.size());
  c->Unmap(buffers_[op.dst].get(), 0);
}

void Runner::map_staging(const Op& op) {
  const auto type = static_cast<D3D11_MAP>(op.map);
  if (type != D3D11_MAP_READ && type != D3D11_MAP_WRITE && type != D3D11_MAP_READ_WRITE) return;
  const bool reads = type != D3D11_MAP_WRITE, writes = type != D3D11_MAP_READ;
  if (op.dst < 0 || op.dst >= kResources || kWorld[op.dst].usage != D3D11_USAGE_STAGING) return;
  const ResourceInfo& info = kWorld[op.dst];
  const std::string name = std::string("map of ") + info.name;
  D3D11_MAPPED_SUBRESOURCE mapped{};
  if (info.kind == Kind::buffer) {
    const HRESULT hr = context_->Map(buffers_[op.dst].get(), 0, type, 0, &mapped);
    record(name + " result", result_bytes(hr));
    if (hr != S_OK) return;
    auto* memory = static_cast<std::uint8_t*>(mapped.pData);
    if (reads) record(name, std::vector<std::uint8_t>(memory, memory + info.bytes));
    const int begin = std::clamp(op.left, 0, static_cast<int>(info.bytes)) & ~3;
    const int end = std::clamp(op.right, begin, static_cast<int>(info.bytes)) & ~3;
    if (writes && end > begin) {
      if (type == D3D11_MAP_READ_WRITE) {
        // What is there, changed: the outcome depends on it.
        for (int i = begin; i + 4 <= end; i += 4) {
          float value;
          std::memcpy(&value, memory + i, 4);
          value = -value;
          std::memcpy(memory + i, &value, 4);
        }
      } else {
        const auto bytes = bytes_for(info.role, op.data, static_cast<std::size_t>(end - begin));
        std::memcpy(memory + begin, bytes.data(), bytes.size());
      }
    }
    context_->Unmap(buffers_[op.dst].get(), 0);
    return;
  }
  if (op.dst_sub < 0 || static_cast<UINT>(op.dst_sub) >= info.mips * info.slices) return;
  const UINT sub = static_cast<UINT>(op.dst_sub);
  const HRESULT hr = context_->Map(textures_[op.dst].get(), sub, type, 0, &mapped);
  record(name + " result", result_bytes(hr));
  if (hr != S_OK) return;
  Size size{};
  texture_size(op.dst, op.dst_sub % static_cast<int>(info.mips), size);
  auto* memory = static_cast<std::uint8_t*>(mapped.pData);
  if (reads) {
    std::vector<std::uint8_t> bytes;
    for (int row = 0; row < size.height; ++row) {
      const std::uint8_t* from = memory + std::size_t(row) * mapped.RowPitch;
      bytes.insert(bytes.end(), from, from + size.width * 4);
    }
    record(name + " sub " + std::to_string(sub), std::move(bytes));
  }
  const int left = std::clamp(op.left, 0, size.width), right = std::clamp(op.right, left, size.width);
  const int top = std::clamp(op.top, 0, size.height), bottom = std::clamp(op.bottom, top, size.height);
  if (writes && right > left && bottom > top) {
    const std::size_t row_bytes = std::size_t(right - left) * 4;
    const auto bytes = bytes_for(info.role, op.data, row_bytes * std::size_t(bottom - top));
    for (int row = top; row < bottom; ++row) {
      std::uint8_t* to = memory + std::size_t(row) * mapped.RowPitch + std::size_t(left) * 4;
      const std::uint8_t* from = bytes.data() + std::size_t(row - top) * row_bytes;
      for (std::size_t i = 0; i < row_bytes; ++i) to[i] = type == D3D11_MAP_READ_WRITE ? to[i] ^ from[i] : from[i];
    }
  }
  context_->Unmap(textures_[op.dst].get(), sub);
}

void Runner::resize(const Op& op) {
  if (op.window != 0 && op.window != 1) return;
  const Size size = kWindowSizes[std::clamp(op.size, 0, kWindowSizeCount - 1)];
  platform::testing::set_swap_chain_window_size(windows_[op.window], static_cast<UINT>(size.width),
                                                static_cast<UINT>(size.height));
  // Every reference of the program's own to the buffers goes, as DXGI asks.
  context_->ClearState();
  for (auto& deferred : deferred_) deferred->ClearState();
  for (auto& list : lists_) list = nullptr;
  record("resize result", result_bytes(chains_[op.window]->ResizeBuffers(2, 0, 0, DXGI_FORMAT_UNKNOWN, 0)));
}

void Runner::other_present(const Op& op) {
  if (!other_) {
    auto other = std::make_unique<Other>();
    const D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0;
    com_ptr<IDXGIFactory> factory;
    com_ptr<ID3D11Texture2D> buffer;
    auto desc = chain_desc(windows_[0], kWorld[bb0].format);
    if (D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, &level, 1, D3D11_SDK_VERSION,
                          other->device.put(), nullptr, other->context.put()) != S_OK ||
        CreateDXGIFactory(__uuidof(IDXGIFactory), factory.put_void()) != S_OK ||
        factory->CreateSwapChain(other->device.get(), &desc, other->chain.put()) != S_OK ||
        other->chain->GetBuffer(0, __uuidof(ID3D11Texture2D), buffer.put_void()) != S_OK ||
        other->device->CreateRenderTargetView(buffer.get(), nullptr, other->view.put()) != S_OK) {
      record("second device", {});
      return;
    }
    other_ = std::move(other);
    // Whatever this device queued lands before the other device's first present.
    platform::testing::finish_device(device_.get());
  }
  other_->context->ClearRenderTargetView(other_->view.get(), kPalette[std::clamp(op.color, 0, kPaletteSize - 1)]);
  record("other present result", result_bytes(other_->chain->Present(0, 0)));
  platform::testing::finish_device(other_->device.get());
}

std::vector<std::uint8_t> Runner::map_read(ID3D11Resource* staging, UINT sub, UINT rows, UINT row_bytes) {
  D3D11_MAPPED_SUBRESOURCE mapped{};
  const HRESULT hr = context_->Map(staging, sub, D3D11_MAP_READ, 0, &mapped);
  if (hr != S_OK) return result_bytes(hr);
  std::vector<std::uint8_t> bytes;
  bytes.reserve(std::size_t{rows} * row_bytes);
  for (UINT row = 0; row < rows; ++row) {
    const auto* from = static_cast<const std::uint8_t*>(mapped.pData) + std::size_t{row} * mapped.RowPitch;
    bytes.insert(bytes.end(), from, from + row_bytes);
  }
  context_->Unmap(staging, sub);
  return bytes;
}

ID3D11Texture2D* Runner::staging_like(const D3D11_TEXTURE2D_DESC& desc) {
  const std::string key = std::to_string(desc.Width) + "x" + std::to_string(desc.Height) + "x" +
                          std::to_string(desc.MipLevels) + "x" + std::to_string(desc.ArraySize) + "/" +
                          std::to_string(desc.Format);
  com_ptr<ID3D11Texture2D>& staging = staging_textures_[key];
  if (!staging) {
    D3D11_TEXTURE2D_DESC d = desc;
    d.Usage = D3D11_USAGE_STAGING;
    d.BindFlags = 0;
    d.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    d.MiscFlags = 0;
    if (device_->CreateTexture2D(&d, nullptr, staging.put()) != S_OK) return nullptr;
  }
  return staging.get();
}

ID3D11Buffer* Runner::staging_buffer(UINT bytes) {
  com_ptr<ID3D11Buffer>& staging = staging_buffers_[bytes];
  if (!staging) {
    const D3D11_BUFFER_DESC d{bytes, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ, 0, 0};
    if (device_->CreateBuffer(&d, nullptr, staging.put()) != S_OK) return nullptr;
  }
  return staging.get();
}

void Runner::read_texture(const std::string& name, ID3D11Texture2D* texture) {
  D3D11_TEXTURE2D_DESC d{};
  texture->GetDesc(&d);
  ID3D11Texture2D* from = texture;
  if (d.Usage != D3D11_USAGE_STAGING) {
    from = staging_like(d);
    if (!from) {
      record(name + " staging copy", {});
      return;
    }
    context_->CopyResource(from, texture);
  }
  // Every format of the world has four bytes a texel.
  constexpr UINT kTexel = 4;
  for (UINT sub = 0; sub < d.MipLevels * d.ArraySize; ++sub) {
    const UINT level = sub % d.MipLevels;
    const UINT width = std::max(1u, d.Width >> level), height = std::max(1u, d.Height >> level);
    std::string what =
        name + " sub " + std::to_string(sub) + " " + std::to_string(width) + "x" + std::to_string(height);
    record(what, map_read(from, sub, height, width * kTexel));
  }
}

void Runner::read_back() {
  for (int r = 0; r < kResources; ++r) {
    const ResourceInfo& info = kWorld[r];
    if (info.kind == Kind::buffer) {
      ID3D11Buffer* from = buffers_[r].get();
      if (info.usage != D3D11_USAGE_STAGING) {
        from = staging_buffer(info.bytes);
        if (!from) continue;
        context_->CopyResource(from, buffers_[r].get());
      }
      record(info.name, map_read(from, 0, 1, info.bytes));
      continue;
    }
    com_ptr<ID3D11Texture2D> back_buffer;
    ID3D11Resource* texture = resource(r, back_buffer);
    if (!texture) {
      record(std::string(info.name) + " missing", {});
      continue;
    }
    read_texture(info.name, static_cast<ID3D11Texture2D*>(texture));
  }
  platform::testing::finish_device(device_.get());
  if (other_) platform::testing::finish_device(other_->device.get());
  for (int w = 0; w < 2; ++w) {
    platform::testing::PresentedImage image;
    const std::string what = "window " + std::to_string(w) + " shows";
    if (!platform::testing::last_presented_image(windows_[w], image))
      record(what + " nothing", {});
    else
      record(what + " " + std::to_string(image.width) + "x" + std::to_string(image.height), image.rgba);
  }
}

// ---------------------------------------------------------------------------
// Making programs

class Generator {
 public:
  Generator(std::uint64_t seed, const std::vector<OpKind>& without) : r_(seed), without_(without) {}

  Program program(int frames) {
    Program program;
    std::vector<std::vector<Op>> history;
    for (int f = 0; f < frames;) {
      const int roll = r_.below(100);
      std::vector<Op> frame;
      if (f > 0 && roll < 30) {
        // Back and forth between the frame before and a changed one (a
        // camera moved there and back): work held back for the one whose
        // outcome is partly in place.
        std::vector<Op> changed = history.back();
        mutate(changed);
        for (int turn = r_.between(2, 5); turn > 0 && f < frames; --turn, ++f) {
          const std::vector<Op>& shown = turn % 2 == 0 ? changed : history.back();
          append(program, shown);
        }
        history.push_back(changed);
        continue;
      }
      if (f > 0 && roll < 50) {
        // The frame before again, with a change.
        frame = history.back();
        mutate(frame);
      } else if (f > 1 && roll < 65) {
        // Back to an earlier frame.
        frame = history[static_cast<std::size_t>(r_.below(static_cast<int>(history.size())))];
        if (r_.chance(30)) mutate(frame);
      } else {
        frame = new_frame();
      }
      // Shown a few times over, as an editor shows a scene that does not
      // move: what the layer leaves out.
      for (int shown = r_.chance(60) ? r_.between(2, 4) : 1; shown > 0 && f < frames; --shown, ++f)
        append(program, frame);
      history.push_back(frame);
    }
    return program;
  }

 private:
  void append(Program& program, const std::vector<Op>& frame) {
    for (const Op& op : frame) {
      if (std::find(without_.begin(), without_.end(), op.kind) != without_.end()) continue;
      // A resize the generator knows of shapes its later choices.
      if (op.kind == OpKind::resize) window_size_[op.window] = op.size;
      program.ops.push_back(op);
    }
    if (r_.chance(25)) program.ops.push_back(Op{});  // a read-back of everything
  }
  int pick(std::initializer_list<int> choices) {
    return *(choices.begin() + r_.below(static_cast<int>(choices.size())));
  }
  Size size_of(int r, int mip) const {
    if (is_back_buffer(r)) return kWindowSizes[window_size_[r - bb0]];
    const ResourceInfo& info = kWorld[r];
    return {static_cast<int>(std::max(1u, info.width >> mip)), static_cast<int>(std::max(1u, info.height >> mip))};
  }
  int mips_of(int r) const { return is_back_buffer(r) ? 1 : static_cast<int>(kWorld[r].mips); }
  int subresources_of(int r) const {
    return is_back_buffer(r) ? 1 : static_cast<int>(kWorld[r].mips * kWorld[r].slices);
  }
  // A box inside a subresource of `size`.
  void pick_box(Op& op, Size size) {
    op.box = 1;
    op.left = r_.below(size.width);
    op.right = r_.between(op.left + 1, size.width);
    op.top = r_.below(size.height);
    op.bottom = r_.between(op.top + 1, size.height);
  }
  // A colour target with the view's mip and slice. A pass draws mostly into
  // textures of one subresource: what it writes into part of a texture
  // depends on the rest, so such passes are never left out.
  void pick_target(Op& op, bool pass = false) {
    op.dst =
        pass && r_.chance(85) ? pick({t0, t0, t3, t5, t5, bb0, bb0, bb1}) : pick({t0, t0, t1, t2, t3, t5, bb0, bb1});
    op.mip = 0;
    op.slice = -1;
    if (op.dst == t1) op.mip = r_.below(4);
    if (op.dst == t2) {
      op.mip = r_.below(2);
      op.slice = r_.between(-1, 2);
    }
  }
  int pick_data() { return r_.between(1, 6); }

  Op clear_target(int ctx) {
    Op op;
    op.kind = OpKind::clear_target;
    op.ctx = ctx;
    pick_target(op);
    op.color = r_.below(kPaletteSize);
    return op;
  }
  Op clear_depth(int ctx) {
    Op op;
    op.kind = OpKind::clear_depth;
    op.ctx = ctx;
    op.dst = pick({d0, d0, d1});
    op.flags = op.dst == d0 ? r_.between(1, 3) : static_cast<int>(D3D11_CLEAR_DEPTH);
    op.depth = r_.below(4);
    op.stencil = r_.below(4);
    return op;
  }
  Op upload_texture(int ctx) {
    Op op;
    op.kind = OpKind::upload_texture;
    op.ctx = ctx;
    op.dst = r_.chance(8) ? pick({bb0, t6}) : pick({t0, t1, t2, t3, t4, t4, t5});
    op.dst_sub = r_.below(subresources_of(op.dst));
    if (r_.chance(50)) pick_box(op, size_of(op.dst, op.dst_sub % mips_of(op.dst)));
    op.data = pick_data();
    op.pad = r_.chance(20) ? 1 : 0;
    return op;
  }
  // `in_pass`: mostly whole, as a pass uploads its constants and vertices.
  Op upload_buffer(int ctx, bool in_pass = false) {
    Op op;
    op.kind = OpKind::upload_buffer;
    op.ctx = ctx;
    op.dst = pick({cb0, cb0, vb0, vb0, ib0});
    op.data = pick_data();
    if (op.dst != cb0 && r_.chance(in_pass ? 15 : 50)) {
      const int unit = op.dst == vb0 ? static_cast<int>(kColorStride) : 4;
      const int units = static_cast<int>(kWorld[op.dst].bytes) / unit;
      const int first = r_.below(units);
      op.box = 1;
      op.left = first * unit;
      op.right = r_.between(first + 1, units) * unit;
    }
    return op;
  }
  Op copy_resource(int ctx) {
    static constexpr std::pair<int, int> kPairs[] = {
        {t0, t5}, {t5, t0},   {s0, t0},   {t0, s0},   {s0, t5},  {t5, s0},  {t1, s1},  {s1, t1},  {s2, d0},
        {d0, s2}, {vb0, sb0}, {sb0, vb0}, {sb0, vb1}, {t0, bb0}, {bb0, t0}, {t3, bb1}, {bb1, t3}, {r0, d1}};
    Op op;
    op.kind = OpKind::copy_resource;
    op.ctx = ctx;
    for (;;) {
      const auto [dst, src] = kPairs[r_.below(static_cast<int>(std::size(kPairs)))];
      // Back buffers only at the size of the texture.
      const int back = is_back_buffer(dst) ? dst : is_back_buffer(src) ? src : -1;
      if (back >= 0 && window_size_[back - bb0] != 0) continue;
      op.dst = dst;
      op.src = src;
      return op;
    }
  }
  Op copy_region(int ctx) {
    Op op;
    op.kind = OpKind::copy_region;
    op.ctx = ctx;
    if (r_.chance(8)) {
      // Depth and stencil go whole, to be read or read as colour.
      op.dst = pick({s2, r0});
      op.src = op.dst == s2 ? d0 : d1;
      return op;
    }
    const bool bgra = r_.chance(15);
    do {
      op.dst = bgra ? pick({t3, bb1}) : pick({t0, t1, t2, t4, t5, t6, s0, s1, bb0});
      op.src = bgra ? pick({t3, bb1}) : pick({t0, t1, t2, t4, t5, t6, s0, s1, bb0});
      op.dst_sub = r_.below(subresources_of(op.dst));
      op.src_sub = r_.below(subresources_of(op.src));
    } while (op.dst == op.src && op.dst_sub == op.src_sub);
    const Size src = size_of(op.src, op.src_sub % mips_of(op.src));
    const Size dst = size_of(op.dst, op.dst_sub % mips_of(op.dst));
    if (r_.chance(70)) pick_box(op, src);
    op.x = r_.below(dst.width);
    op.y = r_.below(dst.height);
    return op;
  }
  Op copy_buffer_region(int ctx) {
    Op op;
    op.kind = OpKind::copy_buffer_region;
    op.ctx = ctx;
    op.dst = pick({vb0, sb0});
    do op.src = pick({vb0, vb1, sb0});
    while (op.src == op.dst);
    op.box = 1;
    op.left = 4 * r_.below(128);
    op.right = 4 * r_.between(op.left / 4 + 1, 128);
    op.x = 4 * r_.below(128);
    return op;
  }
  Op draw(int ctx) {
    Op op;
    op.kind = OpKind::draw;
    op.ctx = ctx;
    static constexpr int kPipeWeights[] = {fill,     fill,     fill,     fill,     fill,     depth_out,    depth_out,
                                           position, colored,  colored,  colored,  colored,  colored,      stages,
                                           stages,   textured, textured, textured, textured, textured_auto};
    op.pipe = kPipeWeights[r_.below(static_cast<int>(std::size(kPipeWeights)))];
    if (r_.chance(8)) {
      op.dst = -1;  // depth only
    } else {
      pick_target(op);
    }
    if (op.dst >= 0 && r_.chance(40)) {
      const Size size = size_of(op.dst, op.mip);
      if (size.width == 8 && size.height == 8) op.ds = pick({d0, d0, d1});
    } else if (op.dst < 0) {
      op.ds = pick({d0, d0, d1});
    }
    op.blend = r_.chance(35) ? 0 : r_.chance(30) ? 4 : r_.between(1, kBlends - 1);
    op.color = r_.below(kPaletteSize);
    op.dss = r_.chance(30) ? 0 : r_.between(1, kDepthStencils - 1);
    op.ref = r_.below(4);
    op.raster = r_.chance(40) ? 0 : r_.between(1, kRasterizers - 1);
    op.range = r_.chance(20) ? 1 : 0;
    op.cb = pick({cb0, cb0, cb1});
    op.cb2 = pick({cb0, cb1});
    if (op.pipe == colored || op.pipe == textured || op.pipe == textured_auto) {
      op.topology = r_.chance(70) ? triangles : r_.between(1, kTopologies - 1);
      static constexpr int kCounts[kTopologies][3] = {{3, 6, 9}, {3, 4, 6}, {2, 4, 6}, {1, 3, 6}};
      op.count = kCounts[op.topology][r_.below(3)];
      op.start = r_.below(kDrawnVertices - op.count + 1);
      op.indexed = r_.chance(30) ? 1 : 0;
      op.instances = r_.chance(15) ? r_.between(2, 3) : 1;
      op.gs = op.pipe == colored && op.topology == triangles && r_.chance(25) ? 1 : 0;
      op.vb = pick({vb0, vb0, vb1});
      op.vb_offset = r_.chance(60) ? 0 : r_.between(1, kMaxVertexOffset);
      if (op.pipe != colored) {
        do op.srv = pick({t0, t1, t3, t4, t4, t5, t6, bb0, bb1});
        while (op.srv == op.dst);
        op.srv_mip = -1;
        if ((op.srv == t1 || op.srv == t4) && r_.chance(50)) op.srv_mip = r_.below(mips_of(op.srv));
        op.sampler = r_.below(kSamplers);
      }
    }
    fit_to_target(op);
    return op;
  }
  // Viewport and scissor rectangle inside the draw's target; a texture to
  // sample that is not the target.
  void fit_to_target(Op& op) {
    const Size size = op.dst >= 0 ? size_of(op.dst, op.mip) : Size{8, 8};
    if (op.ds >= 0 && (size.width != 8 || size.height != 8)) op.ds = -1;
    if (r_.chance(60)) {
      op.vx = op.vy = 0;
      op.vw = size.width;
      op.vh = size.height;
    } else {
      op.vx = r_.below(size.width);
      op.vy = r_.below(size.height);
      op.vw = r_.between(1, size.width - op.vx);
      op.vh = r_.between(1, size.height - op.vy);
    }
    op.sl = r_.below(size.width);
    op.st = r_.below(size.height);
    op.sr = r_.between(op.sl + 1, size.width);
    op.sb = r_.between(op.st + 1, size.height);
    if (op.srv >= 0 && op.srv == op.dst) {
      op.srv = t4;
      op.srv_mip = -1;
    }
  }
  Op redraw(int ctx) {
    Op op;
    op.kind = OpKind::redraw;
    op.ctx = ctx;
    op.count = r_.between(1, 6);
    op.start = r_.below(kDrawnVertices - op.count + 1);
    return op;
  }
  Op map_dynamic(int ctx) {
    Op op;
    op.kind = OpKind::map_dynamic;
    op.ctx = ctx;
    op.dst = pick({cb1, cb1, vb1});
    op.map = D3D11_MAP_WRITE_DISCARD;
    op.data = pick_data();
    // Deferred contexts map with WRITE_DISCARD only, as Direct3D asks.
    if (op.dst == vb1 && ctx == 0 && r_.chance(50)) {
      op.map = D3D11_MAP_WRITE_NO_OVERWRITE;
      const int first = r_.below(kVertexRecords);
      op.left = first * static_cast<int>(kColorStride);
      op.right = r_.between(first + 1, kVertexRecords) * static_cast<int>(kColorStride);
    }
    return op;
  }
  Op map_staging() {
    Op op;
    op.kind = OpKind::map_staging;
    op.dst = pick({s0, s0, s1, s2, sb0});
    op.map = pick({D3D11_MAP_READ, D3D11_MAP_WRITE, D3D11_MAP_READ_WRITE});
    op.data = pick_data();
    if (op.dst == sb0) {
      op.left = 4 * r_.below(128);
      op.right = 4 * r_.between(op.left / 4 + 1, 128);
      return op;
    }
    op.dst_sub = r_.below(subresources_of(op.dst));
    pick_box(op, size_of(op.dst, op.dst_sub));
    op.box = 0;
    return op;
  }
  // A copy out of a staging resource into one that draws read.
  Op copy_from_staging(int staging) {
    Op op;
    op.kind = OpKind::copy_resource;
    op.src = staging;
    if (staging == s0) op.dst = pick({t0, t5});
    if (staging == s1) op.dst = t1;
    if (staging == s2) op.dst = d0;
    if (staging == sb0) op.dst = vb0;
    if (staging == s0 && r_.chance(40)) {
      op.kind = OpKind::copy_region;
      op.dst = t4;
      op.dst_sub = r_.below(2);
      pick_box(op, size_of(s0, 0));
      op.x = r_.below(size_of(t4, op.dst_sub).width);
      op.y = r_.below(size_of(t4, op.dst_sub).height);
    }
    return op;
  }
  Op simple(OpKind kind, int ctx = 0) {
    Op op;
    op.kind = kind;
    op.ctx = ctx;
    return op;
  }
  // Work of any kind outside command lists.
  Op immediate_op() {
    switch (r_.below(10)) {
      case 0:
        return upload_texture(0);
      case 1:
        return upload_buffer(0);
      case 2:
        return map_dynamic(0);
      case 3:
        return copy_resource(0);
      case 4:
        return copy_region(0);
      case 5:
        return clear_target(0);
      case 6:
        return clear_depth(0);
      case 7:
        return map_staging();
      case 8:
        return copy_buffer_region(0);
      default:
        return draw(0);
    }
  }

  std::vector<Op> new_frame() {
    std::vector<Op> frame;
    for (int i = r_.below(4); i > 0; --i) frame.push_back(immediate_op());
    std::vector<int> pending;
    Op previous;  // the target of the pass before
    previous.dst = -1;
    int previous_depth = -1;
    for (int pass = r_.between(1, 4); pass > 0; --pass) {
      const int ctx = r_.chance(70) ? r_.between(1, 2) : 0;
      if (ctx != 0 && r_.chance(15)) frame.push_back(simple(OpKind::renew_context, ctx));
      // A pass draws into one target (and depth buffer), mostly cleared
      // first; or it goes on drawing over what the pass before drew, as a
      // light pass adds to the ambient one.
      Op target = clear_target(ctx);
      pick_target(target, true);
      int depth = -1;
      const bool goes_on = previous.dst >= 0 && r_.chance(35);
      if (!goes_on && previous.dst >= 0 && r_.chance(20)) {
        // The target of the pass before, drawn anew.
        target.dst = previous.dst;
        target.mip = previous.mip;
        target.slice = previous.slice;
      }
      if (goes_on) {
        target.dst = previous.dst;
        target.mip = previous.mip;
        target.slice = previous.slice;
        depth = previous_depth;
      } else {
        const Size size = size_of(target.dst, target.mip);
        if (size.width == 8 && size.height == 8 && r_.chance(50)) depth = pick({d0, d0, d1});
        if (r_.chance(90)) frame.push_back(target);
        if (r_.chance(15)) {
          // A second target cleared with it, as a pass clears all it draws into.
          Op second = clear_target(ctx);
          pick_target(second, true);
          if (second.dst != target.dst) frame.push_back(second);
        }
        if (depth >= 0 && r_.chance(90)) {
          Op clear = clear_depth(ctx);
          clear.dst = depth;
          if (r_.chance(85))
            clear.flags = D3D11_CLEAR_DEPTH | (depth == d0 ? static_cast<int>(D3D11_CLEAR_STENCIL) : 0);
          frame.push_back(clear);
        }
      }
      if (r_.chance(40)) frame.push_back(r_.chance(60) ? upload_buffer(ctx, true) : map_dynamic(ctx));
      if (r_.chance(15)) frame.push_back(upload_texture(ctx));
      for (int d = r_.between(1, 3); d > 0; --d) {
        Op op = draw(ctx);
        if (r_.chance(96)) {
          op.dst = target.dst;
          op.mip = target.mip;
          op.slice = target.slice;
          op.ds = depth;
          if (goes_on && r_.chance(50)) op.blend = 2;  // added on
          // What the pass before drew, sampled (a filter over a picture).
          if (previous.dst >= 0 && previous.dst != op.dst && previous.mip == 0 && previous.slice < 0 && op.srv >= 0 &&
              r_.chance(50)) {
            op.srv = previous.dst;
            op.srv_mip = -1;
          }
          fit_to_target(op);
        } else if (depth < 0) {
          op.ds = -1;
        }
        frame.push_back(op);
        if (r_.chance(15)) frame.push_back(redraw(ctx));
      }
      if (r_.chance(15)) frame.push_back(r_.chance(40) ? copy_region(ctx) : copy_resource(ctx));
      if (r_.chance(5)) frame.push_back(copy_buffer_region(ctx));
      previous = target;
      previous_depth = depth;
      if (ctx == 0) continue;
      Op finish = simple(OpKind::finish_list, ctx);
      finish.slot = r_.below(4);
      frame.push_back(finish);
      if (!r_.chance(85)) continue;
      if (r_.chance(50)) {
        Op execute = simple(OpKind::execute_list);
        execute.slot = finish.slot;
        execute.restore = r_.chance(10) ? 1 : 0;
        frame.push_back(execute);
      } else {
        pending.push_back(finish.slot);
      }
    }
    for (const int slot : pending) {
      Op execute = simple(OpKind::execute_list);
      execute.slot = slot;
      frame.push_back(execute);
    }
    if (r_.chance(10)) {
      // A list of an earlier pass or frame once more, if the slot holds one.
      Op execute = simple(OpKind::execute_list);
      execute.slot = r_.below(4);
      frame.push_back(execute);
    }
    for (int w = 0; w < 2; ++w) {
      // A window whose buffer the frame drew into is mostly presented.
      const bool drawn = std::any_of(frame.begin(), frame.end(), [&](const Op& op) {
        return (op.kind == OpKind::draw || op.kind == OpKind::clear_target) && op.dst == bb0 + w;
      });
      if (!r_.chance(drawn ? 90 : 40)) continue;
      if (r_.chance(60)) {
        Op paint = r_.chance(50) ? clear_target(0) : draw(0);
        paint.dst = bb0 + w;
        paint.mip = 0;
        paint.slice = -1;
        if (paint.kind == OpKind::draw) fit_to_target(paint);
        frame.push_back(paint);
      }
      Op present = simple(OpKind::present);
      present.window = w;
      frame.push_back(present);
    }
    if (r_.chance(4)) {
      Op resize = simple(OpKind::resize);
      resize.window = r_.below(2);
      resize.size = r_.below(kWindowSizeCount);
      frame.push_back(resize);
    }
    if (r_.chance(4)) {
      Op present = simple(OpKind::other_present);
      present.color = r_.below(kPaletteSize);
      frame.push_back(present);
    }
    if (r_.chance(20)) {
      // Written on the CPU, then often copied on to where it is drawn from.
      const Op map = map_staging();
      frame.push_back(map);
      if (map.map != D3D11_MAP_READ && r_.chance(60)) frame.push_back(copy_from_staging(map.dst));
    }
    if (r_.chance(5)) frame.push_back(simple(OpKind::clear_state, r_.below(3)));
    if (r_.chance(3)) {
      Op recreate = simple(OpKind::recreate);
      recreate.dst = pick({t0, t3, t4, t5, d0, cb0, vb0});
      frame.push_back(recreate);
    }
    if (r_.chance(3)) frame.push_back(simple(OpKind::renew_views));
    return frame;
  }

  // One thing about a draw changed, mostly one the draw uses, which its
  // picture may show.
  void mutate_draw(Op& op) {
    const bool vertices = op.pipe == colored || op.pipe == textured || op.pipe == textured_auto;
    const bool sampling = op.pipe == textured || op.pipe == textured_auto;
    for (int tries = 0; tries < 8; ++tries) {
      const int what = r_.below(14);
      const bool used[14] = {op.blend == 4,
                             true,
                             true,
                             op.dss >= 3 && op.ds == d0,
                             true,
                             true,
                             op.ds >= 0,
                             op.raster == 2,
                             op.pipe != colored,
                             sampling,
                             vertices,
                             vertices,
                             vertices,
                             vertices};
      if (!used[what] && tries < 7) continue;
      switch (what) {
        case 0:
          op.color = (op.color + r_.between(1, kPaletteSize - 1)) % kPaletteSize;  // the blend factor
          break;
        case 1:
          op.blend = (op.blend + r_.between(1, kBlends - 1)) % kBlends;
          break;
        case 2:
          op.dss = (op.dss + r_.between(1, kDepthStencils - 1)) % kDepthStencils;
          break;
        case 3:
          op.ref = (op.ref + r_.between(1, 3)) % 4;
          break;
        case 4:
          op.raster = (op.raster + r_.between(1, kRasterizers - 1)) % kRasterizers;
          break;
        case 5:
          op.vx = op.vx > 0 ? op.vx - 1 : op.vx + 1;
          break;
        case 6:
          op.range = 1 - op.range;
          break;
        case 7:
          op.sl = op.sl > 0 ? op.sl - 1 : op.sl + 1;
          break;
        case 8:
          op.cb = op.cb == cb0 ? cb1 : cb0;
          op.cb2 = op.cb2 == cb0 ? cb1 : cb0;
          break;
        case 9:
          op.sampler = (op.sampler + r_.between(1, kSamplers - 1)) % kSamplers;
          break;
        case 10:
          op.instances = op.instances == 1 ? 2 : 1;
          break;
        case 11:
          op.vb_offset = (op.vb_offset + r_.between(1, kMaxVertexOffset)) % (kMaxVertexOffset + 1);
          break;
        case 12:
          op.indexed = 1 - op.indexed;
          break;
        default:
          op.start = (op.start + r_.between(1, kDrawnVertices - op.count)) % (kDrawnVertices - op.count + 1);
          break;
      }
      return;
    }
  }

  // A small change to a repeated frame: what one op writes or how it draws.
  void mutate(std::vector<Op>& frame) {
    for (int changes = r_.between(1, 2); changes > 0 && !frame.empty(); --changes) {
      // Draws are picked first more often: how they draw is where a change hides best.
      Op* picked = &frame[static_cast<std::size_t>(r_.below(static_cast<int>(frame.size())))];
      for (int tries = 0; tries < 3 && picked->kind != OpKind::draw && r_.chance(60); ++tries)
        picked = &frame[static_cast<std::size_t>(r_.below(static_cast<int>(frame.size())))];
      Op& op = *picked;
      switch (op.kind) {
        case OpKind::clear_target:
        case OpKind::other_present:
          op.color = r_.below(kPaletteSize);
          break;
        case OpKind::clear_depth:
          op.depth = r_.below(4);
          op.stencil = r_.below(4);
          break;
        case OpKind::upload_texture:
        case OpKind::upload_buffer:
        case OpKind::map_dynamic:
        case OpKind::map_staging:
          op.data = pick_data();
          break;
        case OpKind::draw:
          mutate_draw(op);
          break;
        default:
          if (r_.chance(50)) {
            const auto at = frame.begin() + r_.below(static_cast<int>(frame.size()) + 1);
            frame.insert(at, immediate_op());
            return;
          }
          break;
      }
    }
  }

  Random r_;
  const std::vector<OpKind>& without_;
  int window_size_[2] = {0, 0};
};

std::string describe(const Record& a, const Record& b) {
  std::ostringstream out;
  if (a.what != b.what) {
    out << "skipping gave \"" << a.what << "\" where executing gave \"" << b.what << "\"";
    return out.str();
  }
  out << a.what;
  if (a.bytes.size() != b.bytes.size()) {
    out << ": " << a.bytes.size() << " bytes skipping, " << b.bytes.size() << " executing";
    return out.str();
  }
  std::size_t first = 0, differing = 0;
  for (std::size_t i = 0; i < a.bytes.size(); ++i)
    if (a.bytes[i] != b.bytes[i]) {
      if (differing++ == 0) first = i;
    }
  out << ": " << differing << " of " << a.bytes.size() << " bytes differ, the first at byte " << first << " ("
      << int(a.bytes[first]) << " skipping, " << int(b.bytes[first]) << " executing)";
  return out.str();
}

}  // namespace

Program generate(std::uint64_t seed, int frames, const std::vector<OpKind>& without) {
  Program program = Generator(seed, without).program(frames);
  // From numbers of their own, so that a seed's ops stay what they were.
  Random limits(seed ^ 0x6c696d697473ull);
  if (seed % 2 == 1) {
    program.held_back = limits.between(1, 4);
    program.known_window = limits.between(1, 48);
  }
  return program;
}

std::string kind_name(OpKind kind) { return kKindNames[static_cast<std::size_t>(kind)]; }

std::optional<OpKind> kind_named(std::string_view name) {
  const auto found = std::find(kKindNames.begin(), kKindNames.end(), name);
  if (found == kKindNames.end()) return std::nullopt;
  return static_cast<OpKind>(found - kKindNames.begin());
}

std::string to_text(const Program& program) {
  std::ostringstream out;
  if (program.held_back != 0 || program.known_window != 0)
    out << "limits held_back=" << program.held_back << " known_window=" << program.known_window << '\n';
  for (std::size_t i = 0; i < program.ops.size(); ++i) {
    const Op& op = program.ops[i];
    std::ostringstream line;
    line << kind_name(op.kind);
    for (const std::string& name : fields_of(op.kind)) {
      const Field* field = field_named(name);
      const int value = op.*(field->member);
      line << ' ' << name << '=';
      if (field->names && value >= 0 && value < static_cast<int>(field->names->size()))
        line << (*field->names)[static_cast<std::size_t>(value)];
      else if (field->names == &kResourceNames && value == -1)
        line << "none";
      else
        line << value;
    }
    std::string text = line.str();
    if (text.size() < 40) text.resize(40, ' ');
    out << text << "  # " << i << '\n';
  }
  return out.str();
}

std::optional<Program> from_text(std::string_view text, std::string* error) {
  Program program;
  std::size_t line_number = 0;
  while (!text.empty()) {
    ++line_number;
    const std::size_t end = text.find('\n');
    std::string line(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (const std::size_t comment = line.find('#'); comment != std::string::npos) line.resize(comment);
    std::istringstream words(line);
    std::string word;
    if (!(words >> word)) continue;
    auto fail = [&](const std::string& why) -> std::optional<Program> {
      if (error) *error = "line " + std::to_string(line_number) + ": " + why;
      return std::nullopt;
    };
    if (word == "limits") {
      while (words >> word) {
        int* limit = word.starts_with("held_back=")      ? &program.held_back
                     : word.starts_with("known_window=") ? &program.known_window
                                                         : nullptr;
        std::size_t used = 0;
        const std::string value = word.substr(word.find('=') + 1);
        try {
          if (limit) *limit = std::stoi(value, &used);
        } catch (const std::exception&) {
          used = 0;
        }
        if (!limit || used == 0 || used != value.size() || *limit < 0) return fail("'" + word + "' is no limit");
      }
      continue;
    }
    // A line of fields goes on with the op of the line before.
    const bool goes_on = word.find('=') != std::string::npos;
    if (goes_on && program.ops.empty()) return fail("fields of no op");
    if (!goes_on) {
      const auto kind = kind_named(word);
      if (!kind) return fail("no op named '" + word + "'");
      program.ops.emplace_back().kind = *kind;
      word.clear();
    }
    Op& op = program.ops.back();
    while (!word.empty() || words >> word) {
      const std::size_t equals = word.find('=');
      if (equals == std::string::npos) return fail("'" + word + "' is not field=value");
      const Field* field = field_named(std::string_view(word).substr(0, equals));
      const std::string value = word.substr(equals + 1);
      if (!field) return fail("no field named '" + word.substr(0, equals) + "'");
      int number = 0;
      if (field->names == &kResourceNames && value == "none") {
        number = -1;
      } else if (const auto named = field->names ? std::find(field->names->begin(), field->names->end(), value)
                                                 : std::vector<std::string>::const_iterator{};
                 field->names && named != field->names->end()) {
        number = static_cast<int>(named - field->names->begin());
      } else {
        std::size_t used = 0;
        try {
          number = std::stoi(value, &used);
        } catch (const std::exception&) {
          used = 0;
        }
        if (used == 0 || used != value.size()) return fail("'" + value + "' is no value of " + field->name);
      }
      op.*(field->member) = number;
      word.clear();
    }
  }
  return program;
}

std::optional<Mismatch> compare(const Program& program, platform::WorkCounts* left_out) {
  std::vector<Record> skipped, executed;
  {
    platform::testing::set_work_skipping_limits(static_cast<std::size_t>(program.held_back),
                                                static_cast<std::uint64_t>(program.known_window));
    Runner runner(true);
    skipped = runner.run(program);
    if (left_out) *left_out = runner.counts();
    platform::testing::set_work_skipping_limits(0, 0);
  }
  {
    Runner runner(false);
    executed = runner.run(program);
  }
  platform::testing::set_skip_unchanged_work(true);
  // Nothing ran: no difference would prove anything.
  for (const auto* records : {&skipped, &executed})
    if (!records->empty() && records->front().what == kNoDevice) return Mismatch{0, kNoDevice};
  const std::size_t common = std::min(skipped.size(), executed.size());
  for (std::size_t i = 0; i < common; ++i) {
    const Record& a = skipped[i];
    const Record& b = executed[i];
    if (a.what != b.what || a.bytes != b.bytes) return Mismatch{std::min(a.op, b.op), describe(a, b)};
  }
  if (skipped.size() != executed.size()) {
    const Record& extra = skipped.size() > common ? skipped[common] : executed[common];
    return Mismatch{extra.op, "\"" + extra.what + "\" read back only " +
                                  (skipped.size() > common ? std::string("skipping") : std::string("executing"))};
  }
  return std::nullopt;
}

Program minimise(const Program& program, const std::function<bool(const Program&)>& differs,
                 const std::function<void(const Program&)>& tried) {
  const auto still_differs = [&](const Program& candidate) {
    if (tried) tried(candidate);
    return differs ? differs(candidate) : compare(candidate).has_value();
  };
  Program best = program;
  // Runs of ops taken out, halving the run while nothing more can go.
  for (std::size_t run = std::max<std::size_t>(best.ops.size() / 2, 1); run >= 1;) {
    bool shrunk = false;
    for (std::size_t start = 0; start < best.ops.size();) {
      Program candidate;
      const std::size_t stop = std::min(start + run, best.ops.size());
      candidate.ops.assign(best.ops.begin(), best.ops.begin() + static_cast<std::ptrdiff_t>(start));
      candidate.ops.insert(candidate.ops.end(), best.ops.begin() + static_cast<std::ptrdiff_t>(stop), best.ops.end());
      if (still_differs(candidate)) {
        best = std::move(candidate);
        shrunk = true;
      } else {
        start = stop;
      }
    }
    if (!shrunk) {
      if (run == 1) break;
      run /= 2;
    }
  }
  return best;
}

}  // namespace work_skipping_checker
