#include "widgets/plugin_host/video_filter.hpp"

namespace corvan::k5 {

TVideoFilter::TVideoFilter(std::string_view name, std::unique_ptr<corvan::v_filter::ImageFilter> filter)
    : name_(name), filter_(std::move(filter)) {}

// The plug-in's filter goes before anything else of this object.
TVideoFilter::~TVideoFilter() { filter_.reset(); }

void TVideoFilter::process(media::Image& image) {
  if (filter_ && is_enabled()) filter_->process(image);
}

}  // namespace corvan::k5
