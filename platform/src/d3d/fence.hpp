#pragma once
// ID3D11Fence: a value that the device's GL thread raises when it reaches a
// Signal queued on the immediate context.

#include <condition_variable>
#include <memory>
#include <mutex>

#include "d3d/device_child.hpp"

namespace platform::d3d {

class Fence final : public DeviceChild<ID3D11Fence> {
 public:
  // What a queued Signal sets; shared with the queued command, so that the GL
  // thread never lets go of a device object itself.
  struct Value {
    std::mutex mutex;
    std::condition_variable changed;
    UINT64 completed = 0;
    void set(UINT64 value);
  };

  Fence(Device* device, UINT64 initial);
  HRESULT SetEventOnCompletion(UINT64 value, HANDLE event) override;
  UINT64 GetCompletedValue() override;
  const std::shared_ptr<Value>& value() const { return value_; }

 protected:
  ~Fence() override = default;

 private:
  std::shared_ptr<Value> value_;
};

}  // namespace platform::d3d
