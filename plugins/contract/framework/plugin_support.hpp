#pragma once
// Helpers that every plug-in library compiles in: its logger, the Dear ImGui
// hand-over, the frame precondition of the filters and the reading of
// integer settings.

#include <cstdint>
#include <memory>
#include <nlohmann/json_fwd.hpp>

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

// The member `key` of a settings object as an integer of the wanted width,
// converted as the JSON library converts: a boolean is 0 or 1, an integer
// keeps its low bits (300 is 44 as an 8-bit value), a fraction is cut toward
// zero. A missing key throws the library's out-of-range error; a value that
// is not a number or a boolean throws its type error, and so does a fraction
// that is not finite or whose whole part lies outside the type, which the
// library would turn into an undefined value. The messages name the key.
std::int32_t int32_setting(const nlohmann::json& settings, const char* key);
std::uint8_t uint8_setting(const nlohmann::json& settings, const char* key);

}  // namespace corvan::v_filter
