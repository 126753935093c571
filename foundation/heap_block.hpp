#pragma once
// What one block of the heap takes, as the system allocator lays it out: the
// measure every charge of a load's memory is made in.

#include <algorithm>
#include <cstdint>

namespace corvan::utils {

// A block of `bytes`: 8 bytes above what it holds, rounded up to 16, at least
// 32. From 128 KiB up the allocator maps whole pages for it instead (beside a
// header of its own), so those are counted in pages: where it serves such a
// block from its own heap after all, the block takes less.
constexpr std::uint64_t heap_block_bytes(std::uint64_t bytes) {
  if (bytes == 0) return 0;
  constexpr std::uint64_t kPage = 4096;
  constexpr std::uint64_t kMappedFrom = std::uint64_t{128} << 10;
  const std::uint64_t block = std::max<std::uint64_t>(32, (bytes + 8 + 15) & ~std::uint64_t{15});
  if (block < kMappedFrom) return block;
  return (block + 8 + kPage - 1) & ~(kPage - 1);
}

}  // namespace corvan::utils
