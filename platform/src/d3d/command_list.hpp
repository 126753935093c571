#pragma once
// ID3D11CommandList: the commands a deferred context recorded, with a
// reference to every object they use, replayable any number of times.

#include <memory>
#include <vector>

#include "d3d/command_stream.hpp"
#include "d3d/device_child.hpp"

namespace platform::d3d {

class CommandList final : public DeviceChild<ID3D11CommandList> {
 public:
  CommandList(Device* device, std::unique_ptr<CommandStream> stream, std::vector<IUnknown*> kept)
      : DeviceChild(device), stream_(std::move(stream)), kept_(std::move(kept)) {}
  UINT GetContextFlags() override { return 0; }
  CommandStream& stream() { return *stream_; }

 protected:
  ~CommandList() override {
    device_->give_back_recording_stream(std::move(stream_));
    for (IUnknown* object : kept_) object->Release();
  }

 private:
  std::unique_ptr<CommandStream> stream_;
  std::vector<IUnknown*> kept_;
};

}  // namespace platform::d3d
