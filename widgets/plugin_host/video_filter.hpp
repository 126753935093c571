#pragma once
// A plug-in filter in a video source's filter list, named after its kind and
// switched on and off from the UI while media threads run it.

#include <atomic>
#include <memory>
#include <string>
#include <string_view>

#include "media/interfaces.hpp"
#include "plugins/contract/image_filter.hpp"

namespace corvan::k5 {

class TVideoFilter final : public media::IVideoSource::IFilter {
 public:
  TVideoFilter(std::string_view name, std::unique_ptr<corvan::v_filter::ImageFilter> filter);
  ~TVideoFilter() override;

  // The plug-in filter sees the very frame while enabled; otherwise the frame
  // passes unchanged.
  void process(media::Image& image) override;

  const std::string& name() const { return name_; }
  corvan::v_filter::ImageFilter* filter() const { return filter_.get(); }
  bool is_enabled() const { return enabled_.load(std::memory_order_relaxed); }
  void set_enabled(bool enabled) { enabled_.store(enabled, std::memory_order_relaxed); }

 private:
  std::string name_;
  std::unique_ptr<corvan::v_filter::ImageFilter> filter_;
  std::atomic<bool> enabled_{true};
};

}  // namespace corvan::k5
