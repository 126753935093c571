#pragma once
// Pools of payload buffers, so steady streams reuse buffers instead of
// allocating a megabyte image (or an audio block) per frame.

#include <memory>

#include "media/frame.hpp"

namespace corvan::media {

template <class Key, class Buffer>
class BufferManager;

class VideoFramePool {
 public:
  using Impl = BufferManager<utils::ImageMetaData, Image>;
  VideoFramePool();
  ~VideoFramePool();
  VideoFramePool(const VideoFramePool&) = delete;
  VideoFramePool& operator=(const VideoFramePool&) = delete;

  // Content is unspecified (zeroes when fresh, an earlier frame when reused).
  ResourcePtr<Image> get_frame(const utils::ImageMetaData& key);
  Impl& impl() { return *impl_; }

 private:
  std::shared_ptr<Impl> impl_;
};

class AudioFramePool {
 public:
  using Impl = BufferManager<AudioMetaData, Sample>;
  AudioFramePool();
  ~AudioFramePool();
  AudioFramePool(const AudioFramePool&) = delete;
  AudioFramePool& operator=(const AudioFramePool&) = delete;

  ResourcePtr<Sample> get_frame(const AudioMetaData& key);
  Impl& impl() { return *impl_; }

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace corvan::media
