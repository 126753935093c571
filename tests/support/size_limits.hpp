#pragma once
// Lowers the size limit that readers take and writers check, or the memory
// a load's documents may take, for one scope, so that a test reaches it
// without writing hundreds of MiB.

#include <cstdint>

#include "foundation/image_files.hpp"
#include "foundation/json_file.hpp"

namespace corvan::test {

template <void (*Set)(std::uint64_t)>
class ScopedLimit {
 public:
  explicit ScopedLimit(std::uint64_t bytes) { Set(bytes); }
  ~ScopedLimit() { Set(0); }
  ScopedLimit(const ScopedLimit&) = delete;
  ScopedLimit& operator=(const ScopedLimit&) = delete;
};

using DocumentLimit = ScopedLimit<&utils::set_max_document_bytes>;
using ImageFileLimit = ScopedLimit<&utils::set_max_image_file_bytes>;
using LoadMemoryLimit = ScopedLimit<&utils::set_max_load_memory>;

}  // namespace corvan::test
