#include "ui/backend/layout_files.hpp"

#include <imgui.h>
#include <spdlog/spdlog.h>

#include <exception>
#include <system_error>

#include "foundation/file_io.hpp"
#include "foundation/loggers.hpp"

namespace corvan::imgui {

void load_layout_file(const std::filesystem::path& path) noexcept {
  // A failure here would leave the UI without frames: the window would stay
  // grey, without a menu to close it by.
  try {
    std::string text;
    const auto failure = utils::read_regular_file_at_once(path, text, kMaxLayoutFileBytes);
    if (!failure) {
      load_layout_text(text);
      return;
    }
    if (failure->error == std::errc::resource_unavailable_try_again) {
      logger()->warn("Layout file {} is not read: reading it would wait", path.string());
      return;
    }
    // A missing file is the usual case, and one of another kind is what the
    // library would not have read either: neither is worth a word.
    if (failure->error != std::errc::file_too_large) return;
    std::error_code unknown;
    const std::uintmax_t size = std::filesystem::file_size(path, unknown);
    if (unknown)
      logger()->warn("Layout file {} is not read: {}", path.string(), failure->message);
    else if (size > kMaxLayoutFileBytes)
      logger()->warn("Layout file {} is not read: it is {} bytes, more than the {} bytes a layout may have",
                     path.string(), size, kMaxLayoutFileBytes);
    else
      // Its size said less than it held (a file of the kernel's, which
      // reports 0 bytes), or it grew while it was read.
      logger()->warn("Layout file {} is not read: it holds more than the {} bytes a layout may have", path.string(),
                     kMaxLayoutFileBytes);
  } catch (const std::exception& error) {
    logger()->warn("Layout file {} is not read: {}", path.string(), error.what());
  }
}

std::string layout_text() {
  std::size_t size = 0;
  const char* text = ImGui::SaveIniSettingsToMemory(&size);
  return std::string(text, size);
}

void load_layout_text(std::string_view text) {
  // An empty layout changes nothing: the library takes a size of 0 for a
  // text to measure up to its end.
  if (!text.empty()) ImGui::LoadIniSettingsFromMemory(text.data(), text.size());
}

void save_layout_file(const std::filesystem::path& path) noexcept {
  std::size_t size = 0;
  const char* text = ImGui::SaveIniSettingsToMemory(&size);
  save_layout_file(path, std::string_view(text, size));
}

void save_layout_file(const std::filesystem::path& path, std::string_view text) noexcept {
  // It runs as the context ends too, where nothing may be thrown.
  try {
    utils::write_file_as_permitted(path, text);
  } catch (const std::exception&) {
  }
}

}  // namespace corvan::imgui
