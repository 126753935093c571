#pragma once
// Counts the heap the whole process takes, block by block as the allocator
// lays them out (8 bytes above what each block holds), and the most it took
// since the last reset: malloc and its kin are replaced, so the device's and
// the image decoders' blocks are counted too. Include in exactly one source
// file of a test program; not under AddressSanitizer, which replaces them
// itself (kCounts is false there, and nothing is counted or refused).
//
// A test may also have every block larger than a size refused, as a heap
// that has run out would refuse it.

#include <malloc.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
namespace corvan::test::heap_use {
inline constexpr bool kCounts = false;
inline std::int64_t now() { return 0; }
inline std::int64_t most() { return 0; }
inline void reset_most() {}
inline void refuse_above(std::size_t) {}
}  // namespace corvan::test::heap_use
#else
extern "C" {
void* __libc_malloc(std::size_t);
void __libc_free(void*);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
}

namespace corvan::test::heap_use {
inline constexpr bool kCounts = true;
inline std::atomic<std::int64_t> taken{0};
inline std::atomic<std::int64_t> peak{0};
inline std::atomic<std::size_t> largest{SIZE_MAX};

inline std::int64_t block(void* p) { return p ? static_cast<std::int64_t>(::malloc_usable_size(p)) + 8 : 0; }
inline void* took(void* p) {
  const std::int64_t now = taken += block(p);
  std::int64_t most = peak.load();
  while (now > most && !peak.compare_exchange_weak(most, now)) {
  }
  return p;
}

inline std::int64_t now() { return taken.load(); }
inline std::int64_t most() { return peak.load(); }
// The most from here on is counted from what is taken now.
inline void reset_most() { peak = taken.load(); }
// Blocks larger than `bytes` are refused from now on; SIZE_MAX takes all.
inline void refuse_above(std::size_t bytes) { largest = bytes; }
inline bool refused(std::size_t size) { return size > largest.load(std::memory_order_relaxed); }
}  // namespace corvan::test::heap_use

extern "C" {
void* malloc(std::size_t size) {
  if (corvan::test::heap_use::refused(size)) return nullptr;
  return corvan::test::heap_use::took(__libc_malloc(size));
}
void free(void* p) {
  corvan::test::heap_use::taken -= corvan::test::heap_use::block(p);
  __libc_free(p);
}
void* calloc(std::size_t count, std::size_t size) { return corvan::test::heap_use::took(__libc_calloc(count, size)); }
void* realloc(void* old, std::size_t size) {
  if (corvan::test::heap_use::refused(size)) return nullptr;
  const std::int64_t was = corvan::test::heap_use::block(old);
  void* p = __libc_realloc(old, size);
  if (p || size == 0) {
    corvan::test::heap_use::taken -= was;
    corvan::test::heap_use::took(p);
  }
  return p;
}
void* memalign(std::size_t alignment, std::size_t size) {
  if (corvan::test::heap_use::refused(size)) return nullptr;
  return corvan::test::heap_use::took(__libc_memalign(alignment, size));
}
void* aligned_alloc(std::size_t alignment, std::size_t size) { return memalign(alignment, size); }
int posix_memalign(void** made, std::size_t alignment, std::size_t size) {
  void* p = memalign(alignment, size);
  if (!p) return 12;  // ENOMEM
  *made = p;
  return 0;
}
void* valloc(std::size_t size) { return memalign(4096, size); }
void* pvalloc(std::size_t size) { return memalign(4096, (size + 4095) & ~std::size_t{4095}); }
}
#endif
