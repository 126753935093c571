/*
 * Test doubles for the media interfaces. FilterOnlySource reports itself as a stopped source with
 * no frames. Every add, push, insert and remove call goes to a media::FilterList it owns, and run
 * lets a test pass an image through that list directly. filters_changed only counts its calls in
 * settings_changes, so a test can see how often filters reported new settings. FilterOnlyPlayer
 * offers one such source at index 0, or none when with_source is false. It has no audio and
 * records play, pause and stop in calls.
 */
#pragma once
// A video source that is only its filter list: the media engine's own list,
// with frames run through it by the test.

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "media/filter_list.hpp"
#include "media/interfaces.hpp"

namespace corvan::test {

class FilterOnlySource final : public media::IVideoSource {
 public:
  bool is_playing() override { return false; }
  bool is_stopped() override { return true; }
  bool is_paused() override { return false; }
  void set_clone_frames(bool) override {}
  IFilter* add_filter(std::unique_ptr<IFilter>&& filter) override { return list_.add(std::move(filter)); }
  // The const overload casts away const so it can use the list's snapshot, then copies the
  // pointers into a vector of const pointers.
  std::vector<const IFilter*> filters() const override {
    const auto all = const_cast<media::FilterList&>(list_).snapshot();
    return {all.begin(), all.end()};
  }
  std::vector<IFilter*> filters() override { return list_.snapshot(); }
  // This is the same call as add_filter, with the returned pointer wrapped in an optional.
  std::optional<IFilter*> push_filter(std::unique_ptr<IFilter>&& filter) override {
    return list_.add(std::move(filter));
  }
  std::optional<IFilter*> insert_filter(std::size_t index, std::unique_ptr<IFilter>&& filter) override {
    return list_.insert(index, std::move(filter));
  }
  void remove_filter(IFilter* filter) override { list_.remove(filter); }
  void remove_filter(std::size_t index) override { list_.remove(index); }
  utils::ImgSize size() override { return {}; }
  utils::PixelFormat image_meta_data() override { return utils::pix::RGBA8; }
  std::optional<media::VideoFrame> next_frame() override { return std::nullopt; }
  std::optional<media::VideoFrame> current_frame() override { return std::nullopt; }
  // The count grows on each call, so a test can compare it before and after a settings edit.
  void filters_changed() override { ++settings_changes; }

  void run(media::Image& image) { list_.run(image); }

  int settings_changes = 0;  // the filters' settings changed, as told

 private:
  media::FilterList list_;
};

}  // namespace corvan::test

namespace corvan::test {

// A media player whose only video source is a FilterOnlySource.
class FilterOnlyPlayer final : public media::IMediaPlayer {
 public:
  std::size_t video_source_count() override { return with_source ? 1 : 0; }
  // Index 0 is the only valid index. Any other index, or any index when with_source is false,
  // throws out_of_range, as a checked vector access would.
  media::IVideoSource* video_source(unsigned index) override {
    if (!with_source || index != 0) throw std::out_of_range("invalid vector subscript");
    return &source;
  }
  std::size_t audio_source_count() override { return 0; }
  media::IAudioSource* audio_source(unsigned) override { throw std::out_of_range("invalid vector subscript"); }
  void reserved_operation() override {}
  void play() override { calls.push_back("play"); }
  void pause() override { calls.push_back("pause"); }
  void stop() override { calls.push_back("stop"); }
  bool is_playing() override { return false; }
  bool is_paused() override { return false; }
  bool is_stopped() override { return true; }

  FilterOnlySource source;
  bool with_source = true;
  std::vector<std::string> calls;
};

}  // namespace corvan::test
