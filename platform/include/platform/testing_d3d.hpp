#pragma once
// Test hooks of the Direct3D 11 / DXGI layer: fault injection, a fake adapter
// list, device removal, and the last image a headless swap chain presented.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/d3d11.hpp"
#include "platform/driver_pacing.hpp"
#include "platform/work_counts.hpp"

namespace platform::testing {

// Calls whose result can be forced.
enum class D3dCall {
  CreateDXGIFactory,
  EnumAdapters,
  D3D11CreateDevice,
  CreateBuffer,
  CreateTexture2D,
  CreateShaderResourceView,
  CreateRenderTargetView,
  CreateDepthStencilView,
  CreateInputLayout,
  CreateVertexShader,
  CreatePixelShader,
  CreateGeometryShader,
  CreateBlendState,
  CreateDepthStencilState,
  CreateRasterizerState,
  CreateSamplerState,
  CreateDeferredContext,
  FinishCommandList,
  Map,
  CreateSwapChain,
  GetBuffer,
  ResizeBuffers,
  Present,
};

// The next `count` calls of `call` (on any device) return `result` and create nothing.
void fail_next(D3dCall call, HRESULT result, int count = 1);
// Forgets every pending forced result.
void clear_failures();

struct FakeAdapter {
  std::u16string description;
  std::uint64_t dedicated_video_memory = 0;
};
// Factories created afterwards enumerate exactly these adapters (an empty list
// enumerates none). Devices created on a fake adapter render with the real one.
void set_fake_adapters(std::vector<FakeAdapter> adapters);
// Back to the one real adapter.
void clear_fake_adapters();

// The device is lost: GetDeviceRemovedReason answers `reason`, creation calls,
// Map and Present answer DXGI_ERROR_DEVICE_REMOVED.
void remove_device(ID3D11Device* device, HRESULT reason);

// Waits until the device's GL thread has run everything queued so far.
void finish_device(ID3D11Device* device);
// Waits until the driver too has drawn everything queued so far: a frame's
// picture is whole only then, however far the driver's threads fell behind.
void finish_driver(ID3D11Device* device);

using WorkCounts = ::platform::WorkCounts;
// Waits for the work queued so far, then answers.
WorkCounts work_counts(ID3D11Device* device);

// Waits for the work queued so far to run and be let go of, then answers
// the bytes of the blocks the device records work in, whether in use or
// kept for reuse: its queue's, its immediate context's batches and the
// recording streams deferred contexts gave back (not those of a command
// list still held). They grow with how much work has been in flight at
// once, whatever it drew, and stay for the device's later work.
std::uint64_t recording_bytes(ID3D11Device* device);

// Whether work that would leave every pixel as it is gets left out (process
// wide; on at start). Off, every command list and present runs, as a
// reference to compare with.
void set_skip_unchanged_work(bool skip);
bool skip_unchanged_work();
// Devices made afterwards hold back at most `held_back` command lists and
// remember the lists they went through for at least `known_window` lists
// after (0: the layer's own numbers), so that a test reaches what happens
// when either runs out.
void set_work_skipping_limits(std::size_t held_back, std::uint64_t known_window);
// From now on, Mesa's software rasteriser is told to start on its draws
// (and waited for, up to those of two rounds before) every `draws` draws;
// 0: the layer's own rounds (see platform/driver_pacing.hpp);
// kNoDriverPacing: never, leaving it to the driver, a reference to compare
// with.
using ::platform::kNoDriverPacing;
void set_driver_pacing(std::uint32_t draws);
// What the window system's report of an uncovered window does: the next
// present draws its picture again.
void note_window_exposed();
// How many such reports (and of windows moved or resized) the process has
// read from its connection so far: the server sends them to that connection
// whenever it pleases, whatever another connection has been answered.
std::uint64_t window_exposures();

// Holds the device's GL thread at the work queued so far until the returned
// function is called (once); what is queued meanwhile waits behind it.
std::function<void()> hold_device(ID3D11Device* device);

// A window handle for a swap chain without the window system. `x_display`/`x_window` name an X11 window
// (Display* and Window) to present into; null/0 make a headless window of the
// given client size.
HWND make_swap_chain_window(void* x_display, unsigned long x_window, UINT width, UINT height);
void set_swap_chain_window_size(HWND window, UINT width, UINT height);
void destroy_swap_chain_window(HWND window);

// The last image presented to a window: tightly packed RGBA8, row 0 at the top.
struct PresentedImage {
  UINT width = 0;
  UINT height = 0;
  std::vector<std::uint8_t> rgba;
};
bool last_presented_image(HWND window, PresentedImage& image);

}  // namespace platform::testing
