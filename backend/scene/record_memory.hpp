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

// A set's shape as its frames draw it: every camera (the editor's own too)
// draws each of `draws` meshes in its ambient pass and again in the pass of
// each of `spot_lights` spot lights.
struct DrawnShape {
  std::uint64_t cameras = 0;
  std::uint64_t spot_lights = 0;
  std::uint64_t draws = 0;
};
// What the frames keep of such a set once they drew it, and take while they
// draw it: the commands each frame lists, what each pass records of its
// draws, each light's passes, and the draws the software rasteriser holds
// at once (a few rounds of them, however many a frame has).
std::uint64_t frames(const DrawnShape& shape);

}  // namespace corvan::backend::record_memory
