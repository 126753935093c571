#pragma once
// What runs on a device's GL thread: the Direct3D pipeline state of the
// context being executed, its translation into GL at draw time, clears,
// copies and uploads. Only the GL thread touches a GlExec.

#include <epoxy/gl.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "d3d/command_stream.hpp"
#include "d3d/gl_objects.hpp"
#include "d3d/known_work.hpp"
#include "platform/driver_pacing.hpp"
#include "platform/work_counts.hpp"

namespace platform::d3d {

struct ShownPicture;

struct StageBindings {
  GlShader* shader = nullptr;
  GlBuffer* constant_buffers[D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT] = {};
  GlSrv* views[kSrvSlots] = {};
  GlSampler* samplers[D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT] = {};
};

// Direct3D's pipeline state; all null/zero is Direct3D's default state.
struct PipelineState {
  StageBindings stages[kStageCount];
  GlInputLayout* input_layout = nullptr;
  GlBuffer* vertex_buffers[D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT] = {};
  UINT strides[D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT] = {};
  UINT offsets[D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT] = {};
  GlBuffer* index_buffer = nullptr;
  DXGI_FORMAT index_format = DXGI_FORMAT_UNKNOWN;
  UINT index_offset = 0;
  D3D11_PRIMITIVE_TOPOLOGY topology = D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED;
  GlRasterizer* rasterizer = nullptr;
  GlBlend* blend = nullptr;
  float blend_factor[4] = {1, 1, 1, 1};
  UINT sample_mask = D3D11_DEFAULT_SAMPLE_MASK;
  GlDepthStencil* depth_stencil = nullptr;
  UINT stencil_ref = 0;
  GlAttachmentView* render_targets[D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT] = {};
  UINT render_target_count = 0;
  GlAttachmentView* depth_target = nullptr;
  D3D11_VIEWPORT viewports[D3D11_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE] = {};
  UINT viewport_count = 0;
  D3D11_RECT scissors[D3D11_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE] = {};
  UINT scissor_count = 0;
};

enum Dirty : std::uint32_t {
  dirty_program = 1u << 0,
  dirty_targets = 1u << 1,
  dirty_viewports = 1u << 2,
  dirty_rasterizer = 1u << 3,
  dirty_blend = 1u << 4,
  dirty_depth_stencil = 1u << 5,
  dirty_input = 1u << 6,
  dirty_resources = 1u << 7,
  dirty_all = 0xffffffffu,
};

using WorkCounts = ::platform::WorkCounts;

// Whether work that would leave every pixel as it is gets skipped (on unless
// a test or benchmark turns it off to have everything executed as a reference).
bool skip_unchanged_work();
// A digest of `bytes` bytes of `data`, seeded with where they go: each field
// naming the region (offset, size; subresource, corner, extent) on its own.
std::uint64_t upload_digest(std::initializer_list<std::uint64_t> region, const void* data, std::size_t bytes);
void set_skip_unchanged_work(bool skip);
// For devices made afterwards (0: the numbers below); see platform::testing.
void set_work_skipping_limits(std::size_t held_back, std::uint64_t known_window);
// From now on: draws between the software rasteriser's fences (0: rounds
// of platform::kPacedBytes; platform::kNoDriverPacing: none). See
// GlExec::paced_fences_.
void set_driver_pacing(std::uint32_t draws);

class GlExec {
 public:
  GlExec();
  ~GlExec();

  PipelineState state;
  std::uint32_t dirty = dirty_all;

  // Back to Direct3D's default state.
  void reset_state();

  void draw(UINT count, UINT start, UINT instances, UINT start_instance);
  void draw_indexed(UINT count, UINT start, INT base_vertex, UINT instances, UINT start_instance);

  void clear_render_target(GlAttachmentView* view, const float color[4]);
  void clear_depth_stencil(GlAttachmentView* view, UINT flags, float depth, UINT8 stencil);

  // Subresource copies; `box` null copies the whole source subresource.
  void copy_texture_region(GlTexture* dst, UINT dst_sub, UINT x, UINT y, GlTexture* src, UINT src_sub,
                           const D3D11_BOX* box);
  void copy_texture(GlTexture* dst, GlTexture* src);
  void copy_buffer(GlBuffer* dst, UINT dst_offset, GlBuffer* src, UINT src_offset, UINT bytes);
  // Writes tightly packed texels into a region of a subresource.
  void write_texture(GlTexture* dst, UINT sub, UINT x, UINT y, UINT width, UINT height, const void* texels);
  void write_buffer(GlBuffer* dst, UINT offset, UINT bytes, const void* data);
  void resolve(GlTexture* dst, UINT dst_sub, GlTexture* src, UINT src_sub);

  // Reads a level/layer of a GL texture as tightly packed texels in D3D's layout.
  void read_texture(GlTexture* src, UINT level, UINT layer, UINT x, UINT y, UINT width, UINT height, void* out);

  // Binds the current surface's framebuffer for drawing.
  void bind_default_framebuffer();
  // Draws `texture` level 0 into the bound draw framebuffer 0, flipped upright.
  void blit_to_default_framebuffer(GlTexture* texture, UINT width, UINT height);

  // Gives a texture its GL storage: that of a released texture of the same
  // shape when one is kept, else new. `filled`: every subresource is about
  // to be written.
  void allocate_texture(GlTexture* texture, bool filled);
  // Lets go of a texture's storage, keeping it a while for a new texture of the same shape.
  void release_texture(GlTexture* texture);
  // Deletes kept storage that nobody took for a while; true when some is still kept.
  bool drop_idle_spares();
  // Clears a texture whose storage still holds a released texture's texels.
  void make_defined(GlTexture* texture) {
    if (texture->stale) clear_stale(texture);
  }
  // Before the driver reads a texture's texels itself (a copy, a read-back).
  // Mesa's software rasteriser, drawing on threads of its own, asks its
  // scenes in flight one by one whether they use a texture and takes the
  // first answer: one that only sampled it answers "read", and a read goes
  // ahead of a clear or draw into it still in flight in a later scene. A
  // sampling scene is remembered past the driver's finishing its work, so
  // any texture written since then waits for everything in flight first.
  void before_reading(const GlTexture* texture) {
    if (driver_round_ != 0 && texture->written_round == driver_round_) finish_driver_work();
  }
  void note_written(GlTexture* texture) {
    if (driver_round_ != 0) texture->written_round = driver_round_;
  }

  // Forget everything that refers to an object about to be deleted.
  void forget_texture(GlTexture* texture);
  void forget_view(GlAttachmentView* view);
  void forget_srv(GlSrv* view);
  void forget_shader(GlShader* shader);
  void forget_input_layout(GlInputLayout* layout);
  void forget_buffer(GlBuffer* buffer);
  void forget_sampler(GlSampler* sampler);
  void forget_state(const void* state);

  // Runs a command list's commands. When the same commands over inputs of
  // the same versions ran before, the list is held back instead: its
  // outcome is known, and it is carried out only when something needs what
  // it writes as it is (a list or call that reads or changes it, a present,
  // a read-back). A run of held-back lists that ends with every resource
  // holding what it would hold after them (a frame identical to the one
  // before) is dropped undone. `owner` keeps `stream` alive while held.
  void run_list(IUnknown* owner, CommandStream& stream);

  // Lets go of held-back lists without carrying them out (nobody can see their outcome any more).
  void drop_held_back() { drop_deferred(); }
  // Carries out what of the held-back lists is needed for every resource to
  // hold what its version says, and lets go of them all, and of what they hold.
  void carry_out_held_back() { run_deferred(); }

  // Brings a resource up to date before its contents are read outside the
  // GL thread's commands (Map), or changed by the CPU (`cpu_write`).
  void materialize(ResourceStamp& stamp, bool cpu_write);

  // Decides whether a present of `texture` at this size into the window
  // `shown` tells of needs doing: false when the window already shows
  // exactly these pixels. The caller holds `shown.mutex` until the present
  // it answers for is carried out.
  bool present_needed(ShownPicture& shown, GlTexture* texture, UINT width, UINT height, std::uint64_t exposures);

  // Waits until the driver has drawn everything handed to it.
  void finish_driver_work();

  WorkCounts counts;

  GLuint default_sampler() const { return default_sampler_; }
  void add_input_layout(GlInputLayout* layout) { input_layouts_.push_back(layout); }

 private:
  enum class ListMode { none, analyse, execute };
  // A resource an op or list reads or writes.
  struct Access {
    ResourceStamp* stamp;
    unsigned aspects;  // written: the aspects the writes may have changed
  };
  static constexpr std::size_t kMaxAccess = 48;
  struct Deferred {
    IUnknown* owner;
    CommandStream* stream;
    std::size_t count;
    std::array<ResourceStamp*, kMaxAccess> written;
    std::array<std::uint64_t, kMaxAccess> versions;
    std::size_t read_count;
    std::array<ResourceStamp*, kMaxAccess> read;
    bool run;
  };
  static constexpr std::size_t kMaxDeferred = 64;
  static std::size_t held_back_limit();
  const std::size_t max_deferred_ = held_back_limit();

  void begin_access();
  void mix(std::uint64_t value);
  void mix_bytes(const void* data, std::size_t bytes);
  static bool in(const std::array<Access, kMaxAccess>& set, std::size_t count, const ResourceStamp* stamp);
  void note_read(ResourceStamp& stamp);
  // A write of the `aspects` of a resource. `whole`: every byte of those
  // aspects is overwritten, so that only the aspects kept (by what they hold)
  // count of what the resource held before; otherwise all of it counts.
  void note_write(ResourceStamp& stamp, bool whole, unsigned aspects = every_aspect);
  // What a write keeps of a resource: `contents` names it.
  void note_kept(ResourceStamp& stamp, std::uint64_t contents);
  // A resource took a new version by a write of `aspects`: they hold what it names.
  static void name_aspects(ResourceStamp& stamp, unsigned aspects);
  void note_draw_inputs();
  // Adds a draw outside a replayed list to the digest; answers whether it
  // must still run (false while analysing, or when its outcome is in place).
  bool note_draw(std::initializer_list<std::uint64_t> arguments);
  void note_targets();
  // Outside command lists, before an op: carries out held-back lists the op
  // depends on or would disturb.
  void direct_access();
  // Outside command lists, after an op: what it wrote holds new contents.
  void direct_written();
  // Outside command lists: true (and the op is left out) when every resource
  // the op writes already holds what it would leave there.
  bool direct_in_place();
  // Whether the work of the list just analysed, `digest`, was done before:
  // it is among the work done lately, or its outcome is in place.
  bool known_list(std::uint64_t digest);
  // Carries out every held-back list, in order.
  void run_deferred();
  void drop_deferred();
  void set_version(ResourceStamp& stamp, std::uint64_t version);
  // Adds an upload (`kind` names buffer or texture) to the digest; answers
  // whether it must still run: false while analysing, and outside command
  // lists when it repeats the last upload over unchanged contents.
  bool note_upload(ResourceStamp& stamp, std::uint64_t kind, std::uint64_t digest, bool whole);
  bool analysing() const { return list_mode_ == ListMode::analyse && op_depth_ == 0; }
  bool direct() const { return list_mode_ == ListMode::none && op_depth_ == 0; }
  // Ops calling ops count once.
  struct OpScope {
    GlExec& e;
    explicit OpScope(GlExec& exec) : e(exec) { ++e.op_depth_; }
    ~OpScope() { --e.op_depth_; }
  };
  ListMode list_mode_ = ListMode::none;
  int op_depth_ = 0;
  std::uint64_t digest_ = 0;
  bool overflow_ = false;
  std::array<Access, kMaxAccess> reads_{};
  std::size_t read_count_ = 0;
  std::array<Access, kMaxAccess> written_{};
  std::size_t written_count_ = 0;
  KnownWork known_{known_window()};
  static std::uint64_t known_window();
  std::vector<Deferred> deferred_;
  std::uint64_t deferred_round_ = 1;
  std::uint64_t replay_round_ = 0;
  std::size_t behind_ = 0;  // resources whose `held` is not their `version`

  struct Program {
    GLuint name = 0;
    GlShader* shaders[kStageCount] = {};
    bool linked = false;
    std::string log;
  };
  // Framebuffers are kept per set of attached subresources, not per view, so
  // that views made anew every frame find the framebuffer of the last one.
  struct Attachment {
    GlTexture* texture = nullptr;
    UINT level = 0;
    INT layer = -1;
    bool operator==(const Attachment&) const = default;
  };
  struct FramebufferKey {
    Attachment colors[D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT];
    Attachment depth;
    UINT count = 0;
    bool operator==(const FramebufferKey& o) const;
    bool uses(const GlTexture* texture) const;
  };
  struct FramebufferKeyHash {
    std::size_t operator()(const FramebufferKey& k) const;
  };
  struct ProgramKeyHash {
    std::size_t operator()(const std::uint64_t& k) const { return k * 0x9E3779B97F4A7C15ull; }
  };

  bool prepare_draw();
  Program* program_for(GlShader* vs, GlShader* ps, GlShader* gs);
  GLuint framebuffer_for(GlAttachmentView* const* colors, UINT count, GlAttachmentView* depth);
  void attach(GLuint fbo, GLenum attachment, GlAttachmentView* view);
  void apply_rasterizer();
  void apply_blend();
  void apply_depth_stencil();
  void apply_viewports();
  void apply_input();
  void apply_resources();
  // Storage of a released texture, kept for a new one of the same shape.
  struct SpareTexture {
    GLuint name;
    GLenum target;
    GLenum internal_format;
    D3D11_TEXTURE2D_DESC desc;  // size, levels, layers, samples
    std::size_t bytes;
    std::chrono::steady_clock::time_point released;
  };
  void clear_stale(GlTexture* texture);
  // The targets of the draw about to run (see before_reading).
  void note_targets_written();
  // After each draw of `vertices` vertices handed to the driver: see paced_fences_.
  void pace_driver_work(std::uint64_t vertices);
  void end_paced_round();
  void delete_texture_name(GLuint name);
  GLuint scratch_read_framebuffer(GlTexture* texture, UINT level, UINT layer);
  GLuint scratch_draw_framebuffer(GlTexture* texture, UINT level, UINT layer);
  // A 1 x 1 texture of `target` whose every texel reads (0, 0, 0, 0): what a
  // shader samples where its slot holds no view, as in Direct3D (a GL unit
  // without a texture reads (0, 0, 0, 1)). 0 for target 0: a texel buffer has none.
  GLuint empty_texture(GLenum target);

  std::unordered_map<FramebufferKey, GLuint, FramebufferKeyHash> framebuffers_;
  std::vector<std::unique_ptr<Program>> programs_;
  std::vector<GlInputLayout*> input_layouts_;
  Program* current_program_ = nullptr;
  GLuint bound_program_ = 0;
  GLuint bound_framebuffer_ = 0;
  GLuint bound_vao_ = 0;
  GLuint empty_vao_ = 0;
  GLuint bound_empty_index_ = 0;
  GLuint default_sampler_ = 0;
  GLuint read_fbo_ = 0, draw_fbo_ = 0;
  GLuint pixel_buffer_ = 0;
  std::size_t pixel_buffer_size_ = 0;
  GLuint blit_program_ = 0;
  GLuint bound_ubo_[kStageCount * kBindingsPerStage] = {};
  GLuint bound_texture_[kStageCount * kBindingsPerStage] = {};
  GLuint bound_sampler_[kStageCount * kBindingsPerStage] = {};
  const GlRasterizer* applied_rasterizer_ = nullptr;
  const GlBlend* applied_blend_ = nullptr;
  const GlDepthStencil* applied_depth_stencil_ = nullptr;
  const GlDepthStencil* applied_stencil_state_ = nullptr;
  UINT applied_stencil_ref_ = 0;
  float applied_blend_factor_[4] = {0, 0, 0, 0};  // GL's initial blend colour
  UINT applied_sample_mask_ = 0;                  // forces the first draw to set it
  GlRasterizer default_rasterizer_;
  GlBlend default_blend_;
  GlDepthStencil default_depth_stencil_;
  std::vector<std::uint8_t> scratch_;
  // Textures written since the driver last finished its work carry this
  // round; 0 where the driver needs no help (see before_reading).
  std::uint64_t driver_round_ = 0;
  // Mesa's software rasteriser copies into scenes, which it keeps until its
  // threads have drawn them, each draw's binned triangles and, for a draw
  // after a change of the pixel stage's state (a write to one of its
  // constant buffers, whatever the bytes), a copy of that whole state; and
  // it starts new scenes rather than wait for them (up to 64 of some 36 MB
  // each). Where its threads fall behind, a frame of tens of thousands of
  // lit draws held nearly 2 GiB, and kept it after the frame was done. Once
  // the draws of a round are estimated to hold platform::kPacedBytes (see
  // platform::driver_draw_bytes), or go to another picture, it is handed a
  // fence, which starts its threads on what it has; before that, the fence
  // of two rounds before must have passed, so that only a few rounds are
  // ever held, whatever the frame's draw count, while the threads keep
  // drawing one round as the next is recorded. Each scene wakes and
  // synchronises all its threads (some 0.4 ms): rounds of many small draws
  // cost frame time, rounds of a few MB do not. Only where the driver is
  // that rasteriser (`pacing_`).
  std::uint32_t paced_draws_ = 0;
  std::uint64_t paced_bytes_ = 0;
  bool pacing_ = false;
  // What changed since the last draw, of what decides whether the
  // rasteriser copies the pixel stage's state for it (see pace_driver_work).
  enum : std::uint8_t {
    kPixelStateChanged = 1,
    kVertexConstantsWritten = 2,
    kVertexBuffersChanged = 4,
  };
  std::uint8_t driver_changes_ = kPixelStateChanged;
  std::array<GLsync, 2> paced_fences_{};
  std::size_t paced_next_ = 0;
  std::vector<SpareTexture> spares_;
  std::vector<std::pair<GLenum, GLuint>> empty_textures_;  // target, name
  std::size_t spare_bytes_ = 0;
};

// GL translation of the state descriptions, shared by the state objects.
GLenum gl_compare(D3D11_COMPARISON_FUNC func);
GLenum gl_front_face(bool counter_clockwise);

}  // namespace platform::d3d
