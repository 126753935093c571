#pragma once
// Dear ImGui's layout files in the working folder, read and put in place by
// the program rather than by the library, which opens them by name: it would
// write through a link or a second name of a file elsewhere found there, and
// wait for a writer or a reader on a fifo.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace corvan::imgui {

// The largest layout file read. A layout of a few widgets takes a few hundred
// bytes: a larger file is none the program wrote, and reading it whole could
// take all the memory there is.
inline constexpr std::uint64_t kMaxLayoutFileBytes = std::uint64_t{1} << 20;

// Loads the layout in the file at `path` into the current context. Only a
// regular file (or a link to one) of at most kMaxLayoutFileBytes is read,
// and neither its open nor its reads wait; anything else, no file, or a
// layout the library cannot take (one that would crash it) leaves the layout
// as it is, as the library's own load does without a file. A file too
// large, one whose read would wait and a layout the library cannot take are
// told of in the UI's log; any other failure is silent. Nothing is thrown:
// it runs as a frame begins.
void load_layout_file(const std::filesystem::path& path) noexcept;

// The current context's layout, as the library would write it to a file.
std::string layout_text();

// Loads a layout taken with layout_text into the current context. One the
// library cannot take is not loaded, and told of in the UI's log: false then.
bool load_layout_text(std::string_view text);

// Puts the current context's layout at `path`, or `text` when given, with
// write_file_as_permitted: a file the user may not write (a layout made
// read-only to keep it) stays as it is, and so does one on a full disk; in
// a folder the user may not write, or one whose sticky bit keeps the user
// from replacing the file, the file there is written in place. A failure is
// silent, as the library's own save is.
void save_layout_file(const std::filesystem::path& path) noexcept;
void save_layout_file(const std::filesystem::path& path, std::string_view text) noexcept;

}  // namespace corvan::imgui
