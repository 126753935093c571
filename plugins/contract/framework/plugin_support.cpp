#include "plugins/contract/framework/plugin_support.hpp"

#include <imgui.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <limits>
#include <mutex>

namespace corvan::v_filter {

namespace {
constexpr const char* logger_name = "TBasePlugin";
}

std::shared_ptr<spdlog::logger> plugin_logger() {
  if (auto existing = spdlog::get(logger_name)) return existing;
  // Frames of several threads may fail at once; only one may register.
  static std::mutex creation;
  std::lock_guard lock(creation);
  if (auto existing = spdlog::get(logger_name)) return existing;
  return spdlog::stdout_color_mt(logger_name);
}

void adopt_imgui_context(ImGuiContext* context) { ImGui::SetCurrentContext(context); }

void adopt_imgui_allocators(ImGuiMemAllocFunc alloc_func, ImGuiMemFreeFunc free_func, void* user_data) {
  ImGui::SetAllocatorFunctions(alloc_func, free_func, user_data);
}

bool is_filterable_rgba8(const FrameImage& frame) {
  const auto& meta = frame.meta;
  if (!(meta.format == utils::pix::RGBA8)) return false;
  constexpr std::uint64_t limit = std::numeric_limits<std::int32_t>::max();
  const std::uint64_t width = meta.size.width;
  const std::uint64_t height = meta.size.height;
  if (width > limit || height > limit) return false;
  const std::uint64_t row_bytes = width * meta.format.bytes_per_block;
  if (meta.row_step < row_bytes) return false;
  if (height == 0) return true;
  return frame.data.size() >= (height - 1) * meta.row_step + row_bytes;
}

}  // namespace corvan::v_filter
