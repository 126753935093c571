#pragma once
// The hand-over point between media threads: a fixed-capacity ring of frames
// behind a semaphore of one permit. A full ring drops its oldest frame, so a
// slow consumer loses old frames instead of blocking the producer.

#include <atomic>
#include <boost/circular_buffer.hpp>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "media/frame.hpp"

namespace corvan::media {

class CountingSemaphore {
 public:
  CountingSemaphore(std::uint64_t maximum, std::int64_t count) : maximum_(maximum), count_(count) {}

  void acquire() {
    std::unique_lock lock(mutex_);
    available_.wait(lock, [&] { return count_.load() != 0; });
    count_.fetch_sub(1);
  }
  void release() {
    std::lock_guard lock(mutex_);
    if (static_cast<std::uint64_t>(count_.load()) != maximum_) {
      count_.fetch_add(1);
      available_.notify_one();
    }
  }
  std::int64_t count() const { return count_.load(); }

 private:
  std::uint64_t maximum_;
  std::atomic<std::int64_t> count_;
  std::mutex mutex_;
  std::condition_variable available_;
};

template <class Ring>
class LockBuffer {
 public:
  using ring_type = Ring;
  using value_type = typename Ring::value_type;

  // The permit on the ring; given back when the handle ends.
  class LockedBuffer {
   public:
    explicit LockedBuffer(LockBuffer& owner) : owner_(&owner) { owner_->semaphore_->acquire(); }
    LockedBuffer(LockedBuffer&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)) {}
    LockedBuffer(const LockedBuffer&) = delete;
    LockedBuffer& operator=(const LockedBuffer&) = delete;
    LockedBuffer& operator=(LockedBuffer&&) = delete;
    ~LockedBuffer() { release(); }

    void release() {
      if (owner_) std::exchange(owner_, nullptr)->semaphore_->release();
    }
    Ring& ring() { return owner_->ring_; }
    Ring* operator->() { return &owner_->ring_; }

   private:
    LockBuffer* owner_;
  };

  explicit LockBuffer(std::size_t capacity) : ring_(capacity), semaphore_(std::make_unique<CountingSemaphore>(1, 1)) {}

  LockedBuffer acquire() { return LockedBuffer(*this); }
  std::size_t capacity() const { return ring_.capacity(); }

 private:
  Ring ring_;
  std::unique_ptr<CountingSemaphore> semaphore_;
};

using VideoRing = LockBuffer<boost::circular_buffer<VideoFrame>>;
using AudioRing = LockBuffer<boost::circular_buffer<AudioFrame>>;

// A reference to a ring, set on the caller's thread and read by media tasks.
template <class Ring>
class RingSlot {
 public:
  void set(const std::shared_ptr<Ring>& ring) {
    std::lock_guard lock(mutex_);
    ring_ = ring;
  }
  std::shared_ptr<Ring> get() const {
    std::lock_guard lock(mutex_);
    return ring_;
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<Ring> ring_;
};

}  // namespace corvan::media
