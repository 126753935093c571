#pragma once
// IDXGISwapChain: a flip-model chain whose buffer 0 is always the same
// texture object. Present blits it into the window's EGL surface (flipped to
// the window's bottom-up rows), or, for a headless window, keeps a copy of it.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "d3d/device.hpp"
#include "d3d/window_surface.hpp"
#include "platform/dxgi.hpp"

namespace platform::d3d {

class GlExec;
class Texture;

class SwapChain final : public platform::ComObject<IDXGISwapChain> {
 public:
  static HRESULT create(Device* device, const DXGI_SWAP_CHAIN_DESC& desc, SwapChain** swap_chain);

  HRESULT GetParent(REFIID, void** parent) override {
    if (parent) *parent = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT GetDevice(REFIID riid, void** device) override { return device_->QueryInterface(riid, device); }
  HRESULT Present(UINT sync_interval, UINT flags) override;
  HRESULT GetBuffer(UINT buffer, REFIID riid, void** surface) override;
  HRESULT GetDesc(DXGI_SWAP_CHAIN_DESC* desc) override;
  HRESULT ResizeBuffers(UINT buffer_count, UINT width, UINT height, DXGI_FORMAT format, UINT flags) override;

 protected:
  ~SwapChain() override;

 private:
  explicit SwapChain(Device* device) : device_(device) { device_->AddRef(); }
  HRESULT make_back_buffer(UINT width, UINT height);
  void wait_for_frame_slot();
  // Asks the server the window's size for a present, which answers for the
  // window system's count of exposures so far (GL thread).
  void ask_surface_size(GlExec& e, std::uint64_t exposures);
  void frame_shown();

  Device* device_;
  DXGI_SWAP_CHAIN_DESC desc_{};
  NativeWindow native_;
  std::shared_ptr<ShownPicture> shown_;  // what the window shows, whichever device presented it
  Texture* back_buffer_ = nullptr;
  void* surface_ = nullptr;              // EGLSurface, GL thread only
  std::vector<std::uint8_t> presented_;  // GL thread only
  // The window's size as last asked of the server, and the exposure count
  // then (GL thread only).
  static constexpr std::uint64_t kNeverSized = ~std::uint64_t{0};
  UINT surface_width_ = 0;
  UINT surface_height_ = 0;
  std::uint64_t sized_at_exposures_ = kNeverSized;

  // Presents not yet carried out by the GL thread. As with DXGI's default
  // frame latency, a fourth Present waits for the oldest one, so a GL thread
  // slower than the caller cannot let queued frames pile up without bound.
  static constexpr int kMaxFrameLatency = 3;
  std::mutex frames_mutex_;
  std::condition_variable frames_done_;
  int frames_queued_ = 0;
};

}  // namespace platform::d3d
