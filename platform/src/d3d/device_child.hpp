#pragma once
// Base of every object a device makes. Objects keep the device's GL thread
// alive (an internal reference), but only outside references keep the device
// itself in use, so what its immediate context still binds does not leak it.

#include "d3d/device.hpp"

namespace platform::d3d {

template <class Interface>
class DeviceChild : public platform::ComObject<Interface> {
 public:
  explicit DeviceChild(Device* device) : device_(device) { device_->add_internal(); }
  void GetDevice(ID3D11Device** device) override {
    device_->AddRef();
    *device = device_;
  }
  Device* device() const { return device_; }

 protected:
  ~DeviceChild() override { device_->release_internal(); }
  Device* device_;
};

}  // namespace platform::d3d
