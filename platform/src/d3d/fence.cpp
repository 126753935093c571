#include "d3d/fence.hpp"

namespace platform::d3d {

void Fence::Value::set(UINT64 value) {
  {
    std::lock_guard lock(mutex);
    completed = value;
  }
  changed.notify_all();
}

Fence::Fence(Device* device, UINT64 initial) : DeviceChild(device), value_(std::make_shared<Value>()) {
  value_->completed = initial;
}

HRESULT Fence::SetEventOnCompletion(UINT64 value, HANDLE event) {
  // The layer has no event objects; a caller that wants to wait passes none.
  if (event != nullptr) return E_INVALIDARG;
  std::unique_lock lock(value_->mutex);
  value_->changed.wait(lock, [&] { return value_->completed >= value; });
  return S_OK;
}

UINT64 Fence::GetCompletedValue() {
  std::lock_guard lock(value_->mutex);
  return value_->completed;
}

}  // namespace platform::d3d
