#include "ui/backend/layout_files.hpp"

#include <imgui.h>
#include <imgui_internal.h>
#include <spdlog/spdlog.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <system_error>

#include "foundation/file_io.hpp"
#include "foundation/loggers.hpp"

namespace corvan::imgui {

namespace {

// Dear ImGui 1.86 trusts the layout text it is given. It reads it line by
// line: "[Type][Name]" opens an entry of the settings handler whose type
// name hashes as Type does, and the lines after it, up to the next such
// line, go to that entry. Each part is read as a C string, up to its first
// zero byte. Of the library's two handlers (the program adds none, it only
// wraps the window handler's writer), the window's takes any text: it keeps
// a position and a size cut to 16 bits, and a window is pulled into the
// display whatever its place. The table's takes less:
// - "[Table][0x<id>,<count>]" makes storage for the count of columns it
//   reads. A negative count makes it smaller than the entry itself, and the
//   library writes past its end: the crash of a 41-byte imgui.ini, at every
//   start. A count of some millions asks for more than its storage, measured
//   in an int, holds, and crashes it too; each line of a smaller one still
//   takes megabytes. A table has at most 64 columns (IMGUI_TABLE_MAX_COLUMNS,
//   its sets of columns being 64-bit masks), and the library never writes a
//   larger count: none is taken.
// - "Column <n> ... Width=<w>" keeps the width as a float, which the library
//   turns back into an int as it writes the layout: a width that rounds to
//   2^31 or more has no int (it comes back as -2147483648).
// A column's index past the count the library checks itself. Its other
// values are only kept and written back: the program draws no table to take
// them.
constexpr int kMostTableColumns = IMGUI_TABLE_MAX_COLUMNS;

// The part of a line from `begin` to `end` as the library reads it.
std::string c_string(const char* begin, const char* end) {
  return std::string(begin, ::strnlen(begin, static_cast<std::size_t>(end - begin)));
}

const char* skip_blanks(const char* text) {
  while (*text == ' ' || *text == '\t') ++text;
  return text;
}

// What the library could not take in a line of a table's entry of `columns`
// columns, read with the library's own formats; empty when nothing.
std::string why_table_line_not_taken(const std::string& line, int columns, std::size_t line_number) {
  float scale = 0.0f;
  if (std::sscanf(line.c_str(), "RefScale=%f", &scale) == 1) return {};
  int column = 0;
  int read = 0;
  if (std::sscanf(line.c_str(), "Column %d%n", &column, &read) != 1 || column < 0 || column >= columns) return {};
  const char* field = skip_blanks(line.c_str() + read);
  unsigned int user_id = 0;
  if (std::sscanf(field, "UserID=0x%08X%n", &user_id, &read) == 1) field = skip_blanks(field + read);
  int width = 0;
  if (std::sscanf(field, "Width=%d%n", &width, &read) == 1 && static_cast<float>(width) >= 2147483648.0f)
    return "line " + std::to_string(line_number) + " gives column " + std::to_string(column) +
           " of a table a width of " + std::to_string(width) + ", which the UI library cannot write back";
  return {};
}

// Why the current context's library cannot take `text` as a layout: the
// first thing in it that the library would break on, found by reading the
// text as the library does. Empty when it can.
std::string why_not_taken(std::string_view text) {
  // The library copies the text into storage measured in an int.
  if (text.size() >= static_cast<std::size_t>(INT_MAX))
    return "it is " + std::to_string(text.size()) + " bytes, more than the UI library takes";
  const ImGuiSettingsHandler* const table_handler = ImGui::FindSettingsHandler("Table");
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  // The column count of the table whose entry the lines go to; none while
  // they go to an entry of another kind, or to none.
  std::optional<int> table_columns;
  std::size_t line_number = 1;
  const char* counted = begin;
  for (const char* line = begin; line < end;) {
    while (line < end && (*line == '\n' || *line == '\r')) ++line;
    const char* line_end = line;
    while (line_end < end && *line_end != '\n' && *line_end != '\r') ++line_end;
    for (; counted < line; ++counted) line_number += *counted == '\n' ? 1 : 0;
    const char* const next = line_end + 1;
    if (line < line_end && *line == ';') {
      line = next;
      continue;
    }
    if (line < line_end && *line == '[' && line_end[-1] == ']') {
      // A line in brackets without a type and a name is passed over: the
      // lines after it go on to the entry before it.
      const char* const name_end = line_end - 1;
      const char* const type_start = line + 1;
      const auto* const type_end =
          static_cast<const char*>(std::memchr(type_start, ']', static_cast<std::size_t>(name_end - type_start)));
      const auto* const name_open = type_end == nullptr
                                        ? nullptr
                                        : static_cast<const char*>(std::memchr(
                                              type_end + 1, '[', static_cast<std::size_t>(name_end - type_end - 1)));
      if (name_open != nullptr) {
        const std::string type = c_string(type_start, type_end);
        const ImGuiSettingsHandler* const handler = ImGui::FindSettingsHandler(type.c_str());
        table_columns.reset();
        unsigned int id = 0;
        int columns = 0;
        if (handler != nullptr && handler == table_handler &&
            std::sscanf(c_string(name_open + 1, name_end).c_str(), "0x%08X,%d", &id, &columns) == 2) {
          if (columns < 0 || columns > kMostTableColumns)
            return "line " + std::to_string(line_number) + " names a table of " + std::to_string(columns) +
                   " columns, and the UI library takes 0 to " + std::to_string(kMostTableColumns);
          table_columns = columns;
        }
      }
    } else if (table_columns) {
      if (std::string why = why_table_line_not_taken(c_string(line, line_end), *table_columns, line_number);
          !why.empty())
        return why;
    }
    line = next;
  }
  return {};
}

// Loads `text` into the current context unless the library cannot take it;
// why not, or empty when it was loaded.
std::string load_layout(std::string_view text) {
  // An empty layout changes nothing: the library takes a size of 0 for a
  // text to measure up to its end.
  if (text.empty()) return {};
  std::string why = why_not_taken(text);
  if (why.empty()) ImGui::LoadIniSettingsFromMemory(text.data(), text.size());
  return why;
}

}  // namespace

void load_layout_file(const std::filesystem::path& path) noexcept {
  // A failure here would leave the UI without frames: the window would stay
  // grey, without a menu to close it by.
  try {
    std::string text;
    const auto failure = utils::read_regular_file_at_once(path, text, kMaxLayoutFileBytes);
    if (!failure) {
      if (const std::string why = load_layout(text); !why.empty())
        logger()->warn("Layout file {} is not used: {}", path.string(), why);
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

bool load_layout_text(std::string_view text) {
  const std::string why = load_layout(text);
  if (!why.empty()) logger()->warn("Layout is not used: {}", why);
  return why.empty();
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
