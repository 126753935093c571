/*
 * Records a deferred context's commands into a stream borrowed from the device's pool and keeps a
 * reference on each object passed to keep(). FinishCommandList moves both the stream and those
 * references into a new CommandList and borrows a fresh stream, while the destructor returns its
 * stream and drops its internal reference on the device.
 */
#include "d3d/deferred_context.hpp"

#include "d3d/command_list.hpp"

namespace platform::d3d {

DeferredContext::DeferredContext(Device* device) : stream_(device->take_recording_stream()) {
  device_ = device;
  device_->add_internal();
  kept_.reserve(64);
}

DeferredContext::~DeferredContext() {
  release_bindings();
  drop_recording();
  device_->give_back_recording_stream(std::move(stream_));
  device_->release_internal();
}

void DeferredContext::keep(IUnknown* object) {
  // Only a repeat of the last kept object is skipped: keeping A, A, B, A stores A, B, A.
  if (!kept_.empty() && kept_.back() == object) return;
  object->AddRef();
  kept_.push_back(object);
}

void DeferredContext::drop_recording() {
  stream_->clear();
  for (IUnknown* object : kept_) object->Release();
  kept_.clear();
}

HRESULT DeferredContext::FinishCommandList(BOOL, ID3D11CommandList** list) {
  if (list == nullptr) return E_INVALIDARG;
  *list = nullptr;
  if (const HRESULT forced = forced_result(testing::D3dCall::FinishCommandList); FAILED(forced)) {
    drop_recording();
    release_bindings();
    return forced;
  }
  if (device_->removed()) return DXGI_ERROR_DEVICE_REMOVED;
  std::vector<IUnknown*> kept;
  kept.swap(kept_);
  kept_.reserve(64);
  auto stream = std::exchange(stream_, device_->take_recording_stream());
  *list = new CommandList(device_, std::move(stream), std::move(kept));
  // The next recording starts from the default state again.
  release_bindings();
  return S_OK;
}

}  // namespace platform::d3d
