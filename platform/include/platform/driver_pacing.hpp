#pragma once
// How the Direct3D layer paces Mesa's software rasteriser, which keeps each
// draw's binned triangles, and a copy of the pixel stage's state for a draw
// after it changed, until its threads have drawn them (and keeps the blocks
// of a scene it drew until it uses the scene again): it is told to start on
// what it has once a round of draws is estimated to hold kPacedBytes, or
// when the draws go to another picture, and waited for, up to the round two
// rounds before, before the next round is handed over. A round of that size
// holds some 40 draws of objects of their own (each with a copy of the pixel
// stage's state), hundreds of objects that share a material: few enough
// scenes a frame that waking the rasteriser's threads for each costs no
// measurable frame time, where rounds of 64 draws cost up to half of it.

#include <cstdint>

namespace platform {

inline constexpr std::uint64_t kPacedBytes = std::uint64_t{4} << 20;
// The rounds whose scenes the rasteriser holds at once: the one being
// handed over and the two before it, whose fences it need not have passed
// yet (measured at up to 2.9 rounds). It lets go of a scene's blocks only
// when it reuses the scene, and reuses the first of its scenes that is
// done: with every core busy, those of up to two rounds more may wait there
// a while (measured at up to 4.4 rounds in all).
inline constexpr std::uint64_t kPacedRoundsHeld = 3;
// A round size that never ends a round: the driver is left to itself.
inline constexpr std::uint32_t kNoDriverPacing = 0xffffffffu;

// What the rasteriser holds of a draw of `vertices` vertices (of a triangle
// list) until its threads have drawn it, at most, as measured on Mesa 22.3
// for the scene's lit and unlit draws: 83 KiB for its copy of the pixel
// stage's state where it makes one (`state_copied`), in blocks of 64 KiB
// that each copy starts anew, and up to 310 bytes for each triangle of the
// mesh (those binned, with their inputs and their place in the tiles they
// cover) in pictures up to full HD.
inline constexpr std::uint64_t kDriverStateBytes = std::uint64_t{88} << 10;
inline constexpr std::uint64_t kDriverTriangleBytes = 320;
constexpr std::uint64_t driver_draw_bytes(bool state_copied, std::uint64_t vertices) {
  return (state_copied ? kDriverStateBytes : 0) + (vertices + 2) / 3 * kDriverTriangleBytes;
}

}  // namespace platform
