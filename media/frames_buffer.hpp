#pragma once
// The per-stream rings between the stages of a player or streamer, and the
// reader that falls back to the last video frame when nothing new arrived.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "media/frame.hpp"
#include "media/lock_buffer.hpp"

namespace corvan::media {

class FramesBuffer {
 public:
  using OnFrame = std::function<void(bool is_video, unsigned index)>;

  FramesBuffer(std::uint32_t video_capacity, std::uint32_t audio_capacity);
  ~FramesBuffer();

  // Set before frames flow; called on the pushing thread after each push.
  void set_on_frame(OnFrame on_frame);

  // Index = number of rings makes the next ring; beyond that throws std::out_of_range.
  void push_video(VideoFrame&& frame, unsigned index);
  void push_audio(AudioFrame&& frame, unsigned index);

  // 0 for an index without a ring.
  std::size_t video_frame_count(unsigned index) const;
  std::size_t audio_frame_count(unsigned index) const;

  // The ring must hold a frame; the pointer is valid until that frame is taken or overwritten.
  const VideoFrame* front_video(unsigned index);
  const AudioFrame* front_audio(unsigned index);
  // The ring must hold a frame.
  VideoFrame pop_video(unsigned index);
  AudioFrame pop_audio(unsigned index);

  // The oldest frame when one waits and, given a limit, its time is below it;
  // one step under the ring's lock. Empty also for an index without a ring.
  std::optional<VideoFrame> try_pop_video(unsigned index, std::optional<std::uint64_t> pts_below = {});
  std::optional<AudioFrame> try_pop_audio(unsigned index, std::optional<std::uint64_t> pts_below = {});

  // Every ring of the kind replaced by an empty one of this capacity, also rings made later.
  void reset_video(std::uint32_t capacity);
  void reset_audio(std::uint32_t capacity);

  // Makes the rings of every stream up front, so streams whose first frames
  // arrive out of index order (parallel processing, a silent first stream)
  // are not refused.
  void add_rings(std::uint32_t video_streams, std::uint32_t audio_streams);

  std::shared_ptr<VideoRing> video_ring(unsigned index) const;
  std::shared_ptr<AudioRing> audio_ring(unsigned index) const;

 private:
  template <class Ring, class FrameT>
  void push(std::vector<std::shared_ptr<Ring>>& rings, std::uint32_t capacity, FrameT&& frame, unsigned index,
            bool is_video);
  template <class Ring>
  void reset(std::vector<std::shared_ptr<Ring>>& rings, std::uint32_t& kind_capacity, std::uint32_t capacity);

  OnFrame on_frame_;
  // The ring lists are shared between producer and consumer threads; each
  // operation takes a reference to its ring under this lock, then the ring's own.
  mutable std::mutex lists_mutex_;
  std::vector<std::shared_ptr<VideoRing>> video_;
  std::vector<std::shared_ptr<AudioRing>> audio_;
  std::uint32_t video_capacity_;
  std::uint32_t audio_capacity_;
};

class LastFrameCache {
 public:
  explicit LastFrameCache(FramesBuffer* source);

  // With two or more waiting the oldest; with one, that one, kept as the last
  // frame and handed out as a clone; with none, a clone of the last frame.
  VideoFrame next_frame(unsigned index);

 private:
  FramesBuffer* source_;
  VideoFrame last_;
  std::mutex mutex_;
};

}  // namespace corvan::media
