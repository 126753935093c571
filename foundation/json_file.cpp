#include "foundation/json_file.hpp"

#include <atomic>
#include <sstream>
#include <stdexcept>
#include <string>

#include "foundation/file_io.hpp"

namespace corvan::utils {

namespace {

std::atomic<std::uint64_t> document_limit{kMaxDocumentBytes};

}  // namespace

std::uint64_t max_document_bytes() { return document_limit.load(std::memory_order_relaxed); }

void set_max_document_bytes(std::uint64_t bytes) {
  document_limit.store(bytes == 0 ? kMaxDocumentBytes : bytes, std::memory_order_relaxed);
}

std::string document_too_large(const std::filesystem::path& path, std::uint64_t size) {
  return too_large_for_reader(path, size, max_document_bytes(), "a document");
}

void check_document_size(const std::filesystem::path& path, std::uint64_t size) {
  if (std::string refusal = document_too_large(path, size); !refusal.empty()) throw std::runtime_error(refusal);
}

nlohmann::json read_json_file(const std::filesystem::path& path) {
  std::string text;
  if (const auto failure = read_regular_file(path, text, max_document_bytes())) {
    // Only a file that is not there reads as null; any other failure (a link
    // loop, a name too long, a fifo) is the error it is, not a missing file.
    if (failure->error == std::errc::no_such_file_or_directory) return nullptr;
    throw std::runtime_error(failure->message);
  }
  nlohmann::json value;
  // A stream parse: text after the first value is not examined.
  std::istringstream(std::move(text)) >> value;
  return value;
}

}  // namespace corvan::utils
