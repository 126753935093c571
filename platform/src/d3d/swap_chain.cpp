#include "d3d/swap_chain.hpp"

#include <X11/Xlib.h>
#include <epoxy/egl.h>

#include "d3d/fault_injection.hpp"
#include "d3d/gl_exec.hpp"
#include "d3d/texture.hpp"
#include "window/display_backend.hpp"

namespace platform::d3d {

HRESULT SwapChain::create(Device* device, const DXGI_SWAP_CHAIN_DESC& desc, SwapChain** out) {
  if (desc.BufferCount < 1 || desc.SampleDesc.Count != 1) return DXGI_ERROR_INVALID_CALL;
  if (desc.BufferDesc.Format != DXGI_FORMAT_R8G8B8A8_UNORM && desc.BufferDesc.Format != DXGI_FORMAT_B8G8R8A8_UNORM)
    return DXGI_ERROR_INVALID_CALL;
  if ((desc.SwapEffect == DXGI_SWAP_EFFECT_FLIP_SEQUENTIAL || desc.SwapEffect == DXGI_SWAP_EFFECT_FLIP_DISCARD) &&
      desc.BufferCount < 2)
    return DXGI_ERROR_INVALID_CALL;
  if (device->removed()) return DXGI_ERROR_DEVICE_REMOVED;
  NativeWindow native;
  if (desc.OutputWindow == nullptr || !native_window(desc.OutputWindow, native)) return DXGI_ERROR_INVALID_CALL;

  auto* chain = new SwapChain(device);
  chain->desc_ = desc;
  chain->native_ = native;
  chain->shown_ = shown_picture(native, desc.OutputWindow);
  UINT width = desc.BufferDesc.Width, height = desc.BufferDesc.Height;
  if (width == 0 || height == 0) {
    UINT client_width = 0, client_height = 0;
    client_size(desc.OutputWindow, client_width, client_height);
    if (width == 0) width = client_width;
    if (height == 0) height = client_height;
  }
  if (const HRESULT hr = chain->make_back_buffer(width, height); FAILED(hr)) {
    chain->Release();
    return hr;
  }

  const EglPlatform& platform = egl_platform();
  if (native.x_display && platform.x11) {
    bool created = false;
    device->gl().call([chain, &created, &platform](GlExec&) {
      const auto display = static_cast<EGLDisplay>(platform.display);
      const EGLint attributes[] = {
          EGL_SURFACE_TYPE,    EGL_WINDOW_BIT, EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8,
          EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
      EGLConfig config = nullptr;
      EGLint count = 0;
      if (!eglChooseConfig(display, attributes, &config, 1, &count) || count < 1) return;
      unsigned long window = chain->native_.x_window;  // an X11 Window
      EGLSurface surface = eglCreatePlatformWindowSurfaceEXT(display, config, &window, nullptr);
      if (surface == EGL_NO_SURFACE) return;
      chain->surface_ = surface;
      created = true;
    });
    if (!created) {
      chain->Release();
      return DXGI_ERROR_INVALID_CALL;
    }
  }
  chain->desc_.BufferDesc.Width = width;
  chain->desc_.BufferDesc.Height = height;
  *out = chain;
  return S_OK;
}

HRESULT SwapChain::make_back_buffer(UINT width, UINT height) {
  D3D11_TEXTURE2D_DESC desc{};
  desc.Width = width ? width : 1;
  desc.Height = height ? height : 1;
  desc.MipLevels = 1;
  desc.ArraySize = 1;
  desc.Format = desc_.BufferDesc.Format;
  desc.SampleDesc = {1, 0};
  desc.Usage = D3D11_USAGE_DEFAULT;
  desc.BindFlags = D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE;
  Texture* texture = nullptr;
  if (const HRESULT hr = Texture::create(device_, desc, nullptr, &texture); FAILED(hr)) return hr;
  if (back_buffer_) back_buffer_->Release();
  back_buffer_ = texture;
  return S_OK;
}

void SwapChain::wait_for_frame_slot() {
  std::unique_lock lock(frames_mutex_);
  // Bounded, so that a GL thread that stopped running work cannot hang the caller.
  frames_done_.wait_for(lock, std::chrono::seconds(2), [this] { return frames_queued_ < kMaxFrameLatency; });
  ++frames_queued_;
}

void SwapChain::frame_shown() {
  {
    std::lock_guard lock(frames_mutex_);
    --frames_queued_;
  }
  frames_done_.notify_one();
}

HRESULT SwapChain::Present(UINT, UINT) {
  if (const HRESULT forced = forced_result(testing::D3dCall::Present); FAILED(forced)) return forced;
  if (device_->removed()) return DXGI_ERROR_DEVICE_REMOVED;
  GlTexture* texture = back_buffer_->gl();
  wait_for_frame_slot();
  if (surface_) {
    // An uncovered window shows the server's background until it is drawn
    // again: its Expose, if the server sent it since the window's events were
    // last read, must count for this present, not the next.
    window::display().poll();
    void* context = device_->gl().egl_context();
    device_->gl().record([this, texture, context](GlExec& e) {
      struct Shown {
        SwapChain* chain;
        ~Shown() { chain->frame_shown(); }
      } shown{this};
      const auto display = static_cast<EGLDisplay>(egl_platform().display);
      const auto surface = static_cast<EGLSurface>(surface_);
      // The window's size is a round trip to the server. The size last asked
      // stands until the window system reports a change there (a resize or
      // an uncovering counts as an exposure), so that a present left out as
      // unchanged costs none; one carried out asks again for its blit.
      const std::uint64_t exposures = window_exposures();
      const bool sized = sized_at_exposures_ == exposures && sized_at_exposures_ != kNeverSized;
      if (!sized) ask_surface_size(e, exposures);
      // The window already shows exactly this picture: nothing to draw.
      const std::lock_guard shown_lock(shown_->mutex);
      if (!e.present_needed(*shown_, texture, surface_width_, surface_height_, exposures)) return;
      if (sized) ask_surface_size(e, exposures);
      const UINT width = surface_width_, height = surface_height_;
      // With a framebuffer of our own still bound (the last draw's target),
      // making the window current does not bring its buffers up to date, and
      // the blit below went into a stale back buffer: the window lagged a frame.
      e.bind_default_framebuffer();
      if (!eglMakeCurrent(display, surface, surface, static_cast<EGLContext>(context))) {
        shown_->known = false;
        return;
      }
      // The context was first made current without a window, which leaves the
      // window framebuffer's draw buffer at GL_NONE.
      glNamedFramebufferDrawBuffer(0, GL_BACK);
      eglSwapInterval(display, 0);
      e.blit_to_default_framebuffer(texture, width, height);
      eglSwapBuffers(display, surface);
      // The frame reaches the server now, not whenever EGL's connection next
      // waits for a reply, and the server has taken its pixels before the
      // next frame is drawn where they were.
      XSync(static_cast<Display*>(egl_platform().x_display), False);
      ++e.counts.server_round_trips;
    });
  } else {
    const HWND window = desc_.OutputWindow;
    device_->gl().record([this, texture, window](GlExec& e) {
      struct Shown {
        SwapChain* chain;
        ~Shown() { chain->frame_shown(); }
      } shown{this};
      const UINT width = texture->desc.Width, height = texture->desc.Height;
      const std::lock_guard shown_lock(shown_->mutex);
      if (!e.present_needed(*shown_, texture, width, height, 0)) return;
      e.make_defined(texture);
      e.before_reading(texture);
      presented_.resize(std::size_t{width} * height * 4);
      glGetTextureImage(texture->name, 0, GL_RGBA, GL_UNSIGNED_BYTE, static_cast<GLsizei>(presented_.size()),
                        presented_.data());
      store_presented_image(window, width, height, presented_);
    });
  }
  return S_OK;
}

void SwapChain::ask_surface_size(GlExec& e, std::uint64_t exposures) {
  // The size EGL's surface has (EGL would ask the server the window's
  // geometry once for the width and once more for the height).
  ::Window root = 0;
  int x = 0, y = 0;
  unsigned width = 0, height = 0, border = 0, depth = 0;
  if (!XGetGeometry(static_cast<Display*>(egl_platform().x_display), native_.x_window, &root, &x, &y, &width, &height,
                    &border, &depth)) {
    width = height = 0;
  }
  ++e.counts.server_round_trips;
  surface_width_ = width;
  surface_height_ = height;
  sized_at_exposures_ = exposures;
}

HRESULT SwapChain::GetBuffer(UINT buffer, REFIID riid, void** surface) {
  if (!surface) return E_INVALIDARG;
  *surface = nullptr;
  if (const HRESULT forced = forced_result(testing::D3dCall::GetBuffer); FAILED(forced)) return forced;
  if (buffer != 0) return DXGI_ERROR_INVALID_CALL;
  return back_buffer_->QueryInterface(riid, surface);
}

HRESULT SwapChain::GetDesc(DXGI_SWAP_CHAIN_DESC* desc) {
  if (!desc) return E_INVALIDARG;
  *desc = desc_;
  desc->BufferDesc.Width = back_buffer_->desc().Width;
  desc->BufferDesc.Height = back_buffer_->desc().Height;
  return S_OK;
}

HRESULT SwapChain::ResizeBuffers(UINT buffer_count, UINT width, UINT height, DXGI_FORMAT format, UINT) {
  if (const HRESULT forced = forced_result(testing::D3dCall::ResizeBuffers); FAILED(forced)) return forced;
  if (device_->removed()) return DXGI_ERROR_DEVICE_REMOVED;
  // Work queued for the GL thread (the last present, a copy into the buffer)
  // holds the buffer until it has run, and command lists held back as
  // unchanged hold views of it until they are carried out or let go; those
  // are the runtime's references, not the caller's, so they are let go
  // first. Held-back lists are carried out as far as their outcome is not in
  // place (some of it may be read later), then let go.
  device_->gl().call([](GlExec& e) { e.carry_out_held_back(); });
  device_->gl().drain();
  // As in DXGI, every outside reference to the buffers must be gone.
  if (back_buffer_->ref_count() != 1) return DXGI_ERROR_INVALID_CALL;
  if (format != DXGI_FORMAT_UNKNOWN) {
    if (format != DXGI_FORMAT_R8G8B8A8_UNORM && format != DXGI_FORMAT_B8G8R8A8_UNORM) return DXGI_ERROR_INVALID_CALL;
    desc_.BufferDesc.Format = format;
  }
  if (buffer_count != 0) desc_.BufferCount = buffer_count;
  if (width == 0 || height == 0) {
    UINT client_width = 0, client_height = 0;
    client_size(desc_.OutputWindow, client_width, client_height);
    if (width == 0) width = client_width;
    if (height == 0) height = client_height;
  }
  if (const HRESULT hr = make_back_buffer(width, height); FAILED(hr)) return hr;
  desc_.BufferDesc.Width = back_buffer_->desc().Width;
  desc_.BufferDesc.Height = back_buffer_->desc().Height;
  return S_OK;
}

SwapChain::~SwapChain() {
  if (back_buffer_) back_buffer_->Release();
  // Queued presents use this object: tear the surface down after them, and wait.
  device_->gl().call([this](GlExec&) {
    if (!surface_) return;
    const auto display = static_cast<EGLDisplay>(egl_platform().display);
    if (eglGetCurrentSurface(EGL_DRAW) == surface_)
      eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, eglGetCurrentContext());
    eglDestroySurface(display, static_cast<EGLSurface>(surface_));
    // Nothing drawn into the window may reach the server after the window is gone.
    XSync(static_cast<Display*>(egl_platform().x_display), False);
  });
  device_->Release();
}

}  // namespace platform::d3d
