#pragma once
// Counts the heap allocations the current thread makes while it runs a piece
// of work: the global operator new and delete are replaced. Include in exactly
// one source file of a test program.
//
// Every replaceable form is replaced (plain, array, nothrow, aligned, sized),
// all on malloc and free: a form left to the library would allocate from
// another heap than the one the replaced delete returns memory to, which a
// sanitizer's allocator reports as a mismatch (std::stable_sort takes its
// buffer with the nothrow form, for one).

#include <cstddef>
#include <cstdlib>
#include <new>

namespace test::thread_allocations {
inline thread_local bool counting = false;
inline thread_local std::size_t count = 0;
// Reached through pointers, so the compiler does not pair malloc and free with
// the replaced operators below as if they were the library's own.
inline void* (*volatile heap_take)(std::size_t) = std::malloc;
inline void* (*volatile heap_take_aligned)(std::size_t, std::size_t) = std::aligned_alloc;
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

namespace detail {
// One attempt; null when the heap has nothing left.
inline void* try_take(std::size_t size, std::size_t alignment) noexcept {
  if (size == 0) size = 1;
  if (alignment <= alignof(std::max_align_t)) return heap_take(size);
  // aligned_alloc wants a size that is a multiple of the alignment.
  const std::size_t rounded = (size + alignment - 1) / alignment * alignment;
  if (rounded < size) return nullptr;
  return heap_take_aligned(alignment, rounded);
}

// The throwing forms call the new handler until it frees something or gives up.
inline void* take(std::size_t size, std::size_t alignment) {
  if (counting) ++count;
  for (;;) {
    if (void* p = try_take(size, alignment)) return p;
    std::new_handler handler = std::get_new_handler();
    if (!handler) throw std::bad_alloc();
    handler();
  }
}

inline void* take_nothrow(std::size_t size, std::size_t alignment) noexcept {
  try {
    return take(size, alignment);
  } catch (...) {
    return nullptr;
  }
}
}  // namespace detail
}  // namespace test::thread_allocations

void* operator new(std::size_t size) { return test::thread_allocations::detail::take(size, 0); }
void* operator new[](std::size_t size) { return test::thread_allocations::detail::take(size, 0); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return test::thread_allocations::detail::take_nothrow(size, 0);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return test::thread_allocations::detail::take_nothrow(size, 0);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
  return test::thread_allocations::detail::take(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return test::thread_allocations::detail::take(size, static_cast<std::size_t>(alignment));
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return test::thread_allocations::detail::take_nothrow(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return test::thread_allocations::detail::take_nothrow(size, static_cast<std::size_t>(alignment));
}

void operator delete(void* p) noexcept { test::thread_allocations::heap_give(p); }
void operator delete[](void* p) noexcept { test::thread_allocations::heap_give(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { test::thread_allocations::heap_give(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { test::thread_allocations::heap_give(p); }
void operator delete(void* p, std::size_t) noexcept { test::thread_allocations::heap_give(p); }
void operator delete[](void* p, std::size_t) noexcept { test::thread_allocations::heap_give(p); }
void operator delete(void* p, std::align_val_t) noexcept { test::thread_allocations::heap_give(p); }
void operator delete[](void* p, std::align_val_t) noexcept { test::thread_allocations::heap_give(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  test::thread_allocations::heap_give(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  test::thread_allocations::heap_give(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { test::thread_allocations::heap_give(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { test::thread_allocations::heap_give(p); }
