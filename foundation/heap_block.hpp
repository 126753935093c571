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

// How the C++ library lays out what it makes, in such blocks.

// std::make_shared's one block for a T: the object after its two counts and
// the pointer to their table.
template <class T>
constexpr std::uint64_t shared_block_bytes() {
  constexpr std::uint64_t kCounts = sizeof(void*) + 2 * sizeof(int);
  constexpr std::uint64_t kAlign = alignof(T) > sizeof(void*) ? alignof(T) : sizeof(void*);
  return heap_block_bytes((kCounts + sizeof(T) + kAlign - 1) / kAlign * kAlign);
}

// A node of a std::map or std::multimap whose entries take `entry` bytes:
// its colour and three links, then the entry.
constexpr std::uint64_t tree_node_bytes(std::uint64_t entry) { return heap_block_bytes(4 * sizeof(void*) + entry); }

// How many items a std::vector that `count` items were put into one at a
// time has room for: twice as many each time it grew, from one.
constexpr std::uint64_t grown_capacity(std::uint64_t count) {
  std::uint64_t capacity = count == 0 ? 0 : 1;
  while (capacity < count) capacity *= 2;
  return capacity;
}

// Its block, for items of `item` bytes.
constexpr std::uint64_t list_block_bytes(std::uint64_t count, std::uint64_t item) {
  return heap_block_bytes(grown_capacity(count) * item);
}

// The same list at its most: the block it last grew into and the one it
// moved its items out of, which both live while it moves them.
constexpr std::uint64_t grown_list_bytes(std::uint64_t count, std::uint64_t item) {
  return list_block_bytes(count, item) + heap_block_bytes(grown_capacity(count) / 2 * item);
}

// One item's share, at the most, of a list that grows one item at a time:
// the block it grew into and the one it moved out of hold at most three
// items' room for each item it holds.
constexpr std::uint64_t listed_item_bytes(std::uint64_t item) { return 3 * item; }

}  // namespace corvan::utils
