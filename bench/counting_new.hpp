#pragma once
// Counts the program's heap allocations: the global operator new and delete
// are replaced. Include in exactly one source file of a benchmark program.

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace bench_support {
inline std::atomic<std::uint64_t> allocations{0};
// Reached through pointers, so the compiler does not pair them with the
// replaced operators below as if they were the library's own.
inline void* (*volatile heap_take)(std::size_t) = std::malloc;
inline void (*volatile heap_give)(void*) = std::free;
}  // namespace bench_support

void* operator new(std::size_t size) {
  bench_support::allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = bench_support::heap_take(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { bench_support::heap_give(p); }
void operator delete[](void* p) noexcept { bench_support::heap_give(p); }
void operator delete(void* p, std::size_t) noexcept { bench_support::heap_give(p); }
void operator delete[](void* p, std::size_t) noexcept { bench_support::heap_give(p); }
