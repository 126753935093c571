#include "backend/scene/record_memory.hpp"

#include <algorithm>
#include <mutex>
#include <utility>

#include "backend/passes/material_pass.hpp"
#include "backend/scene/render_system.hpp"
#include "foundation/heap_block.hpp"
#include "platform/driver_pacing.hpp"

namespace corvan::backend::record_memory {

namespace {

// A record in its object store's map.
template <class T>
constexpr std::uint64_t record() {
  return utils::tree_node_bytes(sizeof(std::pair<const std::uint32_t, T>));
}

// A light's entry in the render system's list or in a camera's renderer,
// with the mutex it holds.
constexpr std::uint64_t kLightEntry =
    utils::listed_item_bytes(sizeof(LightEntry)) + utils::heap_block_bytes(sizeof(std::mutex));

// What a camera's renderer keeps of one frame until the next (its passes
// with the commands they recorded), beyond its targets: measured at 100 to
// 450 KiB.
constexpr std::uint64_t kFramePasses = 512 << 10;

// A screen's renderer copies its picture with a render-pass system and copy
// shaders of its own: measured at 21 to 23 KiB, and 80 KiB more while the
// shaders are made.
constexpr std::uint64_t kCopierBytes = 24 << 10;
constexpr std::uint64_t kCopierMaking = 96 << 10;

// A desktop window's own records, beside its swap chain's two buffers:
// measured at under 130 KiB, and 0.3 to 1.4 MiB more while its surface is
// made and first shown.
constexpr std::uint64_t kWindowBytes = 160 << 10;
constexpr std::uint64_t kWindowMaking = 1536 << 10;

// A frame's list of the commands of each drawn mesh (its material, its
// place and the mesh), which every camera reads: measured at 0.53 KiB.
constexpr std::uint64_t kListedDraw = 640;
// What a pass records of one draw (its constants, its bindings and the draw)
// and keeps until the next frame: measured at 0.7 to 0.8 KiB.
constexpr std::uint64_t kRecordedDraw = 896;
// A spot light's pass of one camera, without draws: the pass, its context
// and the first block its commands are recorded in, measured at 6.9 to 7.5
// KiB.
constexpr std::uint64_t kLightPass = 8 << 10;
// What the software rasteriser keeps of a draw until its threads have drawn
// it: measured at 63 KiB for one whose material differs from the one before
// (its state, constants and triangles); and the rounds of paced draws whose
// scenes it keeps at once, measured at three to five.
constexpr std::uint64_t kDriverDraw = 64 << 10;
constexpr std::uint64_t kDriverRounds = 5;

std::uint64_t rgba_texture(const utils::ImgSize& size) {
  return device_memory::plain_texture(size, utils::pix::RGBA8).storage;
}

}  // namespace

device_memory::Cost camera(const utils::ImgSize& size) {
  const device_memory::Cost pass = MaterialPass::memory(size);
  return {record<Camera>() + utils::shared_block_bytes<CamRenderContainer>() +
              utils::heap_block_bytes(sizeof(std::mutex)) +
              utils::listed_item_bytes(sizeof(std::shared_ptr<CamRenderContainer>)) + pass.storage + kFramePasses,
          pass.upload};
}

device_memory::Cost light(std::uint64_t cameras) { return {record<Light>() + kLightEntry * (1 + cameras), 0}; }

device_memory::Cost screen(const utils::ImgSize& size, ScreenOutput output) {
  std::uint64_t bytes =
      record<Screen>() + utils::heap_block_bytes(sizeof(screen::ImplRef)) +
      utils::tree_node_bytes(sizeof(std::pair<const std::uint32_t, std::unique_ptr<screen::ImplRef>>)) +
      utils::shared_block_bytes<ScreenRenderer>() + utils::listed_item_bytes(sizeof(std::shared_ptr<ScreenRenderer>)) +
      kCopierBytes;
  if (output == ScreenOutput::own_texture) bytes += rgba_texture(size);
  if (output != ScreenOutput::window) return {bytes, kCopierMaking};
  return {bytes + 2 * rgba_texture(size) + kWindowBytes, kCopierMaking + kWindowMaking};
}

device_memory::Cost video_player() { return {record<VideoPlayerImpl>(), 0}; }

std::uint64_t frames(const DrawnShape& shape) {
  // Counts read from a received set may be of any size: the product is
  // worked out wide and capped far past any budget, so that it never wraps.
  using Wide = unsigned __int128;
  const Wide passes = Wide{shape.cameras} * (Wide{shape.spot_lights} + 1);
  const Wide draws = passes * shape.draws;
  const Wide held_by_driver = std::min(draws, Wide{kDriverRounds * platform::kPacedDraws}) * kDriverDraw;
  const Wide bytes = Wide{shape.draws} * kListedDraw + draws * kRecordedDraw +
                     Wide{shape.cameras} * shape.spot_lights * kLightPass + held_by_driver;
  constexpr std::uint64_t kCap = std::uint64_t{1} << 62;
  return bytes > kCap ? kCap : static_cast<std::uint64_t>(bytes);
}

}  // namespace corvan::backend::record_memory
