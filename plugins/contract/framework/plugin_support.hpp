#pragma once
// Helpers that every plug-in library compiles in: its logger, the Dear ImGui
// hand-over and the frame precondition of the filters.

#include <memory>

#include "plugins/contract/plugin.hpp"

namespace spdlog {
class logger;
}

namespace corvan::v_filter {

// The logger "TBasePlugin", shared with the program through the logging
// library's registry; a colour console logger when the program made none.
std::shared_ptr<spdlog::logger> plugin_logger();

// Make the program's context and allocator this library's Dear ImGui state.
void adopt_imgui_context(ImGuiContext* context);
void adopt_imgui_allocators(ImGuiMemAllocFunc alloc_func, ImGuiMemFreeFunc free_func, void* user_data);

// Filters touch only 8-bit RGBA frames in one plane whose buffer holds every
// row the meta data claims and whose size fits 32-bit signed pixel arithmetic.
bool is_filterable_rgba8(const FrameImage& frame);

}  // namespace corvan::v_filter
