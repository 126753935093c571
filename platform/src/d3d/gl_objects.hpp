#pragma once
// The GL side of each API object. A COM object fills the description fields
// on the creating thread; GL names are made, used and deleted on the device's
// GL thread only, and the record itself is freed there too, after every
// command recorded before the object's release has run.

#include <epoxy/gl.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "d3d/formats.hpp"
#include "platform/d3d11.hpp"

namespace platform::d3d {

// A process-wide sequence, never repeating: each object takes a serial when it
// is made, and textures and buffers take a new version with every write, so
// that "the same object holding the same contents" is a comparison of two
// numbers even when an object's memory is reused by a later one.
std::uint64_t next_stamp();
inline std::uint64_t shape_of(std::uint64_t width, std::uint64_t height, std::uint64_t format, std::uint64_t other) {
  return (width << 40) ^ (height << 20) ^ (format << 8) ^ (other * 0x9E3779B97F4A7C15ull);
}

// The aspects of a depth-stencil texture, which a clear can write one at a
// time; every other resource has one aspect, all of it.
enum Aspect : unsigned {
  depth_aspect = 1u << 0,
  stencil_aspect = 1u << 1,
  every_aspect = depth_aspect | stencil_aspect,
};

// The contents of a texture or buffer, by version. Work the GL thread holds
// back (see GlExec::run_list) makes `version` run ahead of `held`.
struct ResourceStamp {
  std::uint64_t serial = next_stamp();
  std::uint64_t version = serial;    // once all work handed to the GL thread has been done
  std::uint64_t held = serial;       // as the resource is now
  // Per aspect (depth, stencil), the version the resource had when that
  // aspect was last written: it names what the aspect holds, so that a write
  // replacing the other aspect whole gives a version that depends on the kept
  // one and not on what the replaced one held.
  std::uint64_t aspect_versions[2] = {serial, serial};
  std::uint64_t deferred_round = 0;  // a held-back list used it (GlExec::deferred_round_)
  std::uint64_t replay_mark = 0;     // a held-back list being carried out uses it (GlExec::run_deferred)
  std::uint64_t listed_at = 0;       // when a command list last gave it its version (KnownWork::now)
  // Size and layout: what a write's outcome depends on besides what is written.
  std::uint64_t shape = 0;
  // The last upload (a digest of where and what), valid while `version` is upload_version.
  std::uint64_t upload_digest = 0;
  std::uint64_t upload_version = 0;
};

struct GlBuffer {
  GLuint name = 0;
  UINT size = 0;
  D3D11_USAGE usage = D3D11_USAGE_DEFAULT;
  UINT bind_flags = 0;
  // Staging buffers live in CPU memory; dynamic buffers keep a shadow for Map.
  std::unique_ptr<std::uint8_t[]> cpu;
  ResourceStamp stamp;
};

struct GlTexture {
  GLuint name = 0;
  GLenum target = GL_TEXTURE_2D;
  const FormatInfo* format = nullptr;
  D3D11_TEXTURE2D_DESC desc{};
  bool staging = false;
  // The storage came from a released texture of the same shape and still
  // holds its texels: until the texture is written as a whole, anything that
  // would see them clears it first, as a new texture reads as zeros.
  bool stale = false;
  // Every texel's stencil is 0, as in new storage: a clear of it to 0 changes nothing.
  bool stencil_zero = true;
  // Written by the driver's work since it last finished, when it is
  // GlExec::driver_round_ (see GlExec::before_reading).
  std::uint64_t written_round = 0;
  // Staging textures: every subresource tightly packed, one after another.
  std::unique_ptr<std::uint8_t[]> cpu;
  std::vector<std::size_t> offsets;  // per subresource
  ResourceStamp stamp;

  UINT level_width(UINT level) const { return desc.Width >> level ? desc.Width >> level : 1; }
  UINT level_height(UINT level) const { return desc.Height >> level ? desc.Height >> level : 1; }
  UINT row_pitch(UINT level) const { return level_width(level) * format->bytes_per_texel; }
  std::size_t subresource_bytes(UINT level) const {
    return static_cast<std::size_t>(row_pitch(level)) * level_height(level);
  }
  UINT subresource_count() const { return desc.MipLevels * desc.ArraySize; }
};

// Shader-resource view: a GL texture view unless it covers the whole texture as is.
struct GlSrv {
  GLuint name = 0;
  GLenum target = GL_TEXTURE_2D;
  bool owns_name = false;
  GlTexture* texture = nullptr;
  D3D11_SHADER_RESOURCE_VIEW_DESC desc{};
};

// Render-target and depth-stencil views: one level, one layer (or all layers).
struct GlAttachmentView {
  GlTexture* texture = nullptr;
  UINT level = 0;
  INT layer = -1;  // -1: the whole texture
  bool depth = false;
  bool stencil = false;
};

struct GlSampler {
  std::uint64_t serial = next_stamp();
  GLuint name = 0;
  D3D11_SAMPLER_DESC desc{};
};

struct GlBlendTarget {
  bool enable = false;
  GLenum src = GL_ONE, dst = GL_ZERO, op = GL_FUNC_ADD;
  GLenum src_alpha = GL_ONE, dst_alpha = GL_ZERO, op_alpha = GL_FUNC_ADD;
  GLboolean mask[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
};
struct GlBlend {
  std::uint64_t serial = next_stamp();
  bool alpha_to_coverage = false;
  GlBlendTarget targets[8];
  D3D11_BLEND_DESC desc{};
};

struct GlStencilFace {
  GLenum fail = GL_KEEP, depth_fail = GL_KEEP, pass = GL_KEEP, func = GL_ALWAYS;
};
struct GlDepthStencil {
  std::uint64_t serial = next_stamp();
  bool depth_test = true;
  GLboolean depth_write = GL_TRUE;
  GLenum depth_func = GL_LESS;
  bool stencil_test = false;
  GLuint read_mask = 0xff, write_mask = 0xff;
  GlStencilFace front, back;
  D3D11_DEPTH_STENCIL_DESC desc{};
};

struct GlRasterizer {
  std::uint64_t serial = next_stamp();
  GLenum fill = GL_FILL;
  bool cull = true;
  GLenum cull_face = GL_BACK;
  GLenum front_face = GL_CW;
  float depth_bias = 0, slope_bias = 0, bias_clamp = 0;
  bool depth_clamp = false;
  bool scissor = false;
  D3D11_RASTERIZER_DESC desc{};
};

enum class Stage : int { vertex = 0, pixel = 1, geometry = 2 };
constexpr int kStageCount = 3;
// Registers of each stage land in their own range of GL bindings and units.
constexpr GLuint kBindingsPerStage = 16;
constexpr UINT kSrvSlots = 32;

// A combined texture unit of a translated shader: texture register t sampled with sampler register s.
struct ShaderTextureUnit {
  GLuint unit;
  UINT texture_register;
  INT sampler_register;  // -1: fetched without a sampler
  // The GL target the unit samples, so that a slot without a view can be
  // given a texture of the kind the shader reads (0: none can be).
  GLenum target = GL_TEXTURE_2D;
};

struct ShaderInput {
  std::string semantic;  // upper case, with its index ("TEXCOORD0")
  GLuint location;
};

struct GlShader {
  GLuint name = 0;
  Stage stage = Stage::vertex;
  std::string glsl;
  // Stages link by the semantics of their varyings: a vertex shader's outputs
  // are io_<SEMANTIC> (read by a pixel shader), or vs_io_<SEMANTIC> when a
  // geometry shader reads them and writes io_<SEMANTIC> on. Vertex shaders keep
  // that second form, compiled when first linked with a geometry shader.
  std::string glsl_for_geometry;
  GLuint name_for_geometry = 0;
  std::vector<UINT> constant_buffers;  // registers used
  std::vector<ShaderTextureUnit> textures;
  std::vector<ShaderInput> inputs;  // vertex shaders
  std::uint64_t id = 0;
};

struct GlVertexAttribute {
  GLuint location;
  UINT slot;
  UINT offset;
  VertexFormat format;
  bool per_instance;
  UINT step_rate;
};
struct GlInputLayout {
  std::uint64_t serial = next_stamp();
  GLuint vao = 0;
  std::vector<GlVertexAttribute> attributes;
  std::uint32_t slot_mask = 0;
  // What the VAO has bound now, so rebinding the same buffer costs nothing.
  GLuint bound_buffer[D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT] = {};
  UINT bound_offset[D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT] = {};
  UINT bound_stride[D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT] = {};
  GLuint bound_index_buffer = 0;
};

}  // namespace platform::d3d
