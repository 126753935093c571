#pragma once
// Lowers the size limit that readers take and writers check, or the memory
// a load's documents may take, for one scope, so that a test reaches it
// without writing hundreds of MiB.

#include <cstdint>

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

}  // namespace corvan::test
