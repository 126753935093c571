#pragma once
// The per-stream video view of a player: its processed frames, its size and
// the player's filter chain.

#include <cstdint>
#include <memory>

#include "media/frames_buffer.hpp"
#include "media/frames_processor.hpp"
#include "media/interfaces.hpp"
#include "media/source_fetcher.hpp"

namespace corvan::media {

class VideoFrameReader {
 public:
  VideoFrameReader(FramesBuffer* processed, std::uint32_t index) : processed_(processed), index_(index) {}

  // While playing, the oldest frame once its time is below the position (one per
  // call); otherwise the oldest frame without a time test.
  std::optional<VideoFrame> current_frame();
  MediaClock& clock() { return clock_; }
  std::uint32_t index() const { return index_; }

 private:
  MediaClock clock_;
  FramesBuffer* processed_;
  std::uint32_t index_;
};

class VideoSource_impl : public IVideoSource {
 public:
  VideoSource_impl(std::uint32_t index, SourceFetcher* fetcher, FramesProcessor* processor,
                   std::unique_ptr<VideoFrameReader>&& reader);

  bool is_playing() override { return fetcher_->clock().is_playing(); }
  bool is_stopped() override { return fetcher_->clock().is_stopped(); }
  bool is_paused() override { return fetcher_->clock().is_paused(); }
  void set_clone_frames(bool clone) override { processor_->set_clone_frames(clone); }
  IFilter* add_filter(std::unique_ptr<IFilter>&& filter) override;
  std::vector<const IFilter*> filters() const override;
  std::vector<IFilter*> filters() override;
  std::optional<IFilter*> push_filter(std::unique_ptr<IFilter>&& filter) override;
  std::optional<IFilter*> insert_filter(std::size_t index, std::unique_ptr<IFilter>&& filter) override;
  void remove_filter(IFilter* filter) override;
  void remove_filter(std::size_t index) override;
  utils::ImgSize size() override;
  utils::PixelFormat image_meta_data() override { return utils::pix::RGBA8; }
  std::optional<VideoFrame> next_frame() override;
  std::optional<VideoFrame> current_frame() override { return reader_->current_frame(); }
  void filters_changed() override { processor_->filters().settings_changed(); }

  VideoFrameReader& reader() { return *reader_; }

 private:
  std::uint32_t index_;
  FramesProcessor* processor_;
  SourceFetcher* fetcher_;
  std::unique_ptr<VideoFrameReader> reader_;
};

}  // namespace corvan::media
