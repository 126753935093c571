#pragma once
// How the Direct3D layer paces Mesa's software rasteriser, which keeps each
// draw's state and binned triangles until its threads have drawn them: it is
// told to start on what it has every kPacedDraws draws, and waited for, up to
// the round two rounds before, before the next round is handed over.

#include <cstdint>

namespace platform {

inline constexpr std::uint32_t kPacedDraws = 64;
// A round size that never ends a round: the driver is left to itself.
inline constexpr std::uint32_t kNoDriverPacing = 0xffffffffu;
// The vertices of one round at most, however few its draws.
inline constexpr std::uint64_t kPacedVertices = std::uint64_t{1} << 17;

}  // namespace platform
