/*
 * Opens the graphics hardware in three steps: a DXGI factory, an adapter picked by ranking every
 * enumerated adapter, and a Direct3D 11 device with its immediate context on that adapter.
 * Creating a device records it as the process-wide device under a mutex. A DevGroup's destructor
 * clears that record only when it still points at its own device. Readers get either the raw
 * pointer or a counted reference, both taken under the same mutex.
 */
#include "backend/device/adapter.hpp"

#include <spdlog/logger.h>

#include <algorithm>
#include <climits>
#include <cwchar>
#include <mutex>
#include <stdexcept>

#include "backend/device/errors.hpp"
#include "foundation/loggers.hpp"

namespace corvan::backend {

namespace {

// The process-wide device: the newest device, forgotten when it is destroyed,
// so that the result check never reaches a device that no longer exists.
std::mutex global_mutex;
// Not a counted reference; it only names the device, so the DevGroup destructor must clear it.
ID3D11Device* global = nullptr;

void remember_global_device(ID3D11Device* device) {
  std::lock_guard lock(global_mutex);
  // The newest device replaces any earlier one, which stays alive but is no longer returned by
  // global_device.
  global = device;
}

// rfind starting at position 0 can match only at the start, so "AMD Radeon" matches "AMD" but
// "Intel AMD" does not.
bool starts_with(const std::wstring& text, const wchar_t* prefix) { return text.rfind(prefix, 0) == 0; }

std::wstring description_text(const DXGI_ADAPTER_DESC& desc) {
  std::wstring text;
  // Description is a fixed-size array; copying stops at its first NUL, or takes the whole array
  // when there is none.
  for (const WCHAR c : desc.Description) {
    if (c == 0) break;
    text.push_back(static_cast<wchar_t>(c));
  }
  return text;
}

}  // namespace

DevGroup::~DevGroup() {
  std::lock_guard lock(global_mutex);
  // Compared first so that destroying an older group does not erase a newer device recorded after
  // it.
  if (global == device.get()) global = nullptr;
}

ID3D11Device* global_device() {
  std::lock_guard lock(global_mutex);
  return global;
}

winrt::com_ptr<ID3D11Device> global_device_ref() {
  std::lock_guard lock(global_mutex);
  winrt::com_ptr<ID3D11Device> device;
  // copy_from takes a reference while the lock is held, and a null record yields an empty pointer.
  device.copy_from(global);
  return device;
}

bool is_preferred_adapter(const std::wstring& description) {
  return starts_with(description, L"NVIDIA") || starts_with(description, L"AMD");
}

void order_adapters(std::vector<AdapterInfo>& adapters) {
  std::stable_sort(adapters.begin(), adapters.end(), [](const AdapterInfo& a, const AdapterInfo& b) {
    // Only a preferred adapter can go ahead of another one. Example: preferred A with 4 GB, other
    // B with 8 GB, preferred C with 8 GB sort as C, A, B. Adapters that are not preferred, and
    // preferred adapters with equal memory, keep their order because the sort is stable.
    return a.preferred && (!b.preferred || a.dedicated_video_memory > b.dedicated_video_memory);
  });
}

std::string narrow_description(const std::wstring& description) {
  std::string text;
  std::mbstate_t state{};
  char buffer[MB_LEN_MAX];
  for (const wchar_t c : description) {
    // The shift state is carried from one character to the next, and MB_LEN_MAX bytes hold the
    // longest sequence a single character can produce.
    const std::size_t length = std::wcrtomb(buffer, c, &state);
    if (length == static_cast<std::size_t>(-1)) throw std::range_error("bad conversion");
    text.append(buffer, length);
  }
  return text;
}

winrt::com_ptr<IDXGIFactory> create_dxgi_factory() {
  winrt::com_ptr<IDXGIFactory> factory;
  if (CreateDXGIFactory(__uuidof(IDXGIFactory), factory.put_void()) != S_OK) {
    fail<excpt::ResourceAllocationError>("Cannot Create DXGI Factory");
  }
  return factory;
}

winrt::com_ptr<IDXGIAdapter> choose_adapter(IDXGIFactory* factory) {
  std::vector<AdapterInfo> adapters;
  // The index rises until EnumAdapters reports DXGI_ERROR_NOT_FOUND; it is saved so the winner can
  // be opened again after sorting.
  for (UINT index = 0;; ++index) {
    winrt::com_ptr<IDXGIAdapter> adapter;
    if (factory->EnumAdapters(index, adapter.put()) == DXGI_ERROR_NOT_FOUND) break;
    // Zeroed first, so an adapter whose description is not filled gets empty text, is not
    // preferred, and counts zero memory.
    DXGI_ADAPTER_DESC desc{};
    adapter->GetDesc(&desc);
    AdapterInfo info;
    info.description = description_text(desc);
    info.preferred = is_preferred_adapter(info.description);
    info.dedicated_video_memory = desc.DedicatedVideoMemory;
    info.index = index;
    adapters.push_back(std::move(info));
  }
  if (adapters.empty()) fail<excpt::ResourceAllocationError>("No DxAdapters");
  order_adapters(adapters);

  const AdapterInfo& chosen = adapters.front();
  device_logger()->info("Choosen Adapter {}", narrow_description(chosen.description));
  // The winner is opened again by its saved index, because each adapter from the loop is released
  // at the end of its iteration.
  winrt::com_ptr<IDXGIAdapter> adapter;
  if (factory->EnumAdapters(chosen.index, adapter.put()) != S_OK || !adapter) {
    fail<excpt::ResourceAllocationError>("Problem Retreived GI Adapter");
  }
  return adapter;
}

DevGroup create_d3d11_device(IDXGIAdapter* adapter) {
  // Tried from the highest level down; the level actually granted is written to reached.
  static constexpr D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_1,
                                                 D3D_FEATURE_LEVEL_10_0};
  winrt::com_ptr<ID3D11Device> device;
  winrt::com_ptr<ID3D11DeviceContext> context;
  D3D_FEATURE_LEVEL reached{};
  // An explicit adapter requires D3D_DRIVER_TYPE_UNKNOWN. The three levels are passed with their
  // count.
  const HRESULT result = D3D11CreateDevice(adapter, D3D_DRIVER_TYPE_UNKNOWN, nullptr, 0, levels, 3, D3D11_SDK_VERSION,
                                           device.put(), &reached, context.put());
  if (result == E_INVALIDARG) {
    log_error("Invalid Args during Device Creation");
    fail<excpt::InvalidConfigError>("Invalid Args during Device Creation");
  }
  if (result == DXGI_ERROR_SDK_COMPONENT_MISSING) {
    log_error("Error SDK Component Missing");
    fail<excpt::ResourceAllocationError>("Error SDK Component Missing");
  }
  if (result != S_OK) fail<excpt::ResourceAllocationError>("Failed to Create D3D11 Device");
  // Recorded only after creation succeeded, so a failed attempt never replaces the process-wide
  // device.
  remember_global_device(device.get());
  // The device goes first and the context third; the middle member is left default-constructed.
  return DevGroup{std::move(device), {}, std::move(context)};
}

}  // namespace corvan::backend
