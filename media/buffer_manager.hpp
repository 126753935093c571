#pragma once
// The work of a frame pool: free lists of payload buffers per layout key, the
// deleter that hands a released buffer back and the clone function that
// copies a payload into another buffer of the same pool.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <vector>

#include "media/block_cache.hpp"
#include "media/frame.hpp"
#include "media/media_clock.hpp"

namespace corvan::media {

namespace detail {

inline const utils::ImageMetaData& key_of(const Image& image) { return image.meta; }
inline const AudioMetaData& key_of(const Sample& sample) { return sample.meta; }

}  // namespace detail

template <class Key, class Buffer>
class BufferManager : public std::enable_shared_from_this<BufferManager<Key, Buffer>> {
 public:
  using Allocate = std::function<std::unique_ptr<Buffer>(const Key&)>;
  using TooSmall = std::function<bool(const Buffer&)>;

  static constexpr std::size_t kMaxFree = 50;
  static constexpr std::uint32_t kTrimEvery = 500;
  static constexpr std::uint64_t kIdleNs = 5'000'000'000;
  static constexpr std::size_t kTrimKeep = 5;

  // What a payload's deleter and clone function need of its pool; shared by
  // every payload of one key, and kept alive by them after the pool is gone.
  struct CloneLogic {
    Key key;
    std::weak_ptr<BufferManager> pool;
  };

  BufferManager(Allocate allocate, TooSmall too_small)
      : allocate_(std::move(allocate)), too_small_(std::move(too_small)) {}

  ResourcePtr<Buffer> get_frame(const Key& key) {
    std::shared_ptr<const CloneLogic> logic;
    std::unique_ptr<Buffer> buffer = take(key, logic);
    bool trim_now;
    {
      std::lock_guard lock(mutex_);
      trim_now = returns_ % kTrimEvery == 0;
    }
    if (trim_now) trim();
    return wrap(std::move(buffer), std::move(logic));
  }

  std::unique_ptr<Buffer> take(const Key& key, std::shared_ptr<const CloneLogic>& logic) {
    std::lock_guard lock(mutex_);
    Entry& entry = ensure_entry(key);
    logic = entry.logic;
    if (entry.free_buffers.empty()) {
      entry.last_alloc_ns = static_cast<std::uint64_t>(now_ns());
      return allocate_(key);
    }
    std::unique_ptr<Buffer> buffer = std::move(entry.free_buffers.back());
    entry.free_buffers.pop_back();
    if (too_small_(*buffer)) buffer = allocate_(key);
    return buffer;
  }

  void give_back(std::unique_ptr<Buffer> buffer) {
    std::lock_guard lock(mutex_);
    Entry* entry = find_entry(detail::key_of(*buffer));
    if (!entry || too_small_(*buffer)) return;
    if (entry->free_buffers.size() < kMaxFree) entry->free_buffers.push_back(std::move(buffer));
    ++returns_;
  }

  // Frees the buffers of keys that have not needed a fresh buffer for a while.
  void trim() {
    std::vector<std::unique_ptr<Buffer>> freed;  // released outside the lock
    std::lock_guard lock(mutex_);
    const auto now = static_cast<std::uint64_t>(now_ns());
    for (auto it = entries_.begin(); it != entries_.end();) {
      const bool idle = now - it->last_alloc_ns > kIdleNs && now - it->created_ns > 1'000'000'000;
      const std::size_t n = it->free_buffers.size();
      if (idle && n > 25) {
        for (std::size_t i = kTrimKeep; i < n; ++i) freed.push_back(std::move(it->free_buffers[i]));
        it->free_buffers.resize(kTrimKeep);
      } else if (idle && n >= 7) {
        for (auto& b : it->free_buffers) freed.push_back(std::move(b));
        it = entries_.erase(it);
        continue;
      }
      ++it;
    }
  }

  // Observers.
  std::uint32_t returns() const {
    std::lock_guard lock(mutex_);
    return returns_;
  }
  std::size_t entry_count() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
  }
  std::size_t free_count(const Key& key) const {
    std::lock_guard lock(mutex_);
    for (const Entry& e : entries_)
      if (e.key == key) return e.free_buffers.size();
    return 0;
  }

 private:
  struct Entry {
    Key key;
    std::uint64_t last_alloc_ns = 0;
    std::uint64_t created_ns = 0;
    std::vector<std::unique_ptr<Buffer>> free_buffers;
    std::shared_ptr<const CloneLogic> logic;
  };

  struct Deleter {
    std::shared_ptr<const CloneLogic> logic;
    void operator()(Buffer* raw) const {
      std::unique_ptr<Buffer> buffer(raw);
      if (auto pool = logic->pool.lock()) pool->give_back(std::move(buffer));
    }
  };

  static ResourcePtr<Buffer> wrap(std::unique_ptr<Buffer> buffer, std::shared_ptr<const CloneLogic> logic) {
    const CloneLogic* raw_logic = logic.get();
    std::shared_ptr<Buffer> payload(buffer.release(), Deleter{std::move(logic)}, detail::CachedAllocator<Buffer>{});
    // The logic outlives every clone call: the payload's deleter holds it, and
    // ResourcePtr::clone calls the function only while the payload is held.
    return ResourcePtr<Buffer>(std::move(payload),
                               [raw_logic](const Buffer* source) { return clone(*raw_logic, source); });
  }

  static ResourcePtr<Buffer> clone(const CloneLogic& logic, const Buffer* source) {
    auto pool = logic.pool.lock();
    if (!pool) throw std::runtime_error("Cannot Clone as Buffer Pool is Destroyed");
    std::shared_ptr<const CloneLogic> shared_logic;
    std::unique_ptr<Buffer> buffer = pool->take(logic.key, shared_logic);
    buffer->data.assign(source->data.begin(), source->data.end());
    buffer->meta = source->meta;
    return wrap(std::move(buffer), std::move(shared_logic));
  }

  Entry* find_entry(const Key& key) {
    for (Entry& e : entries_)
      if (e.key == key) return &e;
    return nullptr;
  }

  Entry& ensure_entry(const Key& key) {
    if (Entry* e = find_entry(key)) return *e;
    const auto now = static_cast<std::uint64_t>(now_ns());
    Entry entry;
    entry.key = key;
    entry.last_alloc_ns = now;
    entry.created_ns = now;
    entry.logic = std::make_shared<const CloneLogic>(CloneLogic{key, this->weak_from_this()});
    entries_.push_back(std::move(entry));
    return entries_.back();
  }

  std::vector<Entry> entries_;
  Allocate allocate_;
  TooSmall too_small_;
  std::uint32_t returns_ = 0;
  mutable std::mutex mutex_;
};

}  // namespace corvan::media
