#include "backend/scene/record_memory.hpp"

#include <algorithm>
#include <mutex>
#include <utility>

#include "backend/device/command_list.hpp"
#include "backend/passes/material_pass.hpp"
#include "backend/scene/material_command_lists.hpp"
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

// The frames whose passes' commands are held at once: the one being
// recorded, on the worker, while the one before waits for the device or is
// drawn, and what the passes of the one before that hold until they are
// let go of (measured at 2 to 2.7 frames' worth; counted as halves). A
// recording's commands fill blocks of up to 64 KiB, an eighth more than
// they take.
constexpr std::uint64_t kHalfFramesInFlight = 5;
constexpr std::uint64_t kBlockSlackDivisor = 8;

// The frame's draw commands are kept in lists that keep their storage from
// frame to frame: the one being filled, those the passes of the frames in
// flight still hold, and one free (measured at 3 to 4 such lists). Each
// list keeps the commands' kinds and positions, and the records of each
// kind, each in a list grown twice as large each time it grew.
constexpr std::uint64_t kCommandLists = MaterialCommandLists::kPooledLists;
constexpr std::uint64_t kListEntry = 8;

// What one pass records of the commands that change what it draws with (a
// write that repeats the bytes the pass wrote last is left out): the
// update of a constant block (48 bytes of command and the block, in blocks
// of 16), with the reference the recording keeps of the block (8 bytes, in
// a list that grows to twice as much).
constexpr std::uint64_t block_update(std::uint64_t bytes) { return (48 + bytes + 15) / 16 * 16 + 16; }
struct PassRecords {
  std::uint64_t material;   // its colours and the flags of its textures
  std::uint64_t placement;  // the matrices of the object's place
};
// The ambient pass: a colour and three flags; one matrix.
constexpr PassRecords kAmbientRecords{block_update(16) + block_update(12), block_update(64)};
// A light's pass: three colours and the shininess, four flags; four matrices.
constexpr PassRecords kLitRecords{block_update(52) + block_update(16), block_update(256)};
// A draw of another mesh than the draw before binds its vertex and index
// buffers (80 and 48 bytes of command, and four references kept); each
// draw is 48 bytes of command. Measured at 178 bytes for a draw of a mesh
// of its own in a light's pass.
constexpr std::uint64_t kBoundMesh = 80 + 48 + 4 * 16;
constexpr std::uint64_t kRecordedDraw = 48;
// Until the device has run it, a recording keeps each buffer of each mesh
// it drew (its vertex buffers and index buffer: some five nodes of a set,
// 48 bytes each).
constexpr std::uint64_t kKeptMesh = 5 * 48;
// A spot light's passes of one camera, without draws, for the two frames
// whose passes live at once: the pass, its context and the first block its
// commands are recorded in, measured at 6.9 to 7.5 KiB a frame.
constexpr std::uint64_t kLightPasses = 2 * (8 << 10);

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
  // Counts read from a received set may be of any size: the sums are worked
  // out wide and capped far past any budget, so that they never wrap.
  using Wide = unsigned __int128;
  const auto grown = [](Wide count, std::uint64_t item) {
    Wide capacity = count == 0 ? 0 : 1;
    while (capacity < count) capacity *= 2;
    return capacity * item;
  };
  const Wide lists =
      Wide{kCommandLists} * (grown(Wide{shape.materials} + shape.placements + shape.draws, kListEntry) +
                             grown(shape.materials, sizeof(cmd_list::Material)) +
                             grown(shape.placements, sizeof(Instance)) + grown(shape.draws, sizeof(cmd_list::Mesh)));
  // What one pass of one camera records of the frame's commands.
  const auto pass = [&shape](const PassRecords& records) {
    return Wide{shape.material_changes} * records.material + Wide{shape.placement_changes} * records.placement +
           Wide{shape.mesh_changes} * kBoundMesh + Wide{shape.draws} * kRecordedDraw;
  };
  const Wide ambient = pass(kAmbientRecords);
  const Wide lit = pass(kLitRecords);
  const Wide kept_meshes = Wide{shape.meshes} * kKeptMesh;
  const Wide commands = ambient + Wide{shape.spot_lights} * lit;
  const Wide frame = Wide{shape.cameras} * (commands + commands / kBlockSlackDivisor);
  const Wide recorded = Wide{kHalfFramesInFlight} * frame / 2 + Wide{shape.cameras} * shape.spot_lights * kLightPasses +
                        Wide{shape.cameras} * (Wide{shape.spot_lights} + 1) * kept_meshes;
  // The rasteriser copies the pixel stage's state for each pass's first draw
  // too; it holds at most a few rounds of draws, each round ended once its
  // draws come to platform::kPacedBytes.
  const Wide passes = Wide{shape.cameras} * (Wide{shape.spot_lights} + 1);
  const Wide drawn = shape.draws == 0 ? Wide{0} : passes * (Wide{shape.driver_bytes} + platform::kDriverStateBytes);
  const Wide held_by_driver =
      std::min(drawn, Wide{platform::kPacedRoundsHeld} * (Wide{platform::kPacedBytes} + shape.largest_driver_draw));
  const Wide bytes = lists + recorded + held_by_driver;
  constexpr std::uint64_t kCap = std::uint64_t{1} << 62;
  return bytes > kCap ? kCap : static_cast<std::uint64_t>(bytes);
}

}  // namespace corvan::backend::record_memory
