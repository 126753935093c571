/*
 * Executes Direct3D 11 work as OpenGL calls on the GL thread. Draws read a PipelineState whose
 * dirty bits tell prepare_draw what to push to GL. Each push is checked against a cached applied_
 * or bound_ value, so unchanged state costs no GL call. At top level and outside list execution,
 * every draw, clear, upload and copy first mixes an opcode and its arguments into a digest and
 * notes what it reads and writes, and may stop there. Texture storage is recycled through a
 * time-limited pool of spares, and the forget_ methods drop cached references to objects that go.
 */
#include "d3d/gl_exec.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>

namespace platform::d3d {
namespace {

// Clockwise primitives in Direct3D's screen space (row 0 at the top) are front faces.
constexpr GLenum kClockwiseFront = GL_CW;

// Unknown topologies, such as control-point patch lists, give 0, and draw and draw_indexed then do
// nothing.
GLenum gl_topology(D3D11_PRIMITIVE_TOPOLOGY topology) {
  switch (topology) {
    case D3D11_PRIMITIVE_TOPOLOGY_POINTLIST:
      return GL_POINTS;
    case D3D11_PRIMITIVE_TOPOLOGY_LINELIST:
      return GL_LINES;
    case D3D11_PRIMITIVE_TOPOLOGY_LINESTRIP:
      return GL_LINE_STRIP;
    case D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST:
      return GL_TRIANGLES;
    case D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP:
      return GL_TRIANGLE_STRIP;
    case D3D_PRIMITIVE_TOPOLOGY_LINELIST_ADJ:
      return GL_LINES_ADJACENCY;
    case D3D_PRIMITIVE_TOPOLOGY_LINESTRIP_ADJ:
      return GL_LINE_STRIP_ADJACENCY;
    case D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST_ADJ:
      return GL_TRIANGLES_ADJACENCY;
    case D3D_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP_ADJ:
      return GL_TRIANGLE_STRIP_ADJACENCY;
    default:
      return 0;
  }
}

// Array textures take a layer as the z coordinate of GL's transfer and copy calls; plain and
// multisampled 2D textures take 0.
bool is_layered(const GlTexture* t) { return t->target != GL_TEXTURE_2D && t->target != GL_TEXTURE_2D_MULTISAMPLE; }

// Subresource indices run mip-fastest: sub = level + layer × mips. With 4 mips, sub 9 is level 1
// of layer 2. MipLevels 0 counts as 1.
void split_subresource(const GlTexture* t, UINT sub, UINT& level, UINT& layer) {
  const UINT mips = t->desc.MipLevels ? t->desc.MipLevels : 1;
  level = sub % mips;
  layer = sub / mips;
}

// Byte-compatible formats that GL will not copy between directly (depth <-> colour).
bool gl_copyable(const GlTexture* a, const GlTexture* b) {
  // The same storage format copies directly. Otherwise both must be colour formats with equal
  // texel size, e.g. R32_FLOAT and R8G8B8A8_UNORM at 4 bytes. Anything involving depth goes
  // through the pixel buffer in copy_texture_region.
  if (a->format->internal_format == b->format->internal_format) return true;
  return a->format->kind == FormatKind::color && b->format->kind == FormatKind::color &&
         a->format->bytes_per_texel == b->format->bytes_per_texel;
}

// Holds the draws per paced round, 0 to pace by estimated bytes, or kNoDriverPacing to turn pacing
// off. It is set from any thread and read on the GL thread.
std::atomic<std::uint32_t> driver_pacing_setting{0};

}  // namespace

void set_driver_pacing(std::uint32_t draws) { driver_pacing_setting.store(draws, std::memory_order_relaxed); }

// Derived from the single constant, so GL's front face always agrees with the winding the
// constructor gives the default rasterizer.
GLenum gl_front_face(bool counter_clockwise) {
  const GLenum other = kClockwiseFront == GL_CCW ? GL_CW : GL_CCW;
  return counter_clockwise ? other : kClockwiseFront;
}

// Maps one to one; any value outside the enum compares as GL_ALWAYS, so the test always passes.
GLenum gl_compare(D3D11_COMPARISON_FUNC func) {
  switch (func) {
    case D3D11_COMPARISON_NEVER:
      return GL_NEVER;
    case D3D11_COMPARISON_LESS:
      return GL_LESS;
    case D3D11_COMPARISON_EQUAL:
      return GL_EQUAL;
    case D3D11_COMPARISON_LESS_EQUAL:
      return GL_LEQUAL;
    case D3D11_COMPARISON_GREATER:
      return GL_GREATER;
    case D3D11_COMPARISON_NOT_EQUAL:
      return GL_NOTEQUAL;
    case D3D11_COMPARISON_GREATER_EQUAL:
      return GL_GEQUAL;
    default:
      return GL_ALWAYS;
  }
}

bool GlExec::FramebufferKey::operator==(const FramebufferKey& o) const {
  // Only the first count colour slots take part, matching how framebuffer_for fills the key.
  return count == o.count && depth == o.depth && std::equal(colors, colors + count, o.colors);
}

bool GlExec::FramebufferKey::uses(const GlTexture* texture) const {
  if (depth.texture == texture) return true;
  for (UINT i = 0; i < count; ++i)
    if (colors[i].texture == texture) return true;
  return false;
}

std::size_t GlExec::FramebufferKeyHash::operator()(const FramebufferKey& k) const {
  auto mix = [](std::size_t h, const Attachment& a) {
    // Layer -1 (every layer) mixes in as 0 and layer n as n + 1, with the level shifted above bit
    // 16. Level 2 of a whole texture adds 2 × 65536 + 0.
    h = h * 31 + reinterpret_cast<std::uintptr_t>(a.texture);
    return h * 31 + (a.level << 16) + static_cast<std::size_t>(a.layer + 1);
  };
  // The count seeds the hash, like the equality check, so keys differing only in count hash apart.
  std::size_t h = mix(k.count, k.depth);
  for (UINT i = 0; i < k.count; ++i) h = mix(h, k.colors[i]);
  return h;
}

GlExec::GlExec() {
  // An upper-left origin and a 0..1 depth range match Direct3D's window coordinates and depth.
  // Viewports, scissors and depth ranges then pass through unconverted.
  glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
  glEnable(GL_TEXTURE_CUBE_MAP_SEAMLESS);
  // Transfer rows are tightly packed, like the layer's CPU copies, whatever the texel size: a
  // 3-texel row of R8 is 3 bytes, not padded to 4.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glCreateVertexArrays(1, &empty_vao_);
  glCreateFramebuffers(1, &read_fbo_);
  glCreateFramebuffers(1, &draw_fbo_);
  glCreateBuffers(1, &pixel_buffer_);
  // Direct3D's sampler when none is bound: trilinear, clamped.
  glCreateSamplers(1, &default_sampler_);
  glSamplerParameteri(default_sampler_, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
  glSamplerParameteri(default_sampler_, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glSamplerParameteri(default_sampler_, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glSamplerParameteri(default_sampler_, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glSamplerParameteri(default_sampler_, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
  default_rasterizer_.front_face = kClockwiseFront;
  const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  // A software rasteriser named in the renderer string starts with driver_round_ at 1. That makes
  // draws call note_targets_written, and pacing is switched on.
  if (renderer && std::strstr(renderer, "llvmpipe")) {
    driver_round_ = 1;  // see before_reading
    pacing_ = true;     // see paced_fences_
  }
  reset_state();
}

GlExec::~GlExec() {
  drop_deferred();
  for (GLsync fence : paced_fences_)
    if (fence) glDeleteSync(fence);
  for (auto& [key, fbo] : framebuffers_) glDeleteFramebuffers(1, &fbo);
  // Spare storage kept for reuse is owned here and deleted with the executor.
  for (const SpareTexture& spare : spares_) glDeleteTextures(1, &spare.name);
  for (const auto& [target, name] : empty_textures_) glDeleteTextures(1, &name);
  for (auto& program : programs_) glDeleteProgram(program->name);
  glDeleteVertexArrays(1, &empty_vao_);
  glDeleteFramebuffers(1, &read_fbo_);
  glDeleteFramebuffers(1, &draw_fbo_);
  glDeleteBuffers(1, &pixel_buffer_);
  glDeleteSamplers(1, &default_sampler_);
}

void GlExec::reset_state() {
  state = PipelineState{};
  // All bits set make the next prepare_draw push every group, so GL matches the fresh default
  // state.
  dirty = dirty_all;
}

// ---------------------------------------------------------------------------
// Draws

GlExec::Program* GlExec::program_for(GlShader* vs, GlShader* ps, GlShader* gs) {
  // Fast path: the program of the last draw, matched by shader pointers, before the linear search
  // over every program made so far.
  if (current_program_ && current_program_->shaders[0] == vs && current_program_->shaders[1] == ps &&
      current_program_->shaders[2] == gs)
    return current_program_;
  for (auto& program : programs_)
    if (program->shaders[0] == vs && program->shaders[1] == ps && program->shaders[2] == gs) return program.get();
  auto program = std::make_unique<Program>();
  program->shaders[0] = vs;
  program->shaders[1] = ps;
  program->shaders[2] = gs;
  program->name = glCreateProgram();
  // With a geometry stage the vertex stage's outputs go by other names (see GlShader).
  if (gs && vs->name_for_geometry == 0) {
    // The vertex shader's variant for use with a geometry stage is compiled once, on first need,
    // and kept on the GlShader for later programs.
    vs->name_for_geometry = glCreateShader(GL_VERTEX_SHADER);
    const char* source = vs->glsl_for_geometry.c_str();
    glShaderSource(vs->name_for_geometry, 1, &source, nullptr);
    glCompileShader(vs->name_for_geometry);
  }
  glAttachShader(program->name, gs ? vs->name_for_geometry : vs->name);
  for (GlShader* shader : {ps, gs})
    if (shader && shader->name) glAttachShader(program->name, shader->name);
  glLinkProgram(program->name);
  GLint ok = 0;
  glGetProgramiv(program->name, GL_LINK_STATUS, &ok);
  // A failed link is kept too, with its log, so a bad combination is not relinked on every draw;
  // prepare_draw refuses to draw with it.
  program->linked = ok != 0;
  if (!ok) {
    GLint length = 0;
    glGetProgramiv(program->name, GL_INFO_LOG_LENGTH, &length);
    // At least one byte, so data() is valid even when the driver reports no log.
    program->log.resize(static_cast<std::size_t>(std::max(length, 1)));
    glGetProgramInfoLog(program->name, length, nullptr, program->log.data());
  }
  programs_.push_back(std::move(program));
  return programs_.back().get();
}

void GlExec::attach(GLuint fbo, GLenum attachment, GlAttachmentView* view) {
  // A negative layer attaches every layer of the level as a layered attachment; 0 or more attaches
  // just that layer.
  if (view->layer < 0)
    glNamedFramebufferTexture(fbo, attachment, view->texture->name, static_cast<GLint>(view->level));
  else
    glNamedFramebufferTextureLayer(fbo, attachment, view->texture->name, static_cast<GLint>(view->level), view->layer);
}

// Builds a key from the attachments and returns the cached framebuffer for it, making and caching
// one on a miss.
GLuint GlExec::framebuffer_for(GlAttachmentView* const* colors, UINT count, GlAttachmentView* depth) {
  FramebufferKey key{};
  key.count = count;
  // Views enter the key by texture, level and layer, not by pointer, so two views of the same
  // subresource share one framebuffer.
  if (depth) key.depth = {depth->texture, depth->level, depth->layer};
  for (UINT i = 0; i < count; ++i)
    if (colors[i]) key.colors[i] = {colors[i]->texture, colors[i]->level, colors[i]->layer};
  if (auto found = framebuffers_.find(key); found != framebuffers_.end()) return found->second;
  GLuint fbo = 0;
  glCreateFramebuffers(1, &fbo);
  GLenum buffers[D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT];
  for (UINT i = 0; i < count; ++i) {
    // A null slot gets GL_NONE instead of closing the gap, so fragment output i keeps writing
    // render target i.
    buffers[i] = colors[i] ? GL_COLOR_ATTACHMENT0 + i : GL_NONE;
    if (colors[i]) attach(fbo, GL_COLOR_ATTACHMENT0 + i, colors[i]);
  }
  glNamedFramebufferDrawBuffers(fbo, static_cast<GLsizei>(count), buffers);
  // A view with stencil attaches to the combined depth-stencil point; one without attaches to
  // depth only.
  if (depth) attach(fbo, depth->stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT, depth);
  // Cached framebuffers stay until forget_texture removes those that name a texture going away.
  framebuffers_.emplace(key, fbo);
  return fbo;
}

void GlExec::apply_rasterizer() {
  const GlRasterizer* r = state.rasterizer ? state.rasterizer : &default_rasterizer_;
  // Cached by object pointer. Clears and blits set applied_rasterizer_ to null to force the next
  // draw to reapply it, and forget_state does the same when an object goes.
  if (r == applied_rasterizer_) return;
  applied_rasterizer_ = r;
  glPolygonMode(GL_FRONT_AND_BACK, r->fill);
  if (r->cull) {
    glEnable(GL_CULL_FACE);
    glCullFace(r->cull_face);
  } else {
    glDisable(GL_CULL_FACE);
  }
  glFrontFace(r->front_face);
  if (r->depth_bias != 0 || r->slope_bias != 0) {
    glEnable(GL_POLYGON_OFFSET_FILL);
    glEnable(GL_POLYGON_OFFSET_LINE);
    // The slope-scaled bias is GL's factor and the constant depth bias its units.
    glPolygonOffset(r->slope_bias, r->depth_bias);
  } else {
    glDisable(GL_POLYGON_OFFSET_FILL);
    glDisable(GL_POLYGON_OFFSET_LINE);
  }
  if (r->depth_clamp)
    glEnable(GL_DEPTH_CLAMP);
  else
    glDisable(GL_DEPTH_CLAMP);
  // Direct3D's scissor switch is rasterizer state, so it is set here; the rectangles are set in
  // apply_viewports.
  if (r->scissor)
    glEnable(GL_SCISSOR_TEST);
  else
    glDisable(GL_SCISSOR_TEST);
}

void GlExec::apply_blend() {
  const GlBlend* b = state.blend ? state.blend : &default_blend_;
  if (b != applied_blend_) {
    applied_blend_ = b;
    if (b->alpha_to_coverage)
      glEnable(GL_SAMPLE_ALPHA_TO_COVERAGE);
    else
      glDisable(GL_SAMPLE_ALPHA_TO_COVERAGE);
    // Without independent blending, target 0's settings apply to every render target through the
    // non-indexed GL calls. With it, each of the eight targets is set on its own.
    const bool independent = b->desc.IndependentBlendEnable != FALSE;
    for (GLuint i = 0; i < (independent ? 8u : 1u); ++i) {
      const GlBlendTarget& t = b->targets[i];
      if (independent) {
        if (t.enable)
          glEnablei(GL_BLEND, i);
        else
          glDisablei(GL_BLEND, i);
        glBlendFuncSeparatei(i, t.src, t.dst, t.src_alpha, t.dst_alpha);
        glBlendEquationSeparatei(i, t.op, t.op_alpha);
        glColorMaski(i, t.mask[0], t.mask[1], t.mask[2], t.mask[3]);
      } else {
        if (t.enable)
          glEnable(GL_BLEND);
        else
          glDisable(GL_BLEND);
        glBlendFuncSeparate(t.src, t.dst, t.src_alpha, t.dst_alpha);
        glBlendEquationSeparate(t.op, t.op_alpha);
        glColorMask(t.mask[0], t.mask[1], t.mask[2], t.mask[3]);
      }
    }
  }
  // Blend factor and sample mask change rarely: only tell GL when they do.
  if (std::memcmp(applied_blend_factor_, state.blend_factor, sizeof applied_blend_factor_) != 0) {
    std::memcpy(applied_blend_factor_, state.blend_factor, sizeof applied_blend_factor_);
    glBlendColor(state.blend_factor[0], state.blend_factor[1], state.blend_factor[2], state.blend_factor[3]);
  }
  if (state.sample_mask != applied_sample_mask_) {
    applied_sample_mask_ = state.sample_mask;
    // The default all-ones mask turns masking off instead of setting it.
    if (state.sample_mask != D3D11_DEFAULT_SAMPLE_MASK) {
      glEnable(GL_SAMPLE_MASK);
      glSampleMaski(0, state.sample_mask);
    } else {
      glDisable(GL_SAMPLE_MASK);
    }
  }
}

void GlExec::apply_depth_stencil() {
  const GlDepthStencil* d = state.depth_stencil ? state.depth_stencil : &default_depth_stencil_;
  // Two caches: one for the state object alone, and one for the object together with stencil_ref.
  // The reference can change without the object changing.
  if (d != applied_depth_stencil_) {
    applied_depth_stencil_ = d;
    if (d->depth_test) {
      glEnable(GL_DEPTH_TEST);
      glDepthFunc(d->depth_func);
    } else {
      glDisable(GL_DEPTH_TEST);
    }
    glDepthMask(d->depth_write);
    if (d->stencil_test)
      glEnable(GL_STENCIL_TEST);
    else
      glDisable(GL_STENCIL_TEST);
    glStencilOpSeparate(GL_FRONT, d->front.fail, d->front.depth_fail, d->front.pass);
    glStencilOpSeparate(GL_BACK, d->back.fail, d->back.depth_fail, d->back.pass);
    glStencilMask(d->write_mask);
  }
  // GL takes the reference and the read mask in the same call, so a change to either reissues both
  // faces.
  if (d != applied_stencil_state_ || state.stencil_ref != applied_stencil_ref_) {
    applied_stencil_state_ = d;
    applied_stencil_ref_ = state.stencil_ref;
    const auto ref = static_cast<GLint>(state.stencil_ref);
    glStencilFuncSeparate(GL_FRONT, d->front.func, ref, d->read_mask);
    glStencilFuncSeparate(GL_BACK, d->back.func, ref, d->read_mask);
  }
}

// Always reissues every viewport and scissor in the state; it runs only when dirty_viewports is
// set.
void GlExec::apply_viewports() {
  for (UINT i = 0; i < state.viewport_count; ++i) {
    const D3D11_VIEWPORT& v = state.viewports[i];
    glViewportIndexedf(i, v.TopLeftX, v.TopLeftY, v.Width, v.Height);
    glDepthRangeIndexed(i, v.MinDepth, v.MaxDepth);
  }
  // With no rectangles, index 0 gets an empty scissor, so a rasterizer state with scissor enabled
  // draws nothing.
  if (state.scissor_count == 0) glScissorIndexed(0, 0, 0, 0, 0);
  for (UINT i = 0; i < state.scissor_count; ++i) {
    const D3D11_RECT& r = state.scissors[i];
    // Inverted rectangles give zero size: left 100 and right 50 give width 0.
    glScissorIndexed(i, r.left, r.top, std::max(0, r.right - r.left), std::max(0, r.bottom - r.top));
  }
}

void GlExec::apply_input() {
  GlInputLayout* layout = state.input_layout;
  // Without a layout an empty VAO stays bound, so draws without vertex input still have one.
  const GLuint vao = layout ? layout->vao : empty_vao_;
  if (vao != bound_vao_) {
    glBindVertexArray(vao);
    bound_vao_ = vao;
  }
  if (!layout) return;
  std::uint32_t slots = layout->slot_mask;
  while (slots) {
    // Visits the set bits from lowest up: ctz gives the slot and slots &= slots - 1 clears it.
    // Mask 0b1010 visits slots 1 and 3.
    const UINT slot = static_cast<UINT>(__builtin_ctz(slots));
    slots &= slots - 1;
    GlBuffer* buffer = state.vertex_buffers[slot];
    const GLuint name = buffer ? buffer->name : 0;
    // Each VAO remembers its own buffer bindings, so going back to a layout does not rebind
    // buffers it already holds.
    if (layout->bound_buffer[slot] != name || layout->bound_offset[slot] != state.offsets[slot] ||
        layout->bound_stride[slot] != state.strides[slot]) {
      glVertexArrayVertexBuffer(vao, slot, name, state.offsets[slot], static_cast<GLsizei>(state.strides[slot]));
      // Noted for pace_driver_work: new vertex buffers together with newly written vertex
      // constants count as a mesh placed anew.
      driver_changes_ |= kVertexBuffersChanged;
      layout->bound_buffer[slot] = name;
      layout->bound_offset[slot] = state.offsets[slot];
      layout->bound_stride[slot] = state.strides[slot];
    }
  }
}

void GlExec::apply_resources() {
  for (int s = 0; s < kStageCount; ++s) {
    // Stages 0, 1 and 2 map to the program's shaders in the same order; a stage without a shader
    // binds nothing.
    const GlShader* shader = current_program_->shaders[s == 0 ? 0 : s == 1 ? 1 : 2];
    if (!shader) continue;
    const StageBindings& stage = state.stages[s];
    // Each stage owns kBindingsPerStage GL binding points: register r of stage s binds at s ×
    // kBindingsPerStage + r. Only the registers the shader uses are visited.
    const GLuint base = static_cast<GLuint>(s) * kBindingsPerStage;
    for (UINT reg : shader->constant_buffers) {
      const GlBuffer* buffer = stage.constant_buffers[reg];
      const GLuint name = buffer ? buffer->name : 0;
      if (bound_ubo_[base + reg] != name) {
        glBindBufferBase(GL_UNIFORM_BUFFER, base + reg, name);
        bound_ubo_[base + reg] = name;
      }
    }
    for (const ShaderTextureUnit& unit : shader->textures) {
      const GlSrv* view = unit.texture_register < kSrvSlots ? stage.views[unit.texture_register] : nullptr;
      if (view) make_defined(view->texture);
      // An empty register binds a zero-filled 1 × 1 texture of the unit's target, so the unit
      // never keeps a texture bound for an earlier draw.
      const GLuint texture = view ? view->name : empty_texture(unit.target);
      if (bound_texture_[unit.unit] != texture) {
        glBindTextureUnit(unit.unit, texture);
        bound_texture_[unit.unit] = texture;
      }
      const GlSampler* sampler = unit.sampler_register >= 0 ? stage.samplers[unit.sampler_register] : nullptr;
      // With no sampler, the default from the constructor is used: trilinear and clamped.
      const GLuint sampler_name = sampler ? sampler->name : default_sampler_;
      if (bound_sampler_[unit.unit] != sampler_name) {
        glBindSampler(unit.unit, sampler_name);
        bound_sampler_[unit.unit] = sampler_name;
      }
    }
  }
}

// Pushes the dirty groups to GL in order, program first, and reports whether the draw may go
// ahead.
bool GlExec::prepare_draw() {
  if (dirty & dirty_program) {
    GlShader* vs = state.stages[0].shader;
    // Without a vertex shader nothing draws. dirty is left set, so the next draw tries again.
    if (!vs) return false;
    current_program_ = program_for(vs, state.stages[1].shader, state.stages[2].shader);
    if (!current_program_->linked) return false;
    if (bound_program_ != current_program_->name) {
      glUseProgram(current_program_->name);
      bound_program_ = current_program_->name;
    }
    // A new program may use other registers, so every resource binding is checked again.
    dirty |= dirty_resources;
  }
  // Without a viewport nothing is drawn.
  if (!current_program_ || !current_program_->linked || state.viewport_count == 0) return false;
  if (dirty & dirty_targets) {
    for (UINT i = 0; i < state.render_target_count; ++i)
      if (state.render_targets[i]) make_defined(state.render_targets[i]->texture);
    if (state.depth_target) make_defined(state.depth_target->texture);
    const GLuint fbo = framebuffer_for(state.render_targets, state.render_target_count, state.depth_target);
    if (fbo != bound_framebuffer_) {
      glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
      bound_framebuffer_ = fbo;
      // The rasteriser hands its scene to its threads when the picture
      // changes: the draws before are a round of their own.
      if (paced_bytes_ != 0) end_paced_round();
    }
  }
  if (dirty & dirty_viewports) apply_viewports();
  if (dirty & dirty_rasterizer) apply_rasterizer();
  if (dirty & dirty_blend) apply_blend();
  if (dirty & dirty_depth_stencil) apply_depth_stencil();
  if (dirty & dirty_input) apply_input();
  if (dirty & dirty_resources) apply_resources();
  // Any change but vertex input counts as a change of the pixel stage's state for
  // pace_driver_work.
  if (dirty & ~dirty_input) driver_changes_ |= kPixelStateChanged;
  // Cleared only once every group is applied; the early returns above keep the bits for the next
  // draw.
  dirty = 0;
  if (const GlAttachmentView* view = state.depth_target) {
    const GlDepthStencil& ds = state.depth_stencil ? *state.depth_stencil : default_depth_stencil_;
    // A draw that may write stencil through the bound view ends the knowledge that its stencil is
    // all zero. clear_depth_stencil uses that knowledge to skip clears.
    if (view->stencil && ds.stencil_test && ds.write_mask != 0) view->texture->stencil_zero = false;
  }
  return true;
}

void GlExec::note_targets_written() {
  for (GlAttachmentView* view : state.render_targets)
    if (view) note_written(view->texture);
  if (state.depth_target) note_written(state.depth_target->texture);
}

void GlExec::finish_driver_work() {
  glFinish();
  // Draws call note_targets_written only while driver_round_ is nonzero.
  ++driver_round_;
}

void GlExec::pace_driver_work(std::uint64_t vertices) {
  if (!pacing_) return;
  // A draw after a change of the pixel stage's state, or after a write to
  // the vertex stage's constants where its vertex buffers changed too (a
  // mesh of its own, placed anew), makes the rasteriser copy the pixel
  // stage's whole state: measured so on Mesa 22.3, whatever the bytes.
  const bool state_copied = (driver_changes_ & kPixelStateChanged) != 0 ||
                            (driver_changes_ & (kVertexConstantsWritten | kVertexBuffersChanged)) ==
                                (kVertexConstantsWritten | kVertexBuffersChanged);
  // Reset on every draw: the recorded changes count only for the next draw.
  driver_changes_ = 0;
  const std::uint32_t setting = driver_pacing_setting.load(std::memory_order_relaxed);
  if (setting == platform::kNoDriverPacing) return;
  paced_bytes_ += platform::driver_draw_bytes(state_copied, vertices);
  // A nonzero setting ends a round every setting draws; 0 ends one once the estimated bytes reach
  // kPacedBytes.
  if (setting != 0 ? ++paced_draws_ >= setting : paced_bytes_ >= platform::kPacedBytes) end_paced_round();
}

void GlExec::end_paced_round() {
  // Does nothing when pacing is off; otherwise the counters restart even if the round ended early
  // because the framebuffer changed.
  if (driver_pacing_setting.load(std::memory_order_relaxed) == platform::kNoDriverPacing) return;
  paced_draws_ = 0;
  paced_bytes_ = 0;
  // The fences form a ring. The slot reused now holds the fence from paced_fences_.size() rounds
  // ago, and waiting on it keeps GL at most that many rounds ahead: with n slots, round n + 1
  // waits for round 1.
  GLsync& fence = paced_fences_[paced_next_];
  if (fence) {
    // The flush bit makes sure the fence has been submitted, so the wait cannot block forever.
    glClientWaitSync(fence, GL_SYNC_FLUSH_COMMANDS_BIT, GL_TIMEOUT_IGNORED);
    glDeleteSync(fence);
  }
  // Making the fence hands the driver's scene to its threads; the next draw
  // starts a scene, which copies the pixel stage's state anew.
  fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  paced_next_ = (paced_next_ + 1) % paced_fences_.size();
  // The next draw starts a fresh scene and is counted as copying the whole pixel state.
  driver_changes_ = kPixelStateChanged;
}

// Mixes the opcode and arguments into the digest and notes the draw's inputs and targets. false
// tells the caller to stop before any GL call.
bool GlExec::note_draw(std::initializer_list<std::uint64_t> arguments) {
  if (direct()) begin_access();
  for (const std::uint64_t argument : arguments) mix(argument);
  note_draw_inputs();
  note_targets();
  if (analysing() || direct_in_place()) return false;
  direct_access();
  direct_written();
  return true;
}

void GlExec::draw(UINT count, UINT start, UINT instances, UINT start_instance) {
  // The leading 1 (2 for indexed draws) tags the operation, so different operations with equal
  // numbers give different digests.
  if (op_depth_ == 0 && list_mode_ != ListMode::execute && !note_draw({1, count, start, instances, start_instance}))
    return;
  const GLenum mode = gl_topology(state.topology);
  // Empty draws and those prepare_draw refuses return before any GL call, so pacing does not count
  // them.
  if (mode == 0 || count == 0 || instances == 0 || !prepare_draw()) return;
  if (driver_round_ != 0) note_targets_written();
  if (instances == 1 && start_instance == 0)
    glDrawArrays(mode, static_cast<GLint>(start), static_cast<GLsizei>(count));
  else
    glDrawArraysInstancedBaseInstance(mode, static_cast<GLint>(start), static_cast<GLsizei>(count),
                                      static_cast<GLsizei>(instances), start_instance);
  // Vertices times instances in 64 bits: 100000 × 100000 is 10^10, beyond UINT's range.
  pace_driver_work(std::uint64_t{count} * instances);
}

void GlExec::draw_indexed(UINT count, UINT start, INT base_vertex, UINT instances, UINT start_instance) {
  // base_vertex is sign-extended, so -1 mixes in as 2^64 - 1 and stays distinct from 4294967295.
  if (op_depth_ == 0 && list_mode_ != ListMode::execute &&
      !note_draw({2, count, start, static_cast<std::uint64_t>(static_cast<std::int64_t>(base_vertex)), instances,
                  start_instance}))
    return;
  const GLenum mode = gl_topology(state.topology);
  if (mode == 0 || count == 0 || instances == 0 || !state.index_buffer || !prepare_draw()) return;
  if (driver_round_ != 0) note_targets_written();
  GlInputLayout* layout = state.input_layout;
  const GLuint vao = layout ? layout->vao : empty_vao_;
  // The element buffer is VAO state, so its cache lives in the layout, or in bound_empty_index_
  // when there is none.
  GLuint& bound_index = layout ? layout->bound_index_buffer : bound_empty_index_;
  if (bound_index != state.index_buffer->name) {
    glVertexArrayElementBuffer(vao, state.index_buffer->name);
    bound_index = state.index_buffer->name;
  }
  // Every index format other than R16_UINT is read as 32-bit.
  const bool wide = state.index_format != DXGI_FORMAT_R16_UINT;
  const GLenum type = wide ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT;
  // GL takes the byte offset into the element buffer as a pointer: R16 indices at index_offset 64
  // with start 10 begin at byte 84.
  const auto offset = static_cast<std::uintptr_t>(state.index_offset) + std::uintptr_t{start} * (wide ? 4u : 2u);
  const auto* indices = reinterpret_cast<const void*>(offset);
  if (instances == 1 && start_instance == 0)
    glDrawElementsBaseVertex(mode, static_cast<GLsizei>(count), type, indices, base_vertex);
  else
    glDrawElementsInstancedBaseVertexBaseInstance(mode, static_cast<GLsizei>(count), type, indices,
                                                  static_cast<GLsizei>(instances), base_vertex, start_instance);
  pace_driver_work(std::uint64_t{count} * instances);
}

// ---------------------------------------------------------------------------
// Clears ignore the scissor rectangle and every write mask, as in Direct3D.

void GlExec::clear_render_target(GlAttachmentView* view, const float color[4]) {
  if (op_depth_ == 0 && list_mode_ != ListMode::execute) {
    if (direct()) begin_access();
    mix(3);
    // The colour's raw bytes are mixed, so -0.0 and 0.0 give different digests.
    mix_bytes(color, 4 * sizeof(float));
    mix(view->level);
    mix(static_cast<std::uint64_t>(static_cast<std::int64_t>(view->layer)));
    note_write(view->texture->stamp, view->texture->subresource_count() == 1);
    if (analysing() || direct_in_place()) return;
    direct_access();
    direct_written();
  }
  // A one-subresource texture is overwritten completely, so it needs no defining; otherwise the
  // rest of it is made defined first.
  if (view->texture->subresource_count() == 1)
    view->texture->stale = false;  // every texel is written
  else
    make_defined(view->texture);
  note_written(view->texture);
  GlAttachmentView* colors[1] = {view};
  const GLuint fbo = framebuffer_for(colors, 1, nullptr);
  glDisable(GL_SCISSOR_TEST);
  glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glClearNamedFramebufferfv(fbo, GL_COLOR, 0, color);
  // GL state changed behind the caches. Resetting the pointers and dirty bits makes the next draw
  // reapply rasterizer and blend.
  applied_rasterizer_ = nullptr;
  applied_blend_ = nullptr;
  dirty |= dirty_rasterizer | dirty_blend;
}

void GlExec::clear_depth_stencil(GlAttachmentView* view, UINT flags, float depth, UINT8 stencil) {
  const bool clear_depth = (flags & D3D11_CLEAR_DEPTH) != 0;
  const bool clear_stencil = (flags & D3D11_CLEAR_STENCIL) != 0 && view->stencil;
  // A stencil-only clear of a view without stencil does nothing, and is not even noted.
  if (!clear_depth && !clear_stencil) return;
  if (op_depth_ == 0 && list_mode_ != ListMode::execute) {
    if (direct()) begin_access();
    mix(4);
    mix(flags);
    mix_bytes(&depth, sizeof depth);
    mix(stencil);
    mix(view->level);
    mix(static_cast<std::uint64_t>(static_cast<std::int64_t>(view->layer)));
    // One aspect cleared keeps the other: the version it gives depends on what that holds.
    const unsigned aspects =
        !view->stencil ? every_aspect : (clear_depth ? depth_aspect : 0u) | (clear_stencil ? stencil_aspect : 0u);
    note_write(view->texture->stamp, view->texture->subresource_count() == 1, aspects);
    if (analysing() || direct_in_place()) return;
    direct_access();
    direct_written();
  }
  const GLuint fbo = framebuffer_for(nullptr, 0, view);
  glDisable(GL_SCISSOR_TEST);
  glDepthMask(GL_TRUE);
  glStencilMask(0xff);
  // The texture becomes fully defined only when its single subresource had depth cleared and
  // either stencil too or no stencil at all.
  if (view->texture->subresource_count() == 1 && clear_depth && (clear_stencil || !view->stencil))
    view->texture->stale = false;
  else
    make_defined(view->texture);
  note_written(view->texture);
  if (clear_depth && clear_stencil) {
    glClearNamedFramebufferfi(fbo, GL_DEPTH_STENCIL, 0, depth, stencil);
  } else if (clear_depth) {
    glClearNamedFramebufferfv(fbo, GL_DEPTH, 0, &depth);
  } else if (clear_stencil && !(stencil == 0 && view->texture->stencil_zero)) {
    // Clearing the stencil beside depth reads and writes every texel (a
    // software rasteriser takes longer than for a whole copy): a stencil
    // known to be 0 is left as it is.
    const GLint value = stencil;
    glClearNamedFramebufferiv(fbo, GL_STENCIL, 0, &value);
  }
  // After a clear to 0, stencil is known zero for the whole texture only if this was its one
  // subresource or it was zero already. Clearing one slice of an array whose other slices hold
  // stencil does not qualify.
  if (clear_stencil)
    view->texture->stencil_zero =
        stencil == 0 && (view->texture->stencil_zero || view->texture->subresource_count() == 1);
  // Depth and stencil write masks were forced on, so those caches are reset for the next draw.
  applied_rasterizer_ = nullptr;
  applied_depth_stencil_ = nullptr;
  dirty |= dirty_rasterizer | dirty_depth_stencil;
}

// ---------------------------------------------------------------------------
// Transfers

void GlExec::read_texture(GlTexture* src, UINT level, UINT layer, UINT x, UINT y, UINT width, UINT height, void* out) {
  if (direct()) materialize(src->stamp, false);
  make_defined(src);
  before_reading(src);
  const FormatInfo* f = src->format;
  // GL refuses to write past bufSize: width × height × bytes per texel, e.g. 16 × 8 × 4 = 512 for
  // RGBA8.
  const std::size_t bytes = std::size_t{width} * height * f->bytes_per_texel;
  glGetTextureSubImage(src->name, static_cast<GLint>(level), static_cast<GLint>(x), static_cast<GLint>(y),
                       is_layered(src) ? static_cast<GLint>(layer) : 0, static_cast<GLsizei>(width),
                       static_cast<GLsizei>(height), 1, f->pixel_format, f->pixel_type, static_cast<GLsizei>(bytes),
                       out);
  // Depth-stencil readbacks are repacked into Direct3D's layout in place.
  if (f->pixel_type == GL_UNSIGNED_INT_24_8) d24s8_gl_to_d3d(out, std::size_t{width} * height);
}

void GlExec::write_texture(GlTexture* dst, UINT sub, UINT x, UINT y, UINT width, UINT height, const void* texels) {
  if (width == 0 || height == 0) return;
  UINT level = 0, layer = 0;
  split_subresource(dst, sub, level, layer);
  const FormatInfo* f = dst->format;
  const std::size_t texel_count = std::size_t{width} * height;
  if (op_depth_ == 0 && list_mode_ != ListMode::execute) {
    // The digest covers the region and the data's bytes, so identical uploads give identical
    // digests. When note_upload returns false the upload is not run.
    const std::uint64_t digest = upload_digest({sub, x, y, width, height}, texels, texel_count * f->bytes_per_texel);
    if (!note_upload(dst->stamp, 5, digest,
                     dst->subresource_count() == 1 && x == 0 && y == 0 && width == dst->level_width(0) &&
                         height == dst->level_height(0)))
      return;
  }
  ++counts.uploads_run;
  // Storage reused from spares is stale. A full upload of a single-subresource texture defines all
  // of it; anything less clears every level first, so texels the upload misses read as zero.
  if (dst->stale) {
    if (dst->subresource_count() == 1 && x == 0 && y == 0 && width == dst->level_width(0) &&
        height == dst->level_height(0))
      dst->stale = false;
    else
      clear_stale(dst);
  }
  // Uploaded texels carry arbitrary stencil values.
  dst->stencil_zero = false;
  if (dst->staging) {
    // Staging textures live in CPU memory. Rows are placed pitch apart from y × pitch + x × bytes
    // per texel: x 2, y 3, 4 bytes and pitch 256 start at byte 776.
    const UINT pitch = dst->row_pitch(level);
    auto* base = dst->cpu.get() + dst->offsets[sub];
    const auto* source = static_cast<const std::uint8_t*>(texels);
    const std::size_t row = std::size_t{width} * f->bytes_per_texel;
    for (UINT r = 0; r < height; ++r)
      std::memcpy(base + std::size_t{y + r} * pitch + std::size_t{x} * f->bytes_per_texel, source + r * row, row);
    return;
  }
  if (f->pixel_type == GL_UNSIGNED_INT_24_8) {
    // D24S8 uploads are repacked into scratch_, which keeps its capacity for the next upload;
    // texels then points there.
    scratch_.resize(texel_count * 4);
    d24s8_d3d_to_gl(texels, scratch_.data(), texel_count);
    texels = scratch_.data();
  }
  if (is_layered(dst))
    glTextureSubImage3D(dst->name, static_cast<GLint>(level), static_cast<GLint>(x), static_cast<GLint>(y),
                        static_cast<GLint>(layer), static_cast<GLsizei>(width), static_cast<GLsizei>(height), 1,
                        f->pixel_format, f->pixel_type, texels);
  else
    glTextureSubImage2D(dst->name, static_cast<GLint>(level), static_cast<GLint>(x), static_cast<GLint>(y),
                        static_cast<GLsizei>(width), static_cast<GLsizei>(height), f->pixel_format, f->pixel_type,
                        texels);
}

void GlExec::copy_texture_region(GlTexture* dst, UINT dst_sub, UINT x, UINT y, GlTexture* src, UINT src_sub,
                                 const D3D11_BOX* box) {
  UINT src_level = 0, src_layer = 0, dst_level = 0, dst_layer = 0;
  split_subresource(src, src_sub, src_level, src_layer);
  split_subresource(dst, dst_sub, dst_level, dst_layer);
  UINT bx = 0, by = 0, width = src->level_width(src_level), height = src->level_height(src_level);
  if (box) {
    bx = box->left;
    by = box->top;
    width = box->right > box->left ? box->right - box->left : 0;
    height = box->bottom > box->top ? box->bottom - box->top : 0;
  }
  // Stay inside both subresources, as Direct3D drops what falls outside.
  width = std::min(width, src->level_width(src_level) > bx ? src->level_width(src_level) - bx : 0);
  // A 64-texel-wide source level with a box from 60 to 80 copies 4 columns; a destination x past
  // its level's width copies nothing.
  height = std::min(height, src->level_height(src_level) > by ? src->level_height(src_level) - by : 0);
  width = std::min(width, dst->level_width(dst_level) > x ? dst->level_width(dst_level) - x : 0);
  height = std::min(height, dst->level_height(dst_level) > y ? dst->level_height(dst_level) - y : 0);
  if (width == 0 || height == 0) return;
  if (op_depth_ == 0 && list_mode_ != ListMode::execute) {
    if (direct()) begin_access();
    mix(7);
    mix(dst_sub);
    // Pairs of 32-bit values share one 64-bit mix.
    mix((std::uint64_t{x} << 32) | y);
    mix(src_sub);
    mix((std::uint64_t{bx} << 32) | by);
    mix((std::uint64_t{width} << 32) | height);
    note_read(src->stamp);
    note_write(dst->stamp, dst->subresource_count() == 1 && x == 0 && y == 0 && width == dst->level_width(0) &&
                               height == dst->level_height(0));
    if (analysing() || direct_in_place()) return;
    direct_access();
    direct_written();
  }
  // write_texture and the other calls below run inside this scope, so their own op_depth_ checks
  // treat them as nested and do not note them again.
  const OpScope op(*this);
  make_defined(src);
  const bool whole = dst->subresource_count() == 1 && x == 0 && y == 0 && width == dst->level_width(0) &&
                     height == dst->level_height(0);
  if (whole)
    dst->stale = false;
  else
    make_defined(dst);
  // The stencil goes with the texels (a staging source's is written as an upload).
  dst->stencil_zero = src->stencil_zero && (whole || dst->stencil_zero);
  const UINT bpp = src->format->bytes_per_texel;

  if (src->staging) {
    // Rows of the source region, gathered from the staging memory.
    const UINT pitch = src->row_pitch(src_level);
    const std::uint8_t* base = src->cpu.get() + src->offsets[src_sub] + std::size_t{by} * pitch + std::size_t{bx} * bpp;
    if (dst->staging && dst != src) {
      // CPU memory to CPU memory: straight across, row by row.
      const UINT dst_pitch = dst->row_pitch(dst_level);
      std::uint8_t* out = dst->cpu.get() + dst->offsets[dst_sub] + std::size_t{y} * dst_pitch + std::size_t{x} * bpp;
      const std::size_t row = std::size_t{width} * bpp;
      // When both pitches equal the row size the region is contiguous on both sides, and one
      // memcpy moves it.
      if (row == pitch && row == dst_pitch) {
        std::memcpy(out, base, row * height);
      } else {
        for (UINT r = 0; r < height; ++r)
          std::memcpy(out + std::size_t{r} * dst_pitch, base + std::size_t{r} * pitch, row);
      }
      return;
    }
    // Source rows are gathered into a tight buffer in two cases: when the destination is the same
    // staging texture, so writes cannot overlap reads, and when the region is narrower than the
    // source's rows.
    if (dst->staging || bx != 0 || width != src->level_width(src_level)) {
      std::vector<std::uint8_t> rows(std::size_t{width} * height * bpp);
      for (UINT r = 0; r < height; ++r)
        std::memcpy(rows.data() + std::size_t{r} * width * bpp, base + std::size_t{r} * pitch,
                    std::size_t{width} * bpp);
      write_texture(dst, dst_sub, x, y, width, height, rows.data());
    } else {
      write_texture(dst, dst_sub, x, y, width, height, base);
    }
    return;
  }
  before_reading(src);
  if (dst->staging) {
    const UINT pitch = dst->row_pitch(dst_level);
    std::uint8_t* base = dst->cpu.get() + dst->offsets[dst_sub] + std::size_t{y} * pitch + std::size_t{x} * bpp;
    // Rows narrower than the destination level land pitch apart through GL_PACK_ROW_LENGTH. It is
    // reset afterwards, because other reads expect tightly packed rows.
    const bool packed_rows = x == 0 && width == dst->level_width(dst_level);
    if (!packed_rows) glPixelStorei(GL_PACK_ROW_LENGTH, static_cast<GLint>(dst->level_width(dst_level)));
    const FormatInfo* f = src->format;
    // bufSize is the number of bytes from base to the end of the destination subresource.
    glGetTextureSubImage(
        src->name, static_cast<GLint>(src_level), static_cast<GLint>(bx), static_cast<GLint>(by),
        is_layered(src) ? static_cast<GLint>(src_layer) : 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height),
        1, f->pixel_format, f->pixel_type,
        static_cast<GLsizei>(dst->subresource_bytes(dst_level) - (base - dst->cpu.get() - dst->offsets[dst_sub])),
        base);
    if (!packed_rows) glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    if (f->pixel_type == GL_UNSIGNED_INT_24_8)
      for (UINT r = 0; r < height; ++r) d24s8_gl_to_d3d(base + std::size_t{r} * pitch, width);
    return;
  }
  note_written(dst);
  if (gl_copyable(src, dst)) {
    glCopyImageSubData(src->name, src->target, static_cast<GLint>(src_level), static_cast<GLint>(bx),
                       static_cast<GLint>(by), is_layered(src) ? static_cast<GLint>(src_layer) : 0, dst->name,
                       dst->target, static_cast<GLint>(dst_level), static_cast<GLint>(x), static_cast<GLint>(y),
                       is_layered(dst) ? static_cast<GLint>(dst_layer) : 0, static_cast<GLsizei>(width),
                       static_cast<GLsizei>(height), 1);
    return;
  }
  // Depth to colour (D16 -> R16, ...): the same bytes, through a pixel buffer on the GPU side.
  const std::size_t bytes = std::size_t{width} * height * bpp;
  // The pixel buffer only grows. Immutable storage cannot be resized, so a larger buffer replaces
  // it.
  if (pixel_buffer_size_ < bytes) {
    glDeleteBuffers(1, &pixel_buffer_);
    glCreateBuffers(1, &pixel_buffer_);
    glNamedBufferStorage(pixel_buffer_, static_cast<GLsizeiptr>(bytes), nullptr, 0);
    pixel_buffer_size_ = bytes;
  }
  glBindBuffer(GL_PIXEL_PACK_BUFFER, pixel_buffer_);
  // With a pack buffer bound, the null pointer is offset 0 into it, so the texels stay on the GPU.
  glGetTextureSubImage(src->name, static_cast<GLint>(src_level), static_cast<GLint>(bx), static_cast<GLint>(by),
                       is_layered(src) ? static_cast<GLint>(src_layer) : 0, static_cast<GLsizei>(width),
                       static_cast<GLsizei>(height), 1, src->format->pixel_format, src->format->pixel_type,
                       static_cast<GLsizei>(bytes), nullptr);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, pixel_buffer_);
  // The destination reads the same bytes with its own format and type, so D16's shorts arrive as
  // R16's.
  const FormatInfo* f = dst->format;
  if (is_layered(dst))
    glTextureSubImage3D(dst->name, static_cast<GLint>(dst_level), static_cast<GLint>(x), static_cast<GLint>(y),
                        static_cast<GLint>(dst_layer), static_cast<GLsizei>(width), static_cast<GLsizei>(height), 1,
                        f->pixel_format, f->pixel_type, nullptr);
  else
    glTextureSubImage2D(dst->name, static_cast<GLint>(dst_level), static_cast<GLint>(x), static_cast<GLint>(y),
                        static_cast<GLsizei>(width), static_cast<GLsizei>(height), f->pixel_format, f->pixel_type,
                        nullptr);
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
}

void GlExec::copy_texture(GlTexture* dst, GlTexture* src) {
  const UINT mips = std::min(dst->desc.MipLevels, src->desc.MipLevels);
  const UINT layers = std::min(dst->desc.ArraySize, src->desc.ArraySize);
  // whole requires every destination mip and layer to be covered and a destination no larger than
  // the source, so the copy overwrites all of it.
  const bool whole = mips == dst->desc.MipLevels && layers == dst->desc.ArraySize &&
                     dst->desc.Width <= src->desc.Width && dst->desc.Height <= src->desc.Height;
  if (op_depth_ == 0 && list_mode_ != ListMode::execute) {
    if (direct()) begin_access();
    mix(8);
    note_read(src->stamp);
    note_write(dst->stamp, whole);
    if (analysing() || direct_in_place()) return;
    direct_access();
    direct_written();
  }
  const OpScope op(*this);
  if (whole)
    dst->stale = false;  // every subresource is overwritten
  else
    make_defined(dst);
  for (UINT layer = 0; layer < layers; ++layer)
    for (UINT level = 0; level < mips; ++level)
      copy_texture_region(dst, level + layer * dst->desc.MipLevels, 0, 0, src, level + layer * src->desc.MipLevels,
                          nullptr);
}

void GlExec::copy_buffer(GlBuffer* dst, UINT dst_offset, GlBuffer* src, UINT src_offset, UINT bytes) {
  if (bytes == 0) return;
  if (op_depth_ == 0 && list_mode_ != ListMode::execute) {
    if (direct()) begin_access();
    mix(9);
    mix((std::uint64_t{dst_offset} << 32) | src_offset);
    mix(bytes);
    note_read(src->stamp);
    note_write(dst->stamp, dst_offset == 0 && bytes >= dst->size);
    if (analysing() || direct_in_place()) return;
    direct_access();
    direct_written();
  }
  // A GL name of 0 marks a buffer kept in CPU memory. Each pairing of CPU and GL sides has its own
  // transfer; memmove allows overlap within one CPU buffer.
  const bool src_cpu = src->name == 0;
  const bool dst_cpu = dst->name == 0;
  if (src_cpu && dst_cpu)
    std::memmove(dst->cpu.get() + dst_offset, src->cpu.get() + src_offset, bytes);
  else if (src_cpu)
    glNamedBufferSubData(dst->name, dst_offset, bytes, src->cpu.get() + src_offset);
  else if (dst_cpu)
    glGetNamedBufferSubData(src->name, src_offset, bytes, dst->cpu.get() + dst_offset);
  else
    glCopyNamedBufferSubData(src->name, dst->name, src_offset, dst_offset, bytes);
}

void GlExec::write_buffer(GlBuffer* dst, UINT offset, UINT bytes, const void* data) {
  if (bytes == 0) return;
  if (op_depth_ == 0 && list_mode_ != ListMode::execute) {
    const std::uint64_t digest = upload_digest({offset, bytes}, data, bytes);
    // Tag 6 marks buffer uploads. A write from offset 0 covering size bytes or more replaces the
    // whole buffer.
    if (!note_upload(dst->stamp, 6, digest, offset == 0 && bytes >= dst->size)) return;
  }
  ++counts.uploads_run;
  // CPU-side buffers take the bytes directly and need no pacing note.
  if (dst->name == 0) {
    std::memcpy(dst->cpu.get() + offset, data, bytes);
    return;
  }
  glNamedBufferSubData(dst->name, offset, bytes, data);
  // What the software rasteriser copies for the next draw: see driver_changes_.
  if (pacing_) {
    const auto bound = [dst](const StageBindings& stage) {
      return std::find(std::begin(stage.constant_buffers), std::end(stage.constant_buffers), dst) !=
             std::end(stage.constant_buffers);
    };
    // A constant buffer bound to the pixel stage changes that stage's state. One bound to the
    // vertex or geometry stage counts as vertex constants written.
    if (bound(state.stages[1])) driver_changes_ |= kPixelStateChanged;
    if (bound(state.stages[0]) || bound(state.stages[2])) driver_changes_ |= kVertexConstantsWritten;
  }
}

// One read framebuffer serves every readback: its attachment is replaced on each call, and
// forget_texture detaches it.
GLuint GlExec::scratch_read_framebuffer(GlTexture* texture, UINT level, UINT layer) {
  if (is_layered(texture))
    glNamedFramebufferTextureLayer(read_fbo_, GL_COLOR_ATTACHMENT0, texture->name, static_cast<GLint>(level),
                                   static_cast<GLint>(layer));
  else
    glNamedFramebufferTexture(read_fbo_, GL_COLOR_ATTACHMENT0, texture->name, static_cast<GLint>(level));
  glNamedFramebufferReadBuffer(read_fbo_, GL_COLOR_ATTACHMENT0);
  return read_fbo_;
}

// The draw-side twin of scratch_read_framebuffer; draw buffer 0 is set on every call.
GLuint GlExec::scratch_draw_framebuffer(GlTexture* texture, UINT level, UINT layer) {
  if (is_layered(texture))
    glNamedFramebufferTextureLayer(draw_fbo_, GL_COLOR_ATTACHMENT0, texture->name, static_cast<GLint>(level),
                                   static_cast<GLint>(layer));
  else
    glNamedFramebufferTexture(draw_fbo_, GL_COLOR_ATTACHMENT0, texture->name, static_cast<GLint>(level));
  const GLenum buffer = GL_COLOR_ATTACHMENT0;
  glNamedFramebufferDrawBuffers(draw_fbo_, 1, &buffer);
  return draw_fbo_;
}

void GlExec::resolve(GlTexture* dst, UINT dst_sub, GlTexture* src, UINT src_sub) {
  if (op_depth_ == 0 && list_mode_ != ListMode::execute) {
    if (direct()) begin_access();
    mix(10);
    mix((std::uint64_t{dst_sub} << 32) | src_sub);
    note_read(src->stamp);
    // A resolve is never treated as replacing the whole destination.
    note_write(dst->stamp, false);
    if (analysing() || direct_in_place()) return;
    direct_access();
    direct_written();
  }
  make_defined(src);
  make_defined(dst);
  UINT src_level = 0, src_layer = 0, dst_level = 0, dst_layer = 0;
  split_subresource(src, src_sub, src_level, src_layer);
  split_subresource(dst, dst_sub, dst_level, dst_layer);
  // Blits the area both levels share, from the top-left corner, with nearest filtering.
  const auto w = static_cast<GLint>(std::min(src->level_width(src_level), dst->level_width(dst_level)));
  const auto h = static_cast<GLint>(std::min(src->level_height(src_level), dst->level_height(dst_level)));
  const GLuint read = scratch_read_framebuffer(src, src_level, src_layer);
  const GLuint draw = scratch_draw_framebuffer(dst, dst_level, dst_layer);
  note_written(dst);
  glDisable(GL_SCISSOR_TEST);
  glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glBlitNamedFramebuffer(read, draw, 0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  applied_rasterizer_ = nullptr;
  applied_blend_ = nullptr;
  dirty |= dirty_rasterizer | dirty_blend;
}

void GlExec::bind_default_framebuffer() {
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  bound_framebuffer_ = 0;
  // Marks targets dirty, so the next draw binds its own framebuffer again.
  dirty |= dirty_targets;
}

void GlExec::blit_to_default_framebuffer(GlTexture* texture, UINT width, UINT height) {
  make_defined(texture);
  const GLuint read = scratch_read_framebuffer(texture, 0, 0);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  bound_framebuffer_ = 0;
  glDisable(GL_SCISSOR_TEST);
  glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  // The whole texture is scaled to width × height: a 1920 × 1080 texture in a 960 × 540 window is
  // halved each way, with nearest filtering.
  const auto w = static_cast<GLint>(width), h = static_cast<GLint>(height);
  // The window's row 0 is its bottom row; Direct3D's is the top one.
  glBlitNamedFramebuffer(read, 0, 0, 0, static_cast<GLint>(texture->desc.Width),
                         static_cast<GLint>(texture->desc.Height), 0, h, w, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  applied_rasterizer_ = nullptr;
  applied_blend_ = nullptr;
  // Targets are dirty too, since the default framebuffer is now bound.
  dirty |= dirty_rasterizer | dirty_blend | dirty_targets;
}

// ---------------------------------------------------------------------------
// Objects going away

// ---------------------------------------------------------------------------
// Texture storage

namespace {

// Released storage kept for reuse: enough for the textures a frame makes and
// drops (a full-HD copy of a depth buffer to sample, a few targets), for about
// as long as it takes to see the same texture made again.
constexpr std::size_t kSpareBytes = 96u << 20;
// Spares older than this are deleted by drop_idle_spares.
constexpr auto kSpareLife = std::chrono::seconds(2);

// Format and target are compared separately, in allocate_texture.
bool same_shape(const D3D11_TEXTURE2D_DESC& a, const D3D11_TEXTURE2D_DESC& b) {
  return a.Width == b.Width && a.Height == b.Height && a.MipLevels == b.MipLevels && a.ArraySize == b.ArraySize &&
         a.SampleDesc.Count == b.SampleDesc.Count;
}

// Adds up one layer's levels, then multiplies by the layer count and by the sample count (at least
// 1).
std::size_t storage_bytes(const GlTexture& t) {
  std::size_t bytes = 0;
  for (UINT level = 0; level < t.desc.MipLevels; ++level) bytes += t.subresource_bytes(level);
  return bytes * t.desc.ArraySize * std::max<UINT>(t.desc.SampleDesc.Count, 1);
}

}  // namespace

// Takes a matching spare when there is one; otherwise creates fresh immutable storage for the
// texture's target.
void GlExec::allocate_texture(GlTexture* t, bool filled) {
  // Making storage is not cheap: the driver allocates it and clears every
  // byte, which for a full-HD target takes longer than drawing into it.
  // The most recently released first: its memory is the likeliest to be in the caches.
  for (auto it = spares_.rbegin(); it != spares_.rend(); ++it) {
    if (it->target != t->target || it->internal_format != t->format->internal_format || !same_shape(it->desc, t->desc))
      continue;
    t->name = it->name;
    // Reused storage still holds an earlier texture's texels, so it is stale unless the caller
    // fills it.
    t->stale = !filled;
    spare_bytes_ -= it->bytes;
    // std::next(it).base() is the forward iterator to the same element.
    spares_.erase(std::next(it).base());
    return;
  }
  const D3D11_TEXTURE2D_DESC& d = t->desc;
  glCreateTextures(t->target, 1, &t->name);
  const auto w = static_cast<GLsizei>(d.Width), h = static_cast<GLsizei>(d.Height);
  switch (t->target) {
    case GL_TEXTURE_2D_MULTISAMPLE:
      glTextureStorage2DMultisample(t->name, static_cast<GLsizei>(d.SampleDesc.Count), t->format->internal_format, w, h,
                                    GL_TRUE);
      break;
    case GL_TEXTURE_2D_ARRAY:
      glTextureStorage3D(t->name, static_cast<GLsizei>(d.MipLevels), t->format->internal_format, w, h,
                         static_cast<GLsizei>(d.ArraySize));
      break;
    default:
      glTextureStorage2D(t->name, static_cast<GLsizei>(d.MipLevels), t->format->internal_format, w, h);
      break;
  }
}

GLuint GlExec::empty_texture(GLenum target) {
  // Target 0 gives texture name 0, which unbinds the unit.
  if (target == 0) return 0;
  for (const auto& [made_for, name] : empty_textures_)
    if (made_for == target) return name;
  GLuint name = 0;
  glCreateTextures(target, 1, &name);
  switch (target) {
    case GL_TEXTURE_1D:
      glTextureStorage1D(name, 1, GL_RGBA8, 1);
      break;
    // 3D and 2D-array storage gets one layer; a cube array needs 6 layers, one cube.
    case GL_TEXTURE_2D_ARRAY:
    case GL_TEXTURE_3D:
      glTextureStorage3D(name, 1, GL_RGBA8, 1, 1, 1);
      break;
    case GL_TEXTURE_CUBE_MAP_ARRAY:
      glTextureStorage3D(name, 1, GL_RGBA8, 1, 1, 6);
      break;
    case GL_TEXTURE_2D_MULTISAMPLE:
      glTextureStorage2DMultisample(name, 1, GL_RGBA8, 1, 1, GL_TRUE);
      break;
    case GL_TEXTURE_2D_MULTISAMPLE_ARRAY:
      glTextureStorage3DMultisample(name, 1, GL_RGBA8, 1, 1, 1, GL_TRUE);
      break;
    default:  // 2D, 1D array, cube
      glTextureStorage2D(name, 1, GL_RGBA8, 1, 1);
      break;
  }
  // Null data clears to zero, so a unit with nothing bound samples zeros.
  glClearTexImage(name, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  empty_textures_.emplace_back(target, name);
  return name;
}

void GlExec::delete_texture_name(GLuint name) {
  // GL reuses deleted names. A cached binding of this name could otherwise let a later texture
  // with the same name skip its bind.
  for (GLuint& bound : bound_texture_)
    if (bound == name) bound = 0;
  glDeleteTextures(1, &name);
}

// Keeps the storage as a spare within the kSpareBytes budget, or deletes it; either way the
// texture is left without a name.
void GlExec::release_texture(GlTexture* t) {
  if (t->name == 0) return;
  const std::size_t bytes = storage_bytes(*t);
  // Storage larger than the whole budget is never kept.
  if (bytes > kSpareBytes) {
    delete_texture_name(t->name);
  } else {
    // The oldest spares make room.
    while (spare_bytes_ + bytes > kSpareBytes) {
      delete_texture_name(spares_.front().name);
      spare_bytes_ -= spares_.front().bytes;
      spares_.erase(spares_.begin());
    }
    // Spares are appended in release order, oldest first; drop_idle_spares relies on this to stop
    // at the first young one.
    spares_.push_back(
        {t->name, t->target, t->format->internal_format, t->desc, bytes, std::chrono::steady_clock::now()});
    spare_bytes_ += bytes;
  }
  t->name = 0;
}

bool GlExec::drop_idle_spares() {
  const auto now = std::chrono::steady_clock::now();
  while (!spares_.empty() && now - spares_.front().released >= kSpareLife) {
    delete_texture_name(spares_.front().name);
    spare_bytes_ -= spares_.front().bytes;
    spares_.erase(spares_.begin());
  }
  return !spares_.empty();
}

// Defines a stale texture by zeroing every level with its own pixel format and type, and notes the
// write.
void GlExec::clear_stale(GlTexture* t) {
  note_written(t);
  t->stale = false;
  // Cleared storage has zero stencil.
  t->stencil_zero = true;
  const FormatInfo* f = t->format;
  for (UINT level = 0; level < t->desc.MipLevels; ++level)
    glClearTexImage(t->name, static_cast<GLint>(level), f->pixel_format, f->pixel_type, nullptr);
}

void GlExec::forget_texture(GlTexture* texture) {
  // Framebuffers naming the texture are deleted. The one in use is unbound first, so the next draw
  // binds another.
  for (auto it = framebuffers_.begin(); it != framebuffers_.end();) {
    if (it->first.uses(texture)) {
      if (bound_framebuffer_ == it->second) {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        bound_framebuffer_ = 0;
        dirty |= dirty_targets;
      }
      glDeleteFramebuffers(1, &it->second);
      it = framebuffers_.erase(it);
    } else {
      ++it;
    }
  }
  // The scratch framebuffers are detached too, so they keep no reference to the texture.
  glNamedFramebufferTexture(read_fbo_, GL_COLOR_ATTACHMENT0, 0, 0);
  glNamedFramebufferTexture(draw_fbo_, GL_COLOR_ATTACHMENT0, 0, 0);
}

void GlExec::forget_view(GlAttachmentView* view) {
  // The framebuffers the view was part of stay, keyed by its texture, until the texture goes.
  for (auto*& target : state.render_targets)
    if (target == view) target = nullptr;
  if (state.depth_target == view) state.depth_target = nullptr;
  // The next draw rebuilds the framebuffer from the views that remain.
  dirty |= dirty_targets;
}

void GlExec::forget_srv(GlSrv* view) {
  // A view of a whole texture has no GL name of its own, so releasing it
  // deletes nothing and GL would go on sampling the texture through every
  // unit it was bound to: those units are emptied for real.
  if (view->name != 0)
    for (GLuint unit = 0; unit < std::size(bound_texture_); ++unit)
      if (bound_texture_[unit] == view->name) {
        glBindTextureUnit(unit, 0);
        bound_texture_[unit] = 0;
      }
  // Register slots holding the view are emptied, so the next draw binds the empty texture there.
  for (auto& stage : state.stages)
    for (auto*& slot : stage.views)
      if (slot == view) slot = nullptr;
  dirty |= dirty_resources;
}

void GlExec::forget_shader(GlShader* shader) {
  for (auto it = programs_.begin(); it != programs_.end();) {
    Program* program = it->get();
    // Every program containing the shader is deleted. Programs are found by shader pointer, and a
    // new shader at the same address must not match them.
    if (std::find(program->shaders, program->shaders + kStageCount, shader) != program->shaders + kStageCount) {
      if (current_program_ == program) current_program_ = nullptr;
      if (bound_program_ == program->name) {
        glUseProgram(0);
        bound_program_ = 0;
      }
      glDeleteProgram(program->name);
      it = programs_.erase(it);
    } else {
      ++it;
    }
  }
  for (auto& stage : state.stages)
    if (stage.shader == shader) stage.shader = nullptr;
  dirty |= dirty_program;
}

void GlExec::forget_input_layout(GlInputLayout* layout) {
  if (bound_vao_ == layout->vao) {
    glBindVertexArray(0);
    bound_vao_ = 0;
  }
  // Removed from input_layouts_, the list forget_buffer walks to detach buffers.
  std::erase(input_layouts_, layout);
  if (state.input_layout == layout) state.input_layout = nullptr;
  dirty |= dirty_input;
}

void GlExec::forget_buffer(GlBuffer* buffer) {
  if (buffer->name == 0) return;
  // Deleting the name, which follows, unbinds it from every uniform binding
  // of this context (the only one): the next draw binds what it wants.
  for (GLuint& name : bound_ubo_)
    if (name == buffer->name) name = 0;
  dirty |= dirty_resources;
  // A VAO that is not bound keeps a deleted buffer alive: detach it explicitly.
  for (GlInputLayout* layout : input_layouts_) {
    for (UINT slot = 0; slot < D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT; ++slot)
      if (layout->bound_buffer[slot] == buffer->name) {
        glVertexArrayVertexBuffer(layout->vao, slot, 0, 0, 0);
        layout->bound_buffer[slot] = 0;
      }
    if (layout->bound_index_buffer == buffer->name) {
      glVertexArrayElementBuffer(layout->vao, 0);
      layout->bound_index_buffer = 0;
    }
  }
  // The empty VAO's element buffer, used by indexed draws without a layout, is detached the same
  // way.
  if (bound_empty_index_ == buffer->name) {
    glVertexArrayElementBuffer(empty_vao_, 0);
    bound_empty_index_ = 0;
  }
}

void GlExec::forget_state(const void* object) {
  // The applied_ caches compare by address, so a new state object at a freed address would
  // otherwise be taken as already applied.
  if (applied_rasterizer_ == object) applied_rasterizer_ = nullptr;
  if (applied_blend_ == object) applied_blend_ = nullptr;
  if (applied_depth_stencil_ == object) applied_depth_stencil_ = nullptr;
  if (applied_stencil_state_ == object) applied_stencil_state_ = nullptr;
  if (state.rasterizer == object) state.rasterizer = nullptr;
  if (state.blend == object) state.blend = nullptr;
  if (state.depth_stencil == object) state.depth_stencil = nullptr;
}

void GlExec::forget_sampler(GlSampler* sampler) {
  // Deleting the name, which follows, unbinds it from every unit of this
  // context: they hold no sampler then, not the one Direct3D uses without.
  for (GLuint& name : bound_sampler_)
    if (name == sampler->name) name = 0;
  // Slots holding it fall back to the default sampler at the next draw.
  for (auto& stage : state.stages)
    for (auto*& slot : stage.samplers)
      if (slot == sampler) slot = nullptr;
  dirty |= dirty_resources;
}

}  // namespace platform::d3d
