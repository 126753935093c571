#pragma once
// Lowers the size limit that readers take and writers check, or the memory
// a load's documents may take, for one scope, so that a test reaches it
// without writing hundreds of MiB.

#include <cstdint>
#include <stdexcept>

#include "foundation/image_files.hpp"
#include "foundation/json_file.hpp"

namespace corvan::test {

// Scopes nest: each gives back the limit that was in force before it, so an
// inner one does not lift an outer one for the rest of its test.
template <void (*Set)(std::uint64_t), std::uint64_t (*Get)()>
class ScopedLimit {
 public:
  explicit ScopedLimit(std::uint64_t bytes) : previous_(Get()) { Set(bytes); }
  ~ScopedLimit() { Set(previous_); }
  ScopedLimit(const ScopedLimit&) = delete;
  ScopedLimit& operator=(const ScopedLimit&) = delete;

 private:
  std::uint64_t previous_;
};

using DocumentLimit = ScopedLimit<&utils::set_max_document_bytes, &utils::max_document_bytes>;
using ImageFileLimit = ScopedLimit<&utils::set_max_image_file_bytes, &utils::max_image_file_bytes>;
using LoadMemoryLimit = ScopedLimit<&utils::set_max_load_memory, &utils::max_load_memory>;

// The least memory a load may take with which `operation` is not refused
// (throws no std::runtime_error), found by halving the range up to `most`.
template <class Operation>
std::uint64_t least_load_memory(Operation&& operation, std::uint64_t most = std::uint64_t{1} << 30) {
  std::uint64_t low = 1, high = most;
  while (low < high) {
    const std::uint64_t middle = low + (high - low) / 2;
    const LoadMemoryLimit limit(middle);
    try {
      operation();
      high = middle;
    } catch (const std::runtime_error&) {
      low = middle + 1;
    }
  }
  return low;
}

}  // namespace corvan::test
