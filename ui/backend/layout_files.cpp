#include "ui/backend/layout_files.hpp"

#include <imgui.h>

#include <exception>
#include <string>
#include <string_view>

#include "foundation/file_io.hpp"

namespace corvan::imgui {

void load_layout_file(const std::filesystem::path& path) {
  std::string text;
  if (utils::read_regular_file(path, text)) return;
  ImGui::LoadIniSettingsFromMemory(text.data(), text.size());
}

void save_layout_file(const std::filesystem::path& path) noexcept {
  std::size_t size = 0;
  const char* text = ImGui::SaveIniSettingsToMemory(&size);
  // It runs as the context ends too, where nothing may be thrown.
  try {
    utils::write_file_atomically(path, std::string_view(text, size));
  } catch (const std::exception&) {
  }
}

}  // namespace corvan::imgui
