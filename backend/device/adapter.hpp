#pragma once
// Opening the graphics hardware: DXGI factory, adapter choice, device creation.

#include <cstdint>
#include <string>
#include <vector>

#include "backend/device/dev_group.hpp"
#include "platform/d3d11.hpp"
#include "platform/dxgi.hpp"
#include "platform/winrt.hpp"

namespace corvan::backend {

struct AdapterInfo {
  bool preferred = false;
  std::uint64_t dedicated_video_memory = 0;
  std::uint32_t index = 0;
  std::wstring description;
};

// True when the description begins with "NVIDIA" or "AMD" (case-sensitive).
bool is_preferred_adapter(const std::wstring& description);
// Preferred adapters first, by dedicated video memory from most to least; the
// rest keep their enumeration order.
void order_adapters(std::vector<AdapterInfo>& adapters);
// The description in the current C locale's narrow encoding; throws
// std::range_error "bad conversion" for a character it cannot represent.
std::string narrow_description(const std::wstring& description);

winrt::com_ptr<IDXGIFactory> create_dxgi_factory();
winrt::com_ptr<IDXGIAdapter> choose_adapter(IDXGIFactory* factory);
DevGroup create_d3d11_device(IDXGIAdapter* adapter);

// The device created last and still alive; not owned, possibly null.
ID3D11Device* global_device();
// The same with a counted reference, safe against the device's destruction.
winrt::com_ptr<ID3D11Device> global_device_ref();

}  // namespace corvan::backend
