#pragma once
// A render filter that passes its pipe's image through unchanged and reads the
// colour output back into processor memory, handing it frame by frame to a
// video sink of the media engine (recorder, presentation window).

#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>

#include "backend/graph/device_context.hpp"
#include "backend/scene/filter.hpp"
#include "foundation/image.hpp"

namespace corvan::media {
class IVideoSink;
}

namespace corvan::backend {

class Device;
class Texture;

namespace tex_utils {
class TextureCopyPass;

// A queue of asynchronous texture read-backs that scales on the device first
// when the texture has another size than the one asked for.
class GpuToCpu {
 public:
  explicit GpuToCpu(Device& device);
  ~GpuToCpu();
  GpuToCpu(const GpuToCpu&) = delete;
  GpuToCpu& operator=(const GpuToCpu&) = delete;

  // Queues a read-back of `level` of the texture at `size`; a scaled copy is
  // read back by the next call. A missing level throws std::out_of_range.
  void schedule_transfer(const std::shared_ptr<Texture>& texture, const utils::ImgSize& size, unsigned level);
  // The images of the oldest queued read-back, waiting for it; empty when
  // nothing is queued.
  ImageList take_transfer();
  // Read-backs started and not taken yet.
  std::size_t queued() const { return transfers.size(); }
  // A scaled copy waits to be read back by the next schedule_transfer.
  bool read_pending() const { return copy_pending && pending_read != nullptr; }

 private:
  void start_read(Texture& texture, unsigned level);

  Device& device;
  std::unique_ptr<TextureCopyPass> copy_pass;
  std::function<void()> pending_read;
  std::deque<std::future<ImageList>> transfers;
  bool copy_pending = false;
};

}  // namespace tex_utils

class IVideoSinkFilter : public Filter {
 public:
  explicit IVideoSinkFilter(const utils::ImgSize& size_) : size(size_) {}
  ~IVideoSinkFilter() override;

  void init(std::unique_ptr<IFilterCommon>&& common_) override { common = std::move(common_); }
  // Writes the first colour texture, when there is one, and returns the input.
  PassTarget process(const Camera& camera, const Screen& screen, const PassTarget& input) override;
  virtual void write(const std::shared_ptr<Texture>& texture);

 protected:
  std::unique_ptr<IFilterCommon> common;
  utils::ImgSize size;
};

class VideoWriteSink : public IVideoSinkFilter {
 public:
  // `sink` is not owned and must outlive the filter.
  VideoWriteSink(media::IVideoSink* sink, const utils::ImgSize& size);
  // Writes only while `sink_owner` lives: the filter stays in its pipe when
  // the owner of the sink goes away, and then writes nothing.
  VideoWriteSink(media::IVideoSink* sink, const utils::ImgSize& size, std::weak_ptr<const void> sink_owner);
  ~VideoWriteSink() override;

  // Hands the frame read back during the previous processed frame to the sink
  // (stamped with the time since the first frame) and queues a read-back of
  // `texture`. A filter not yet initialised by a pipe writes nothing.
  void write(const std::shared_ptr<Texture>& texture) override;

 private:
  class Impl;
  std::unique_ptr<Impl> impl;
};

}  // namespace corvan::backend
