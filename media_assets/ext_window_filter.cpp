/*
 * Pairs a new ExtWindowSink with the video write sink base. create turns cloning off so that
 * written frames are moved, not copied, and the destructor drops the sink before the bases go.
 */
#include "media_assets/ext_window_filter.hpp"

namespace corvan::k5 {

std::unique_ptr<ExtWindowFilter> ExtWindowFilter::create(const utils::ImgSize& size) {
  auto filter = std::make_unique<ExtWindowFilter>(std::make_unique<ExtWindowSink>("Presentation Window", size), size);
  filter->sink().set_clone_frames(false);
  return filter;
}

ExtWindowFilter::ExtWindowFilter(std::unique_ptr<ExtWindowSink> sink, const utils::ImgSize& size)
    : backend::VideoWriteSink(sink.get(), size), IPipeFilter("Window Ext Filter"), sink_(std::move(sink)) {}

ExtWindowFilter::~ExtWindowFilter() { sink_.reset(); }

}  // namespace corvan::k5
