/*
 * Implements the DXGI entry points. CreateDXGIFactory makes a Factory and hands back the requested
 * interface. EnumAdapters reports the test-installed fake adapter list when there is one, and
 * otherwise a single adapter named after the GL renderer. CreateSwapChain turns the caller's
 * device into the layer's Device before building the chain. Each entry point clears its output,
 * then asks forced_result, so tests can make it fail.
 */
#include "d3d/factory.hpp"

#include <algorithm>

#include "d3d/adapter.hpp"
#include "d3d/device.hpp"
#include "d3d/fault_injection.hpp"
#include "d3d/swap_chain.hpp"
#include "platform/d3d11.hpp"

namespace platform::d3d {
namespace {

DXGI_ADAPTER_DESC describe(const std::u16string& name, std::uint64_t dedicated) {
  DXGI_ADAPTER_DESC desc{};
  // Description holds 128 UTF-16 units. At most 127 are copied, and the zero-initialised desc
  // keeps the last one as a terminator: a 200-unit name keeps its first 127.
  const std::size_t n = std::min<std::size_t>(name.size(), 127);
  std::copy_n(name.begin(), n, desc.Description);
  desc.DedicatedVideoMemory = dedicated;
  return desc;
}

// Each char becomes one char16_t unit, with no decoding.
std::u16string widen(const std::string& text) { return std::u16string(text.begin(), text.end()); }

}  // namespace

HRESULT Factory::EnumAdapters(UINT index, IDXGIAdapter** adapter) {
  if (!adapter) return E_INVALIDARG;
  *adapter = nullptr;
  if (const HRESULT forced = forced_result(testing::D3dCall::EnumAdapters); FAILED(forced)) return forced;
  std::vector<testing::FakeAdapter> fakes;
  if (fake_adapters(fakes)) {
    // Fake adapters answer only for the indices they hold; past the end, enumeration ends.
    if (index >= fakes.size()) return DXGI_ERROR_NOT_FOUND;
    *adapter = new Adapter(this, describe(fakes[index].description, fakes[index].dedicated_video_memory));
    return S_OK;
  }
  const std::string& renderer = renderer_name();
  // Without fakes there is one adapter, index 0, and none at all when GL reports no renderer.
  if (index > 0 || renderer.empty()) return DXGI_ERROR_NOT_FOUND;
  *adapter = new Adapter(this, describe(widen(renderer), 0));
  return S_OK;
}

HRESULT Factory::CreateSwapChain(IUnknown* device, DXGI_SWAP_CHAIN_DESC* desc, IDXGISwapChain** swap_chain) {
  if (!device || !desc || !swap_chain) return DXGI_ERROR_INVALID_CALL;
  *swap_chain = nullptr;
  if (const HRESULT forced = forced_result(testing::D3dCall::CreateSwapChain); FAILED(forced)) return forced;
  ID3D11Device* d3d = nullptr;
  if (FAILED(device->QueryInterface(__uuidof(ID3D11Device), reinterpret_cast<void**>(&d3d))))
    return DXGI_ERROR_INVALID_CALL;
  SwapChain* created = nullptr;
  const HRESULT hr = SwapChain::create(static_cast<Device*>(d3d), *desc, &created);
  // Drops the reference QueryInterface added; on failure the output stays null.
  d3d->Release();
  if (SUCCEEDED(hr)) *swap_chain = created;
  return hr;
}

}  // namespace platform::d3d

HRESULT CreateDXGIFactory(REFIID riid, void** factory) {
  if (!factory) return E_INVALIDARG;
  *factory = nullptr;
  if (const HRESULT forced = platform::d3d::forced_result(platform::testing::D3dCall::CreateDXGIFactory);
      FAILED(forced))
    return forced;
  auto* created = new platform::d3d::Factory;
  const HRESULT hr = created->QueryInterface(riid, factory);
  // Drops the creation reference, so only the one QueryInterface handed out remains; an
  // unsupported riid leaves none.
  created->Release();
  return hr;
}
