#pragma once
// Reading the JSON files the program keeps its documents in, and the size
// limit their readers and writers share.

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

namespace corvan::utils {

// The largest JSON document a reader takes. A load holds a document's text
// and its parsed values at once, about 1.9 bytes of memory for each byte of
// it, and a save 2 to 3: a document of 2 GiB (about 4,500 of the editor's
// spheres in mesh_points.json) loads in under 4 GiB, which leaves a machine
// of 24 GiB room for the rest, while one of many gigabytes received with a
// set is refused before it takes the machine's memory. Every writer of a
// document applies the same limit before the document is put in place, so
// no save writes what its own reader refuses.
inline constexpr std::uint64_t kMaxDocumentBytes = std::uint64_t{2} << 30;

// The limit in force: kMaxDocumentBytes, or what a test set.
std::uint64_t max_document_bytes();
// Lowers (or raises) the limit for every reader and writer of documents, so
// that a test reaches it without writing hundreds of MiB; 0 restores
// kMaxDocumentBytes.
void set_max_document_bytes(std::uint64_t bytes);

// Whether a document of `size` bytes meant for `path` is one its reader
// takes: empty when it is, else the refusal (too_large_for_reader), which
// names the document, its size and the limit.
std::string document_too_large(const std::filesystem::path& path, std::uint64_t size);
// The same refusal as std::runtime_error.
void check_document_size(const std::filesystem::path& path, std::uint64_t size);

// The first JSON value in the file; what follows it is not read. A file that
// is not there gives null. A file that cannot be read as a regular file (see
// read_regular_file: a fifo, a device or a folder is refused without waiting)
// or one larger than max_document_bytes() throws std::runtime_error naming it
// and saying why. Throws nlohmann::json::parse_error when the file holds no
// JSON value (an empty file included).
nlohmann::json read_json_file(const std::filesystem::path& path);

}  // namespace corvan::utils
