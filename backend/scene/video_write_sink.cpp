/*
 * Reads a render pipe's colour output back from the device and hands it, time-stamped, to a media
 * video sink. process passes its input on and calls write. Impl keeps a countdown, a lazily made
 * GpuToCpu and a deque holding one stamp per read-back not yet taken. GpuToCpu queues futures of
 * deferred-context read-backs in order; when the texture's size differs, it scales with a copy
 * pass and starts that read on the next schedule_transfer call. The filter cannot make its
 * converter until a pipe has initialised it.
 */
#include "backend/scene/video_write_sink.hpp"

#include <spdlog/spdlog.h>

#include <chrono>
#include <deque>

#include "backend/device/errors.hpp"
#include "backend/device/texture_manager.hpp"
#include "backend/graph/device.hpp"
#include "backend/graph/texture_copy_pass.hpp"
#include "foundation/loggers.hpp"
#include "media/frame_pool.hpp"
#include "media/interfaces.hpp"

namespace corvan::backend {

namespace tex_utils {

GpuToCpu::GpuToCpu(Device& device_) : device(device_), copy_pass(TextureCopyPass::create(device_)) {}

// Queued read-backs are dropped unwaited; the worker still finishes them.
GpuToCpu::~GpuToCpu() = default;

// Records the read-back on a fresh deferred context and submits it; the future joins the back of
// the queue and is waited on only in take_transfer.
void GpuToCpu::start_read(Texture& texture, unsigned level) {
  auto context = device.create_deferred_context();
  context->begin();
  transfers.push_back(context->read_texture(ImageView{&texture, level}));
  context->end();
  context->submit();
}

void GpuToCpu::schedule_transfer(const std::shared_ptr<Texture>& texture, const utils::ImgSize& size, unsigned level) {
  // A scaled copy from the previous call is read first, so it is queued ahead of this call's read;
  // the function is cleared before it runs, so a throw leaves no stale read.
  if (copy_pending && pending_read) {
    auto read = std::move(pending_read);
    pending_read = nullptr;
    read();
  }
  const utils::ImgSize& level_size = texture->levels.at(level).meta.size;
  if (level_size == size) {
    start_read(*texture, level);
    copy_pending = false;
    return;
  }
  // For example, a 1920x1080 texture asked for at 1280x720 is scaled now and read on the next
  // call, so this call adds nothing to transfers.
  copy_pass->copy_to_size(texture, size);
  copy_pending = true;
  pending_read = [this, level] {
    copy_pass->wait();
    if (auto target = copy_pass->get_target()) {
      (void)target->levels.at(level);
      start_read(*target, level);
    }
  };
}

// An empty queue gives an empty list; get() blocks until the oldest read-back is done and rethrows
// its failure.
ImageList GpuToCpu::take_transfer() {
  if (transfers.empty()) return {};
  std::future<ImageList> oldest = std::move(transfers.front());
  transfers.pop_front();
  if (!oldest.valid()) fail<excpt::InvalidFlowError>("Texture not Scheduled for CPU Transfer");
  return oldest.get();
}

}  // namespace tex_utils

IVideoSinkFilter::~IVideoSinkFilter() { common.reset(); }

Filter::PassTarget IVideoSinkFilter::process(const Camera&, const Screen&, const PassTarget& input) {
  if (!input.colours.empty() && input.colours.front()) write(input.colours.front());
  return input;
}

void IVideoSinkFilter::write(const std::shared_ptr<Texture>&) {}

class VideoWriteSink::Impl {
 public:
  using Clock = std::chrono::steady_clock;

  Impl(media::IVideoSink* sink_, const utils::ImgSize& size_, std::weak_ptr<const void> owner_, bool owned_)
      : sink(sink_), size(size_), owner(std::move(owner_)), watches_owner(owned_) {}

  void write(const std::shared_ptr<Texture>& texture, IFilterCommon* common) {
    // countdown is set to interval after each scheduled read, so an interval of N lets N frames
    // pass between reads; at 0 every frame reads.
    if (countdown > 0) {
      --countdown;
      return;
    }
    // The sink's owner is gone: nothing is read back, nothing written.
    std::shared_ptr<const void> alive = owner.lock();
    if (watches_owner && !alive) return;
    if (!sink) return;
    if (!converter) {
      Device* device = common ? common->device() : nullptr;
      if (!device) {
        if (!warned_uninitialised) logger()->error("Video Write Sink used before a pipe initialised it");
        warned_uninitialised = true;
        return;
      }
      converter = std::make_unique<tex_utils::GpuToCpu>(*device);
    }
    // A read-back of an earlier frame is taken before a new one is queued, so in steady state one
    // read-back stays in flight and the sink gets an earlier frame, not this one.
    if (converter->queued() > 0) {
      // The read-back's time goes with it, whether or not the read-back
      // arrives: a failed one must not hand its time to the next frame.
      const std::uint64_t pts = stamps.empty() ? 0 : stamps.front();
      if (!stamps.empty()) stamps.pop_front();
      ImageList images = converter->take_transfer();
      if (!images.empty() && images.front()) deliver(*images.front(), pts);
    }
    const std::uint64_t stamp = now();
    // Stamps are matched on failure too, so the deque keeps one time per outstanding read before
    // the exception goes on.
    try {
      converter->schedule_transfer(texture, size, 0);
    } catch (...) {
      match_stamps(stamp);
      throw;
    }
    match_stamps(stamp);
    countdown = interval;
  }

 private:
  // Microseconds since the first frame this sink saw.
  std::uint64_t now() {
    const auto time = Clock::now();
    if (!started) {
      start = time;
      started = true;
    }
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(time - start).count());
  }

  // One time per read-back still to be taken, the newest stamped `stamp`;
  // a scaled read-back starts one frame late and has its time already.
  void match_stamps(std::uint64_t stamp) {
    // For example, one queued read and a pending scaled read give 2: stamps [t0] becomes [t0,
    // stamp]; surplus stamps are dropped from the newest end.
    const std::size_t reads = converter->queued() + (converter->read_pending() ? 1 : 0);
    while (stamps.size() > reads) stamps.pop_back();
    while (stamps.size() < reads) stamps.push_back(stamp);
  }

  void deliver(utils::Image<>& image, std::uint64_t pts) {
    // The read-back's pixels are moved into a pooled frame, leaving the image empty.
    media::ResourcePtr<media::Image> pooled = frames.get_frame(image.meta);
    pooled.payload->data = std::move(image.data);
    pooled.payload->meta = image.meta;
    media::VideoFrame frame;
    frame.meta.pts = pts;
    frame.meta.format = image.meta.format;
    frame.resource = std::move(pooled);
    sink->write(std::move(frame));
  }

  std::int32_t interval = 0;
  std::int32_t countdown = 0;
  media::IVideoSink* sink;
  utils::ImgSize size;
  media::VideoFramePool frames;
  std::unique_ptr<tex_utils::GpuToCpu> converter;
  std::weak_ptr<const void> owner;
  bool watches_owner;
  bool warned_uninitialised = false;
  std::deque<std::uint64_t> stamps;
  Clock::time_point start;
  bool started = false;
};

VideoWriteSink::VideoWriteSink(media::IVideoSink* sink, const utils::ImgSize& size_)
    : IVideoSinkFilter(size_), impl(std::make_unique<Impl>(sink, size_, std::weak_ptr<const void>(), false)) {}

VideoWriteSink::VideoWriteSink(media::IVideoSink* sink, const utils::ImgSize& size_,
                               std::weak_ptr<const void> sink_owner)
    : IVideoSinkFilter(size_), impl(std::make_unique<Impl>(sink, size_, std::move(sink_owner), true)) {}

VideoWriteSink::~VideoWriteSink() = default;

// common is null until a pipe calls init; Impl then logs once and writes nothing.
void VideoWriteSink::write(const std::shared_ptr<Texture>& texture) { impl->write(texture, common.get()); }

}  // namespace corvan::backend
