#pragma once
// What the render back end's cameras, lights, screens and video players take
// from the process's memory, as the software renderer keeps all of it on the
// heap: each record with what the render system makes for it, and what its
// first frame makes for it (device_memory has the share of its textures).
// `storage` from when it is made to the end of its first frame and on, and
// `upload` more while it is made. What later frames make and let go of
// (their passes and command lists) is the frames' own.

#include <cstdint>

#include "backend/device/device_memory.hpp"
#include "foundation/image.hpp"

namespace corvan::backend::record_memory {

// A camera whose output is of `size`: its renderer with its material pass
// (see MaterialPass::memory).
device_memory::Cost camera(const utils::ImgSize& size);

// A light, with its entry in the renderer of each of `cameras` cameras.
device_memory::Cost light(std::uint64_t cameras);

// What a screen shows its picture in: a texture it was given, one of its
// size that its first frame makes, or a desktop window of its own.
enum class ScreenOutput { given_texture, own_texture, window };
// A screen of `size` with its renderer.
device_memory::Cost screen(const utils::ImgSize& size, ScreenOutput output);

// A video player, its texture and media player aside.
device_memory::Cost video_player();

// A set's frames as they draw it: every camera (the editor's own too) runs a
// pass over the frame's draw commands for its ambient light and another for
// each spot light. The commands, in the order the objects hand them over,
// and what they are drawn with:
struct DrawnShape {
  std::uint64_t cameras = 0;
  std::uint64_t spot_lights = 0;
  std::uint64_t materials = 0;          // material commands
  std::uint64_t material_changes = 0;   // of them, those of another material than the one before
  std::uint64_t placements = 0;         // placement commands
  std::uint64_t placement_changes = 0;  // of them, those of another placement than the one before
  std::uint64_t draws = 0;              // mesh commands
  std::uint64_t mesh_changes = 0;       // of them, those of another mesh than the draw before
  std::uint64_t meshes = 0;             // the meshes drawn, each once
  // What the software rasteriser holds of one pass's draws, each as
  // platform::driver_draw_bytes tells, and of the largest of them.
  std::uint64_t driver_bytes = 0;
  std::uint64_t largest_driver_draw = 0;
};
// What the frames keep of such a set once they drew it, and take while they
// draw it: the frame's lists of draw commands, what each pass records of
// them for the frames in flight, each light's passes, and the draws the
// software rasteriser holds at once (a few rounds of them, however many a
// frame has).
std::uint64_t frames(const DrawnShape& shape);

}  // namespace corvan::backend::record_memory
