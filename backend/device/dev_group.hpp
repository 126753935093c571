#pragma once
// The Direct3D device with its immediate context and the mutex that guards it.

#include <mutex>

#include "platform/d3d11.hpp"
#include "platform/winrt.hpp"

namespace corvan::backend {

struct DevGroup {
  winrt::com_ptr<ID3D11Device> device;
  // Guards every call on `context`: immediate reads, writes and copies,
  // command-list execution on the worker, presentation.
  std::mutex mutex;
  winrt::com_ptr<ID3D11DeviceContext> context;

  // Stops the process-wide device record from naming this device.
  ~DevGroup();
};

}  // namespace corvan::backend
