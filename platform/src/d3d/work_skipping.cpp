// Leaving out GL work whose outcome is already in place: command lists that
// would write what their targets hold, uploads that repeat the last one,
// presents of a picture the window shows.

#include <algorithm>
#include <atomic>
#include <cstring>

#include "d3d/gl_exec.hpp"
#include "d3d/window_surface.hpp"

namespace platform::d3d {
namespace {

constexpr std::uint64_t kMul1 = 0x9E3779B97F4A7C15ull;
constexpr std::uint64_t kMul2 = 0xC2B2AE3D27D4EB4Full;

std::uint64_t rotl(std::uint64_t v, int r) { return (v << r) | (v >> (64 - r)); }

std::uint64_t combine(std::uint64_t h, std::uint64_t v) {
  h = rotl(h ^ (v * kMul2), 31) * kMul1;
  return h ^ (h >> 29);
}

// Four independent lanes, so that hashing a video frame keeps up with copying it.
std::uint64_t hash_bytes(std::uint64_t seed, const void* data, std::size_t bytes) {
  const auto* p = static_cast<const unsigned char*>(data);
  std::uint64_t lanes[4] = {seed, seed ^ kMul1, seed ^ kMul2, seed + 1};
  std::size_t i = 0;
  for (; i + 32 <= bytes; i += 32) {
    for (int l = 0; l < 4; ++l) {
      std::uint64_t word;
      std::memcpy(&word, p + i + 8 * l, 8);
      lanes[l] = rotl(lanes[l] ^ (word * kMul2), 31) * kMul1;
    }
  }
  std::uint64_t h = combine(combine(combine(combine(seed, lanes[0]), lanes[1]), lanes[2]), lanes[3]);
  for (; i + 8 <= bytes; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, p + i, 8);
    h = combine(h, word);
  }
  std::uint64_t tail = 0;
  if (i < bytes) std::memcpy(&tail, p + i, bytes - i);
  return combine(h, tail ^ (std::uint64_t{bytes} << 3));
}

std::atomic<std::uint64_t> stamps{1};

// Contents made by known work are named after it (and never collide with a stamp).
std::uint64_t content_version(std::uint64_t digest, std::size_t written) {
  return combine(digest, written + 1) | (std::uint64_t{1} << 63);
}

std::atomic<bool> skipping{true};
std::atomic<std::size_t> held_back_setting{0};
std::atomic<std::uint64_t> known_window_setting{0};

}  // namespace

std::uint64_t next_stamp() { return stamps.fetch_add(1, std::memory_order_relaxed); }

bool skip_unchanged_work() { return skipping.load(std::memory_order_relaxed); }
void set_skip_unchanged_work(bool skip) { skipping.store(skip, std::memory_order_relaxed); }

void set_work_skipping_limits(std::size_t held_back, std::uint64_t known_window) {
  held_back_setting.store(held_back, std::memory_order_relaxed);
  known_window_setting.store(known_window, std::memory_order_relaxed);
}

std::uint64_t GlExec::known_window() {
  const std::uint64_t window = known_window_setting.load(std::memory_order_relaxed);
  return window != 0 ? window : KnownWork::kMinWindow;
}

std::size_t GlExec::held_back_limit() {
  const std::size_t limit = held_back_setting.load(std::memory_order_relaxed);
  return limit != 0 ? limit : kMaxDeferred;
}

std::uint64_t upload_digest(std::initializer_list<std::uint64_t> region, const void* data, std::size_t bytes) {
  std::uint64_t where = region.size();
  for (const std::uint64_t field : region) where = combine(where, field);
  return hash_bytes(where, data, bytes);
}

void GlExec::begin_access() {
  digest_ = 0x5bd1e995ull;
  overflow_ = false;
  read_count_ = 0;
  written_count_ = 0;
}

void GlExec::mix(std::uint64_t value) { digest_ = combine(digest_, value); }

void GlExec::mix_bytes(const void* data, std::size_t bytes) { digest_ = hash_bytes(digest_, data, bytes); }

bool GlExec::in(const std::array<Access, kMaxAccess>& set, std::size_t count, const ResourceStamp* stamp) {
  for (std::size_t i = 0; i < count; ++i)
    if (set[i].stamp == stamp) return true;
  return false;
}

void GlExec::note_read(ResourceStamp& stamp) {
  // What the list wrote itself follows from its own commands (which of its
  // writes it is counts); anything else counts with the version it has,
  // which names its contents whatever the object.
  for (std::size_t i = 0; i < written_count_; ++i)
    if (written_[i].stamp == &stamp) {
      mix(i + 1);
      return;
    }
  note_kept(stamp, stamp.version);
}

void GlExec::note_kept(ResourceStamp& stamp, std::uint64_t contents) {
  mix(contents);
  if (in(reads_, read_count_, &stamp)) return;
  if (read_count_ == kMaxAccess) {
    overflow_ = true;
    return;
  }
  reads_[read_count_++] = Access{&stamp, 0};
}

void GlExec::note_write(ResourceStamp& stamp, bool whole, unsigned aspects) {
  // Not which object: the same work into another of the same shape leaves the same contents.
  mix(stamp.shape);
  mix(aspects);
  for (std::size_t i = 0; i < written_count_; ++i)
    if (written_[i].stamp == &stamp) {
      // What the earlier writes left follows from the work itself.
      written_[i].aspects |= aspects;
      return;
    }
  if (!whole) {
    // Contents partly kept (a region, a level, a layer, what blending or a
    // mask leaves) make the outcome depend on all the resource held.
    note_read(stamp);
  } else {
    // An aspect kept whole (the stencil beside a cleared depth) counts by
    // what it holds, which the resource's version does not name alone.
    for (unsigned aspect = 0; aspect < 2; ++aspect)
      if (!(aspects & (1u << aspect))) note_kept(stamp, stamp.aspect_versions[aspect]);
  }
  if (written_count_ == kMaxAccess) {
    overflow_ = true;
    return;
  }
  written_[written_count_++] = Access{&stamp, aspects};
}

void GlExec::name_aspects(ResourceStamp& stamp, unsigned aspects) {
  for (unsigned aspect = 0; aspect < 2; ++aspect)
    if (aspects & (1u << aspect)) stamp.aspect_versions[aspect] = stamp.version;
}

void GlExec::note_targets() {
  for (UINT i = 0; i < state.render_target_count; ++i) {
    const GlAttachmentView* view = state.render_targets[i];
    if (!view) {
      mix(0);
      continue;
    }
    note_write(view->texture->stamp, false);
    mix(view->level);
    mix(static_cast<std::uint64_t>(static_cast<std::int64_t>(view->layer)));
  }
  if (const GlAttachmentView* view = state.depth_target) {
    // Depth is written only where it is tested and writing is on; a draw that
    // only tests depth (or nothing) leaves the target as it is.
    const GlDepthStencil& ds = state.depth_stencil ? *state.depth_stencil : default_depth_stencil_;
    const bool stencil_test = ds.stencil_test && view->stencil;
    const bool depth_written = ds.depth_test && ds.depth_write;
    ResourceStamp& stamp = view->texture->stamp;
    // A draw that does not test stencil leaves it as it is.
    const unsigned depth_part = view->stencil ? depth_aspect : every_aspect;
    const unsigned aspects = (depth_written ? depth_part : 0u) | (stencil_test ? stencil_aspect : 0u);
    if (aspects)
      note_write(stamp, false, aspects);
    else if (ds.depth_test)
      note_read(stamp);
    else
      mix(stamp.serial);
    mix(view->level);
    mix(static_cast<std::uint64_t>(static_cast<std::int64_t>(view->layer)));
  }
}

void GlExec::note_draw_inputs() {
  mix(static_cast<std::uint64_t>(state.topology));
  for (int s = 0; s < kStageCount; ++s) {
    StageBindings& stage = state.stages[s];
    const GlShader* shader = stage.shader;
    mix(shader ? shader->id + 1 : 0);
    if (!shader) continue;
    for (UINT reg : shader->constant_buffers) {
      if (GlBuffer* buffer = stage.constant_buffers[reg])
        note_read(buffer->stamp);
      else
        mix(0);
    }
    for (const ShaderTextureUnit& unit : shader->textures) {
      const GlSrv* view = unit.texture_register < kSrvSlots ? stage.views[unit.texture_register] : nullptr;
      if (view) {
        note_read(view->texture->stamp);
        mix_bytes(&view->desc, sizeof view->desc);
      } else {
        mix(0);
      }
      const GlSampler* sampler = unit.sampler_register >= 0 ? stage.samplers[unit.sampler_register] : nullptr;
      if (sampler)
        mix_bytes(&sampler->desc, sizeof sampler->desc);
      else
        mix(0);
    }
  }
  const GlInputLayout* layout = state.input_layout;
  mix(layout ? layout->serial : 0);
  if (layout) {
    for (UINT slot = 0; slot < D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT; ++slot) {
      if (!(layout->slot_mask & (1u << slot))) continue;
      if (GlBuffer* buffer = state.vertex_buffers[slot])
        note_read(buffer->stamp);
      else
        mix(0);
      mix(state.strides[slot]);
      mix(state.offsets[slot]);
    }
  }
  if (state.index_buffer) note_read(state.index_buffer->stamp);
  mix(static_cast<std::uint64_t>(state.index_format));
  mix(state.index_offset);
  // State objects count by what they describe: one made anew every frame with
  // the same description is the same state.
  if (state.rasterizer)
    mix_bytes(&state.rasterizer->desc, sizeof state.rasterizer->desc);
  else
    mix(0);
  if (state.blend)
    mix_bytes(&state.blend->desc, sizeof state.blend->desc);
  else
    mix(0);
  mix_bytes(state.blend_factor, sizeof state.blend_factor);
  mix(state.sample_mask);
  if (state.depth_stencil)
    mix_bytes(&state.depth_stencil->desc, sizeof state.depth_stencil->desc);
  else
    mix(0);
  mix(state.stencil_ref);
  mix(state.viewport_count);
  mix_bytes(state.viewports, sizeof(D3D11_VIEWPORT) * state.viewport_count);
  mix(state.scissor_count);
  mix_bytes(state.scissors, sizeof(D3D11_RECT) * state.scissor_count);
}

void GlExec::set_version(ResourceStamp& stamp, std::uint64_t version) {
  const bool was_behind = stamp.held != stamp.version;
  stamp.version = version;
  const bool behind = stamp.held != stamp.version;
  if (behind && !was_behind) ++behind_;
  if (!behind && was_behind) --behind_;
}

void GlExec::direct_access() {
  if (deferred_.empty()) return;
  bool needed = overflow_;
  // A read needs the contents as they are meant to be; a write must not come
  // before a held-back list that reads or writes the same resource.
  for (std::size_t i = 0; !needed && i < read_count_; ++i) needed = reads_[i].stamp->held != reads_[i].stamp->version;
  for (std::size_t i = 0; !needed && i < written_count_; ++i)
    needed = written_[i].stamp->deferred_round == deferred_round_;
  if (needed) run_deferred();
}

void GlExec::direct_written() {
  for (std::size_t i = 0; i < written_count_; ++i) {
    ResourceStamp& stamp = *written_[i].stamp;
    stamp.version = stamp.held = content_version(digest_, i);
    name_aspects(stamp, written_[i].aspects);
  }
}

bool GlExec::direct_in_place() {
  // Versions name contents after the work that made them: a resource whose
  // version is the one this op would give it holds the op's outcome already
  // (a depth copy taken again from an unchanged depth target, a clear of what
  // is clear). What it reads may still be held back; it is not needed.
  if (!skip_unchanged_work() || overflow_ || written_count_ == 0) return false;
  for (std::size_t i = 0; i < written_count_; ++i) {
    const ResourceStamp& stamp = *written_[i].stamp;
    if (stamp.held != stamp.version || stamp.version != content_version(digest_, i)) return false;
  }
  ++counts.ops_skipped;
  return true;
}

void GlExec::run_deferred() {
  if (deferred_.empty()) return;
  // Carried out: each list that writes a resource not holding what it is
  // meant to, and then every list that writes what a carried-out list reads
  // or writes, so that each such resource goes through all its work again in
  // order. The others write only resources that already hold their outcome
  // (the picture of a camera that did not move, beside one that did) and
  // that no carried-out list sees: leaving them out changes nothing.
  const std::uint64_t mark = ++replay_round_;
  const auto carry_out = [mark](Deferred& list) {
    list.run = true;
    for (std::size_t i = 0; i < list.count; ++i) list.written[i]->replay_mark = mark;
    for (std::size_t i = 0; i < list.read_count; ++i) list.read[i]->replay_mark = mark;
  };
  for (Deferred& list : deferred_) {
    list.run = false;
    for (std::size_t i = 0; !list.run && i < list.count; ++i)
      if (list.written[i]->held != list.written[i]->version) carry_out(list);
  }
  for (bool grew = true; grew;) {
    grew = false;
    for (Deferred& list : deferred_) {
      for (std::size_t i = 0; !list.run && i < list.count; ++i)
        if (list.written[i]->replay_mark == mark) {
          carry_out(list);
          grew = true;
        }
    }
  }
  const PipelineState saved = state;
  const ListMode mode = list_mode_;
  list_mode_ = ListMode::execute;
  std::size_t run = 0;
  for (Deferred& list : deferred_) {
    if (!list.run) continue;
    reset_state();
    list.stream->run(*this);
    for (std::size_t i = 0; i < list.count; ++i) list.written[i]->held = list.versions[i];
    ++run;
  }
  list_mode_ = mode;
  state = saved;
  dirty = dirty_all;
  counts.lists_run += run;
  counts.lists_skipped -= run;
  drop_deferred();
}

void GlExec::drop_deferred() {
  // Every resource now holds what its version says.
  behind_ = 0;
  ++deferred_round_;
  for (Deferred& list : deferred_) list.owner->Release();
  deferred_.clear();
}

void GlExec::run_list(IUnknown* owner, CommandStream& stream) {
  if (list_mode_ != ListMode::none) {
    stream.run(*this);
    return;
  }
  if (!skip_unchanged_work()) {
    run_deferred();
    ++counts.lists_run;
    stream.run(*this);
    return;
  }
  begin_access();
  list_mode_ = ListMode::analyse;
  stream.run(*this);
  list_mode_ = ListMode::none;
  reset_state();
  const std::uint64_t digest = digest_;
  if (overflow_) {
    // Too much to keep track of: run as plain commands, as outside lists.
    run_deferred();
    ++counts.lists_run;
    stream.run(*this);
    return;
  }
  // The same commands over the same inputs leave the same contents: versions
  // named after the work make a repeated frame arrive at the versions the
  // resources already hold.
  if (known_list(digest)) {
    // Held back behind as many lists as are kept: those are carried out first.
    if (deferred_.size() >= max_deferred_) run_deferred();
    if (deferred_.capacity() < max_deferred_) deferred_.reserve(max_deferred_);
    Deferred& list = deferred_.emplace_back();
    owner->AddRef();
    list.owner = owner;
    list.stream = &stream;
    list.count = written_count_;
    list.read_count = read_count_;
    for (std::size_t i = 0; i < read_count_; ++i) {
      reads_[i].stamp->deferred_round = deferred_round_;
      list.read[i] = reads_[i].stamp;
    }
    for (std::size_t i = 0; i < written_count_; ++i) {
      ResourceStamp& stamp = *written_[i].stamp;
      const std::uint64_t version = content_version(digest, i);
      stamp.deferred_round = deferred_round_;
      stamp.listed_at = known_.now();
      set_version(stamp, version);
      name_aspects(stamp, written_[i].aspects);
      list.written[i] = &stamp;
      list.versions[i] = version;
    }
    ++counts.lists_skipped;
    if (behind_ == 0) drop_deferred();
    return;
  }
  bool needed = false;
  for (std::size_t i = 0; !needed && i < read_count_; ++i) needed = reads_[i].stamp->held != reads_[i].stamp->version;
  for (std::size_t i = 0; !needed && i < written_count_; ++i)
    needed = written_[i].stamp->deferred_round == deferred_round_;
  if (needed) run_deferred();
  list_mode_ = ListMode::execute;
  stream.run(*this);
  list_mode_ = ListMode::none;
  for (std::size_t i = 0; i < written_count_; ++i) {
    ResourceStamp& stamp = *written_[i].stamp;
    stamp.version = stamp.held = content_version(digest, i);
    stamp.listed_at = known_.now();
    name_aspects(stamp, written_[i].aspects);
  }
  ++counts.lists_run;
}

bool GlExec::known_list(std::uint64_t digest) {
  const bool remembered = known_.look_up(digest);
  if (written_count_ == 0) return remembered;
  // Every resource it writes holds its outcome already (or will, once the
  // lists held back are carried out), however long ago it ran: the versions
  // name the work that made them.
  std::uint64_t done_at = 0;
  for (std::size_t i = 0; i < written_count_; ++i) {
    const ResourceStamp& stamp = *written_[i].stamp;
    if (stamp.version != content_version(digest, i)) return remembered;
    done_at = std::max(done_at, stamp.listed_at);
  }
  known_.came_round(done_at);
  return true;
}

void GlExec::materialize(ResourceStamp& stamp, bool cpu_write) {
  if (stamp.held != stamp.version || (cpu_write && stamp.deferred_round == deferred_round_)) run_deferred();
  if (cpu_write) {
    stamp.version = stamp.held = next_stamp();
    name_aspects(stamp, every_aspect);
  }
}

bool GlExec::note_upload(ResourceStamp& stamp, std::uint64_t kind, std::uint64_t digest, bool whole) {
  if (direct()) begin_access();
  mix(kind);
  mix(digest);
  note_write(stamp, whole);
  if (analysing()) return false;
  direct_access();
  if (skip_unchanged_work() && stamp.upload_version == stamp.version && stamp.held == stamp.version &&
      stamp.upload_digest == digest) {
    ++counts.uploads_skipped;
    return false;
  }
  direct_written();
  stamp.upload_digest = digest;
  stamp.upload_version = stamp.version;
  return true;
}

bool GlExec::present_needed(ShownPicture& shown, GlTexture* texture, UINT width, UINT height, std::uint64_t exposures) {
  const bool same = skip_unchanged_work() && shown.known && shown.serial == texture->stamp.serial &&
                    shown.version == texture->stamp.version && shown.width == width && shown.height == height &&
                    shown.exposures == exposures;
  if (same) {
    ++counts.presents_skipped;
    return false;
  }
  shown.known = true;
  shown.serial = texture->stamp.serial;
  shown.version = texture->stamp.version;
  shown.exposures = exposures;
  shown.width = width;
  shown.height = height;
  // The window gets the picture as it is meant to be.
  if (texture->stamp.held != texture->stamp.version) run_deferred();
  ++counts.presents_shown;
  return true;
}

}  // namespace platform::d3d
