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

std::size_t utf8_length(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char first = byte(at);
  if (first < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the second byte's range
  if (first >= 0xC2 && first <= 0xDF) {
    length = 2;
  } else if (first >= 0xE0 && first <= 0xEF) {
    length = 3;
    if (first == 0xE0) low = 0xA0;
    if (first == 0xED) high = 0x9F;
  } else if (first >= 0xF0 && first <= 0xF4) {
    length = 4;
    if (first == 0xF0) low = 0x90;
    if (first == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (at + length > text.size() || byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
  }
  return length;
}

bool is_utf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = utf8_length(text, at);
    if (length == 0) return false;
    at += length;
  }
  return true;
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
