#pragma once
// A differential checker of the Direct3D layer's work skipping. A seed makes a
// program of frames (clears, uploads, copies, draws with varied state, maps,
// command lists of two deferred contexts, presents and resizes of two
// windows), mostly repeats of earlier frames with small changes, so that the
// layer has work to leave out. The program runs on a fresh device leaving out
// what the layer thinks is in place, and on another executing everything;
// every byte read back (resources, mapped memory, presented pictures, results)
// must be the same. A program that differs is shrunk to the ops the
// difference needs and printed as text that reads back into the same program.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/work_counts.hpp"

namespace work_skipping_checker {

// splitmix64: the same numbers from a seed everywhere, unlike the standard
// distributions, whose results differ between library versions.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next();
  // 0 .. n-1; 0 for n <= 0.
  int below(int n);
  // lo .. hi, both included.
  int between(int lo, int hi) { return lo + below(hi - lo + 1); }
  bool chance(int percent) { return below(100) < percent; }

 private:
  std::uint64_t state_;
};

enum class OpKind : int {
  clear_target,        // ClearRenderTargetView of a view of `dst`
  clear_depth,         // ClearDepthStencilView with `flags`
  upload_texture,      // UpdateSubresource of a subresource, with or without a box
  upload_buffer,       // UpdateSubresource of a buffer, with or without a box
  copy_resource,       // CopyResource
  copy_region,         // CopySubresourceRegion between textures
  copy_buffer_region,  // CopySubresourceRegion between buffers
  draw,                // binds everything a pipeline needs, then draws
  redraw,              // draws again with whatever the context has bound
  map_dynamic,         // Map WRITE_DISCARD / WRITE_NO_OVERWRITE of a dynamic buffer
  map_staging,         // Map READ / WRITE / READ_WRITE of a staging resource
  finish_list,         // FinishCommandList of a deferred context into a slot
  execute_list,        // ExecuteCommandList of a slot's list
  renew_context,       // a new deferred context in place of the old one
  clear_state,         // ClearState
  present,             // Present of a window's swap chain
  resize,              // the window resized, references let go, ResizeBuffers
  other_present,       // a second device clears its swap chain on window 0 and presents
  recreate,            // the resource let go and made anew alike
  renew_views,         // views and state objects let go and made anew alike
  check,               // reads back everything
};

// One op. Which fields count depends on the kind; resources, views and states
// are indices into fixed tables (see work_skipping_checker.cpp), so a program
// stays valid when ops are taken out of it.
struct Op {
  OpKind kind = OpKind::check;
  int ctx = 0;  // 0 the immediate context, 1 and 2 the deferred ones
  int dst = -1, dst_sub = 0, src = -1, src_sub = 0;
  int mip = 0, slice = -1;  // the render-target view of `dst`; slice -1: every slice
  int x = 0, y = 0;
  int box = 0, left = 0, top = 0, right = 0, bottom = 0;
  int color = 0;  // palette entry of a clear, of a blend factor
  int flags = 0, depth = 0, stencil = 0;
  int pipe = 0, ds = -1, blend = 0, dss = 0, ref = 0, raster = 0;
  int vx = 0, vy = 0, vw = 8, vh = 8, range = 0;
  int sl = 0, st = 0, sr = 8, sb = 8;
  int topology = 0, count = 3, start = 0, indexed = 0, gs = 0, instances = 1;
  int vb = -1, vb_offset = 0, srv = -1, srv_mip = -1, sampler = 0, cb = -1, cb2 = -1;
  int map = 0, slot = 0, restore = 0, window = 0, size = 0;
  int data = 0;  // seed of the bytes written
  int pad = 0;   // extra texels at the end of each uploaded row
};

struct Program {
  std::vector<Op> ops;
  // How many lists the skipping device holds back at most, and for how many
  // lists after it remembers one (0: the layer's own numbers). Small, the
  // paths taken when they run out are checked too.
  int held_back = 0, known_window = 0;
};

// `without`: kinds of op the program leaves out (to look past a known fault).
// Every other seed gets small limits.
Program generate(std::uint64_t seed, int frames, const std::vector<OpKind>& without = {});
// The name of a kind of op in programs' text; nullopt for no kind.
std::string kind_name(OpKind kind);
std::optional<OpKind> kind_named(std::string_view name);

// One op a line, "kind field=value ...", numbered in a comment, after a line
// "limits held_back=... known_window=..." where the program has them.
std::string to_text(const Program& program);
// Reads to_text's output; '#' starts a comment, and a line of fields only
// goes on with the op of the line before. Empty with `error` set when a line
// cannot be read.
std::optional<Program> from_text(std::string_view text, std::string* error = nullptr);

struct Mismatch {
  std::size_t op = 0;  // the op whose read-back or result differed first
  std::string what;
};

// Runs the program on a fresh device leaving out work in place, then on
// another executing everything; the first difference, if any. `left_out`,
// when given, learns what the first device carried out and left out.
std::optional<Mismatch> compare(const Program& program, platform::WorkCounts* left_out = nullptr);

// Takes ops out while `differs` still holds; `differs` defaults to compare().
// `tried` hears of every program tried.
Program minimise(const Program& program, const std::function<bool(const Program&)>& differs = {},
                 const std::function<void(const Program&)>& tried = {});

}  // namespace work_skipping_checker
