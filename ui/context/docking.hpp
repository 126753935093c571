#pragma once
// Dear ImGui 1.86, the packaged version, has no docking branch. The few
// docking calls of the UI host have these stand-ins:
// - docking is not switched on: there is no such configuration flag;
// - the pass-through dock space over the main viewport is not drawn: widgets
//   are plain floating windows over the UI, and the background stays free;
// - viewports carry no DPI scale: the scale is 1.0;
// - the two docking colours (preview and empty dock background) have no
//   entry in the style's colour table and are not set.

namespace corvan::k5::docking {

inline void enable_docking() {}
inline void dock_space_over_main_viewport() {}
inline constexpr float main_viewport_dpi_scale = 1.0f;

}  // namespace corvan::k5::docking
