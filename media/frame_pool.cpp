/*
 * Binds the generic buffer manager to images and to audio samples. Each pool owns its manager
 * through a shared pointer, which the manager's payloads observe weakly, and supplies how to
 * allocate a buffer for a key and when a reused buffer is too small.
 */
#include "media/frame_pool.hpp"

#include "media/buffer_manager.hpp"

namespace corvan::media {

VideoFramePool::VideoFramePool()
    : impl_(std::make_shared<Impl>(
          [](const utils::ImageMetaData& key) { return std::make_unique<Image>(key.size, key.format); },
          [](const Image& image) { return image.data.size() < image.meta.row_step * image.meta.size.height; })) {}

VideoFramePool::~VideoFramePool() = default;

ResourcePtr<Image> VideoFramePool::get_frame(const utils::ImageMetaData& key) { return impl_->get_frame(key); }

AudioFramePool::AudioFramePool()
    : impl_(std::make_shared<Impl>(
          [](const AudioMetaData& key) { return std::make_unique<Sample>(AudioMetaData(key.format, key.samples())); },
          [](const Sample& sample) { return sample.data.size() < sample.meta.size_bytes(); })) {}

AudioFramePool::~AudioFramePool() = default;

ResourcePtr<Sample> AudioFramePool::get_frame(const AudioMetaData& key) { return impl_->get_frame(key); }

}  // namespace corvan::media
