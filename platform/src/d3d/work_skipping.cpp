// Leaving out GL work whose outcome is already in place: command lists that
// would write what their targets hold, uploads that repeat the last one,
// presents of a picture the window shows.

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "d3d/gl_exec.hpp"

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

std::atomic<bool>& skipping() {
  static std::atomic<bool> skip = [] {
    const char* always = std::getenv("K5_REDRAW_ALWAYS");
    return !(always && *always && std::strcmp(always, "0") != 0);
  }();
  return skip;
}

}  // namespace

std::uint64_t next_stamp() { return stamps.fetch_add(1, std::memory_order_relaxed); }

bool skip_unchanged_work() { return skipping().load(std::memory_order_relaxed); }
void set_skip_unchanged_work(bool skip) { skipping().store(skip, std::memory_order_relaxed); }

std::uint64_t upload_digest(std::uint64_t where, const void* data, std::size_t bytes) {
  return hash_bytes(where, data, bytes);
}

void GlExec::begin_analysis() {
  list_mode_ = ListMode::analyse;
  digest_ = 0x5bd1e995ull;
  always_run_ = false;
  written_count_ = 0;
}

bool GlExec::end_analysis() {
  list_mode_ = ListMode::none;
  Outcome& last = outcomes_[digest_ % kOutcomes];
  bool same = !always_run_ && last.digest == digest_ && last.count == written_count_;
  for (std::size_t i = 0; same && i < written_count_; ++i)
    same = last.serials[i] == written_[i].serial && last.versions[i] == *written_[i].version;
  if (same) {
    ++counts.lists_skipped;
    return false;
  }
  ++counts.lists_run;
  last.digest = always_run_ ? 0 : digest_;
  last.count = written_count_;
  for (std::size_t i = 0; i < written_count_; ++i) {
    *written_[i].version = next_stamp();
    last.serials[i] = written_[i].serial;
    last.versions[i] = *written_[i].version;
  }
  return true;
}

void GlExec::mix(std::uint64_t value) { digest_ = combine(digest_, value); }

void GlExec::mix_bytes(const void* data, std::size_t bytes) { digest_ = hash_bytes(digest_, data, bytes); }

bool GlExec::written_in_list(const void* object) const {
  for (std::size_t i = 0; i < written_count_; ++i)
    if (written_[i].object == object) return true;
  return false;
}

void GlExec::note_read(const void* object, std::uint64_t serial, std::uint64_t version) {
  mix(serial);
  // What the list wrote itself follows from its own commands; anything else
  // counts with the version it has now.
  mix(written_in_list(object) ? 0 : version);
}

void GlExec::note_write(const void* object, std::uint64_t serial, std::uint64_t* version, bool whole) {
  mix(serial);
  if (written_in_list(object)) return;
  // Contents partly kept (or blended over) make the outcome depend on them.
  mix(whole ? 0 : *version);
  if (written_count_ == kMaxWritten) {
    always_run_ = true;
    return;
  }
  written_[written_count_++] = Written{object, serial, version};
}

void GlExec::note_targets() {
  for (UINT i = 0; i < state.render_target_count; ++i) {
    const GlAttachmentView* view = state.render_targets[i];
    if (!view) {
      mix(0);
      continue;
    }
    note_write(view->texture, view->texture->serial, &view->texture->version, false);
    mix(view->level);
    mix(static_cast<std::uint64_t>(static_cast<std::int64_t>(view->layer)));
  }
  if (const GlAttachmentView* view = state.depth_target) {
    note_write(view->texture, view->texture->serial, &view->texture->version, false);
    mix(view->level);
    mix(static_cast<std::uint64_t>(static_cast<std::int64_t>(view->layer)));
  }
}

void GlExec::touch_targets() {
  if (list_mode_ != ListMode::none) return;
  for (UINT i = 0; i < state.render_target_count; ++i)
    if (state.render_targets[i]) state.render_targets[i]->texture->version = next_stamp();
  if (state.depth_target) state.depth_target->texture->version = next_stamp();
}

void GlExec::note_draw_inputs() {
  mix(static_cast<std::uint64_t>(state.topology));
  for (int s = 0; s < kStageCount; ++s) {
    const StageBindings& stage = state.stages[s];
    const GlShader* shader = stage.shader;
    mix(shader ? shader->id + 1 : 0);
    if (!shader) continue;
    for (UINT reg : shader->constant_buffers) {
      const GlBuffer* buffer = stage.constant_buffers[reg];
      if (buffer)
        note_read(buffer, buffer->serial, buffer->version);
      else
        mix(0);
    }
    for (const ShaderTextureUnit& unit : shader->textures) {
      const GlSrv* view = unit.texture_register < kSrvSlots ? stage.views[unit.texture_register] : nullptr;
      if (view) {
        note_read(view->texture, view->texture->serial, view->texture->version);
        mix_bytes(&view->desc, sizeof view->desc);
      } else {
        mix(0);
      }
      const GlSampler* sampler = unit.sampler_register >= 0 ? stage.samplers[unit.sampler_register] : nullptr;
      mix(sampler ? sampler->serial : 0);
    }
  }
  const GlInputLayout* layout = state.input_layout;
  mix(layout ? layout->serial : 0);
  if (layout) {
    for (UINT slot = 0; slot < D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT; ++slot) {
      if (!(layout->slot_mask & (1u << slot))) continue;
      const GlBuffer* buffer = state.vertex_buffers[slot];
      if (buffer)
        note_read(buffer, buffer->serial, buffer->version);
      else
        mix(0);
      mix(state.strides[slot]);
      mix(state.offsets[slot]);
    }
  }
  if (const GlBuffer* index = state.index_buffer) note_read(index, index->serial, index->version);
  mix(static_cast<std::uint64_t>(state.index_format));
  mix(state.index_offset);
  mix(state.rasterizer ? state.rasterizer->serial : 0);
  mix(state.blend ? state.blend->serial : 0);
  mix_bytes(state.blend_factor, sizeof state.blend_factor);
  mix(state.sample_mask);
  mix(state.depth_stencil ? state.depth_stencil->serial : 0);
  mix(state.stencil_ref);
  mix(state.viewport_count);
  mix_bytes(state.viewports, sizeof(D3D11_VIEWPORT) * state.viewport_count);
  mix(state.scissor_count);
  mix_bytes(state.scissors, sizeof(D3D11_RECT) * state.scissor_count);
}

template <class Object>
bool GlExec::repeats_upload(Object* object, std::uint64_t digest) {
  if (list_mode_ != ListMode::none) return false;
  const bool repeat = skip_unchanged_work() && object->upload_version == object->version && object->upload_digest == digest;
  if (repeat) {
    ++counts.uploads_skipped;
    return true;
  }
  object->version = next_stamp();
  object->upload_digest = digest;
  object->upload_version = object->version;
  return false;
}
template bool GlExec::repeats_upload(GlBuffer*, std::uint64_t);
template bool GlExec::repeats_upload(GlTexture*, std::uint64_t);

bool GlExec::present_needed(const void* surface, GlTexture* texture, UINT width, UINT height,
                            std::uint64_t exposures) {
  Shown* entry = nullptr;
  for (Shown& shown : shown_)
    if (shown.surface == surface) entry = &shown;
  if (!entry) {
    for (Shown& shown : shown_)
      if (!shown.surface) entry = &shown;
    if (!entry) entry = &shown_[next_shown_++ % shown_.size()];
  }
  const bool same = skip_unchanged_work() && entry->surface == surface && entry->serial == texture->serial &&
                    entry->version == texture->version && entry->width == width && entry->height == height &&
                    entry->exposures == exposures;
  if (same) {
    ++counts.presents_skipped;
    return false;
  }
  *entry = Shown{surface, texture->serial, texture->version, exposures, width, height};
  ++counts.presents_shown;
  return true;
}

void GlExec::forget_surface(const void* surface) {
  for (Shown& shown : shown_)
    if (shown.surface == surface) shown = Shown{};
}

}  // namespace platform::d3d
