#include "plugins/contract/framework/plugin_support.hpp"

#include <imgui.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <cmath>
#include <limits>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

namespace corvan::v_filter {

namespace {
constexpr const char* logger_name = "TBasePlugin";

template <class Integer>
Integer integer_setting(const nlohmann::json& settings, const char* key, const char* type_name) {
  const nlohmann::json& value = settings.at(key);
  if (!value.is_number() && !value.is_boolean()) {
    throw nlohmann::json::type_error::create(
        302, std::string("\"") + key + "\": type must be number, but is " + value.type_name(), &value);
  }
  // Integers and booleans convert as the library converts them (an integer
  // keeps its low bits); only a fraction whose whole part the type cannot
  // hold, or one that is no number at all, would convert to an undefined value.
  if (value.is_number_float()) {
    const double whole = std::trunc(value.get<double>());
    // The first double above the largest value is exact: 2^31 or 2^8.
    const bool fits = whole >= static_cast<double>(std::numeric_limits<Integer>::min()) &&
                      whole < static_cast<double>(std::numeric_limits<Integer>::max()) + 1.0;
    if (!fits) {
      throw nlohmann::json::type_error::create(
          302, std::string("\"") + key + "\": " + value.dump() + " is out of the range of " + type_name, &value);
    }
  }
  return value.get<Integer>();
}
}  // namespace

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

std::int32_t int32_setting(const nlohmann::json& settings, const char* key) {
  return integer_setting<std::int32_t>(settings, key, "a 32-bit integer");
}

std::uint8_t uint8_setting(const nlohmann::json& settings, const char* key) {
  return integer_setting<std::uint8_t>(settings, key, "an 8-bit unsigned integer");
}

}  // namespace corvan::v_filter
