#pragma once
// Dear ImGui's layout files in the working folder, read and put in place by
// the program rather than by the library, which opens them by name: it would
// write through a link or a second name of a file elsewhere found there, and
// wait for a writer or a reader on a fifo.

#include <filesystem>

namespace corvan::imgui {

// Loads the layout in the file at `path` into the current context. Only a
// regular file (or a link to one) is read, without waiting; anything else,
// or no file, leaves the layout as it is, without a word, as the library's
// own load does.
void load_layout_file(const std::filesystem::path& path);

// Puts the current context's layout at `path` with write_file_atomically.
// A failure is silent, as the library's own save is.
void save_layout_file(const std::filesystem::path& path) noexcept;

}  // namespace corvan::imgui
