#pragma once
// Counts the heap allocations the current thread makes while it runs a piece
// of work: the global operator new and delete are replaced. Include in exactly
// one source file of a test program.

#include <cstddef>
#include <cstdlib>
#include <new>

namespace test::thread_allocations {
inline thread_local bool counting = false;
inline thread_local std::size_t count = 0;
// Reached through pointers, so the compiler does not pair malloc and free with
// the replaced operators below as if they were the library's own.
inline void* (*volatile heap_take)(std::size_t) = std::malloc;
inline void (*volatile heap_give)(void*) = std::free;

// Allocations made on this thread while `work` runs.
template <class Work>
std::size_t of(Work&& work) {
  count = 0;
  counting = true;
  work();
  counting = false;
  return count;
}
}  // namespace test::thread_allocations

void* operator new(std::size_t size) {
  if (test::thread_allocations::counting) ++test::thread_allocations::count;
  if (void* p = test::thread_allocations::heap_take(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { test::thread_allocations::heap_give(p); }
void operator delete[](void* p) noexcept { test::thread_allocations::heap_give(p); }
void operator delete(void* p, std::size_t) noexcept { test::thread_allocations::heap_give(p); }
void operator delete[](void* p, std::size_t) noexcept { test::thread_allocations::heap_give(p); }
