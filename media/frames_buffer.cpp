/*
 * Holds, per stream index, a ring of video frames and a ring of audio frames. The lists of rings
 * are guarded by one mutex and each ring by its own lock taken through acquire, so a lookup copies
 * the ring's shared pointer under the list lock and then works on the ring alone. Rings appear on
 * first push or through add_rings and are replaced wholesale by a reset. LastFrameCache reads a
 * video ring and repeats the latest frame when nothing new has arrived.
 */
#include "media/frames_buffer.hpp"

#include <stdexcept>

namespace corvan::media {

namespace {

template <class Ring>
std::shared_ptr<Ring> ring_for_push(std::vector<std::shared_ptr<Ring>>& rings, unsigned index, std::uint32_t capacity) {
  // Streams must arrive in order: with two rings, index 2 adds a third and index 3 throws.
  if (index == rings.size()) rings.push_back(std::make_shared<Ring>(capacity));
  if (index >= rings.size()) throw std::out_of_range("invalid vector subscript");
  return rings[index];
}

template <class Ring>
std::shared_ptr<Ring> ring_at(const std::vector<std::shared_ptr<Ring>>& rings, unsigned index) {
  // A missing ring reads as null, which the helpers below turn into zero frames, nothing to pop,
  // or an error.
  return index < rings.size() ? rings[index] : nullptr;
}

template <class Ring>
std::size_t count_of(const std::shared_ptr<Ring>& ring) {
  if (!ring) return 0;
  auto locked = ring->acquire();
  return locked->size();
}

template <class Ring>
const typename Ring::value_type* front_of(const std::shared_ptr<Ring>& ring) {
  if (!ring) throw std::out_of_range("invalid vector subscript");
  auto locked = ring->acquire();
  // Missing and empty rings are errors here, unlike in try_pop_of.
  if (locked->empty()) throw std::logic_error("front of an empty frame ring");
  return &locked->front();
}

template <class Ring>
typename Ring::value_type pop_of(const std::shared_ptr<Ring>& ring) {
  if (!ring) throw std::out_of_range("invalid vector subscript");
  auto locked = ring->acquire();
  if (locked->empty()) throw std::logic_error("pop of an empty frame ring");
  typename Ring::value_type frame = std::move(locked->front());
  locked->pop_front();
  return frame;
}

template <class Ring>
std::optional<typename Ring::value_type> try_pop_of(const std::shared_ptr<Ring>& ring,
                                                    std::optional<std::uint64_t> pts_below) {
  if (!ring) return std::nullopt;
  auto locked = ring->acquire();
  if (locked->empty()) return std::nullopt;
  // The front is taken only when its pts is strictly below the limit: with a limit of 40000, a
  // front at 40000 stays.
  if (pts_below && !(locked->front().meta.pts < *pts_below)) return std::nullopt;
  std::optional<typename Ring::value_type> frame(std::move(locked->front()));
  locked->pop_front();
  return frame;
}

}  // namespace

FramesBuffer::FramesBuffer(std::uint32_t video_capacity, std::uint32_t audio_capacity)
    : video_capacity_(video_capacity), audio_capacity_(audio_capacity) {}

FramesBuffer::~FramesBuffer() {
  audio_.clear();
  video_.clear();
}

void FramesBuffer::set_on_frame(OnFrame on_frame) { on_frame_ = std::move(on_frame); }

template <class Ring, class FrameT>
void FramesBuffer::push(std::vector<std::shared_ptr<Ring>>& rings, std::uint32_t capacity, FrameT&& frame,
                        unsigned index, bool is_video) {
  std::shared_ptr<Ring> ring;
  {
    // The list lock covers only finding or creating the ring, so a push never holds it while
    // waiting on a ring's own lock.
    std::lock_guard lock(lists_mutex_);
    ring = ring_for_push(rings, index, capacity);
  }
  {
    auto locked = ring->acquire();
    locked->push_back(std::move(frame));
  }
  // The callback runs after both locks are released, with the frame's kind and stream index.
  if (on_frame_) on_frame_(is_video, index);
}

void FramesBuffer::push_video(VideoFrame&& frame, unsigned index) {
  push(video_, video_capacity_, std::move(frame), index, true);
}

void FramesBuffer::push_audio(AudioFrame&& frame, unsigned index) {
  push(audio_, audio_capacity_, std::move(frame), index, false);
}

void FramesBuffer::add_rings(std::uint32_t video_streams, std::uint32_t audio_streams) {
  // Only grows the lists; existing rings and their frames stay.
  std::lock_guard lock(lists_mutex_);
  while (video_.size() < video_streams) video_.push_back(std::make_shared<VideoRing>(video_capacity_));
  while (audio_.size() < audio_streams) audio_.push_back(std::make_shared<AudioRing>(audio_capacity_));
}

std::shared_ptr<VideoRing> FramesBuffer::video_ring(unsigned index) const {
  std::lock_guard lock(lists_mutex_);
  return ring_at(video_, index);
}

std::shared_ptr<AudioRing> FramesBuffer::audio_ring(unsigned index) const {
  std::lock_guard lock(lists_mutex_);
  return ring_at(audio_, index);
}

std::size_t FramesBuffer::video_frame_count(unsigned index) const { return count_of(video_ring(index)); }
std::size_t FramesBuffer::audio_frame_count(unsigned index) const { return count_of(audio_ring(index)); }
const VideoFrame* FramesBuffer::front_video(unsigned index) { return front_of(video_ring(index)); }
const AudioFrame* FramesBuffer::front_audio(unsigned index) { return front_of(audio_ring(index)); }
VideoFrame FramesBuffer::pop_video(unsigned index) { return pop_of(video_ring(index)); }
AudioFrame FramesBuffer::pop_audio(unsigned index) { return pop_of(audio_ring(index)); }

std::optional<VideoFrame> FramesBuffer::try_pop_video(unsigned index, std::optional<std::uint64_t> pts_below) {
  return try_pop_of(video_ring(index), pts_below);
}

std::optional<AudioFrame> FramesBuffer::try_pop_audio(unsigned index, std::optional<std::uint64_t> pts_below) {
  return try_pop_of(audio_ring(index), pts_below);
}

template <class Ring>
void FramesBuffer::reset(std::vector<std::shared_ptr<Ring>>& rings, std::uint32_t& kind_capacity,
                         std::uint32_t capacity) {
  // Declared before the lock guard, so the replaced rings, and any frames left only in them, are
  // released after the lock is.
  std::vector<std::shared_ptr<Ring>> old;  // dropped frames released outside the lock
  std::lock_guard lock(lists_mutex_);
  // The new capacity also applies to rings that a later push creates; readers still holding an old
  // ring keep it.
  kind_capacity = capacity;
  old = rings;
  for (auto& ring : rings) ring = std::make_shared<Ring>(capacity);
}

void FramesBuffer::reset_video(std::uint32_t capacity) { reset(video_, video_capacity_, capacity); }
void FramesBuffer::reset_audio(std::uint32_t capacity) { reset(audio_, audio_capacity_, capacity); }

LastFrameCache::LastFrameCache(FramesBuffer* source) : source_(source) {
  // The initial last frame has no payload, so cloning it gives an empty resource until a frame
  // arrives.
  last_.meta.pts = 0;
  last_.meta.format = utils::pix::RGBA8;
}

VideoFrame LastFrameCache::next_frame(unsigned index) {
  VideoFrame held;
  {
    // mutex_ serialises the callers that read and replace last_.
    std::lock_guard lock(mutex_);
    std::shared_ptr<VideoRing> ring = source_->video_ring(index);
    if (ring) {
      auto locked = ring->acquire();
      const std::size_t waiting = locked->size();
      // With a backlog the oldest frame is returned as it is, without cloning or touching last_,
      // so the ring drains one frame per call.
      if (waiting >= 2) {
        VideoFrame oldest = std::move(locked->front());
        locked->pop_front();
        return oldest;
      }
      // A single waiting frame becomes the new last frame; with none, the previous one is
      // repeated. E.g. calls that see 3, 2, 1 and 0 frames return the first two uncopied, then
      // clones of the third twice.
      if (waiting == 1) {
        last_ = std::move(locked->front());
        locked->pop_front();
      }
    }
    held = last_;  // shares the payload, which nobody writes while it is held
  }
  // Cloned outside the lock, so processing runs do not queue behind one copy.
  return clone_frame(held);
}

}  // namespace corvan::media
