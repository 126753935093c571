#pragma once
// The render filter that shows a pipe's output in a window of its own: as a
// video write sink it reads each rendered frame back and hands it to its
// ExtWindowSink, which presents it.

#include <memory>

#include "backend/scene/video_write_sink.hpp"
#include "media_assets/ext_window_sink.hpp"
#include "media_assets/pipe_filter.hpp"

namespace corvan::k5 {

class ExtWindowFilter : public backend::VideoWriteSink, public IPipeFilter {
 public:
  // A filter for a "Presentation Window" of that client size; not presenting yet.
  static std::unique_ptr<ExtWindowFilter> create(const utils::ImgSize& size);
  ExtWindowFilter(std::unique_ptr<ExtWindowSink> sink, const utils::ImgSize& size);
  // The sink first, so that its task has ended.
  ~ExtWindowFilter() override;

  void start() { sink_->record(); }
  void stop() { sink_->stop(); }
  ExtWindowSink& sink() { return *sink_; }

 private:
  std::unique_ptr<ExtWindowSink> sink_;
};

}  // namespace corvan::k5
