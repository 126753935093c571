#pragma once
// Fixed-size memory blocks kept for reuse across threads, and an allocator
// over them, so per-frame bookkeeping (shared-pointer control blocks, posted
// work) does not go to the heap once a stream runs steadily.

#include <cstddef>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace corvan::media::detail {

// Blocks of one size; any thread may take or give one.
class BlockCache {
 public:
  explicit BlockCache(std::size_t size) : size_(size) { blocks_.reserve(kKept); }
  void* take() {
    {
      std::lock_guard lock(mutex_);
      if (!blocks_.empty()) {
        void* block = blocks_.back();
        blocks_.pop_back();
        return block;
      }
    }
    return ::operator new(size_);
  }
  void give(void* block) {
    {
      std::lock_guard lock(mutex_);
      if (blocks_.size() < kKept) {
        blocks_.push_back(block);
        return;
      }
    }
    ::operator delete(block);
  }

 private:
  static constexpr std::size_t kKept = 256;
  std::size_t size_;
  std::mutex mutex_;
  std::vector<void*> blocks_;
};

template <std::size_t Size>
BlockCache& block_cache() {
  // Never destroyed: payloads may be released during static destruction.
  static BlockCache* cache = new BlockCache(Size);
  return *cache;
}

template <class T>
struct CachedAllocator {
  using value_type = T;
  CachedAllocator() = default;
  template <class U>
  CachedAllocator(const CachedAllocator<U>&) {}
  T* allocate(std::size_t n) {
    static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
    if (n == 1) return static_cast<T*>(block_cache<sizeof(T)>().take());
    return std::allocator<T>().allocate(n);
  }
  void deallocate(T* p, std::size_t n) {
    if (n == 1) return block_cache<sizeof(T)>().give(p);
    std::allocator<T>().deallocate(p, n);
  }
  template <class U>
  bool operator==(const CachedAllocator<U>&) const {
    return true;
  }
};

}  // namespace corvan::media::detail
