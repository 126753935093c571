#pragma once
// Presenting rendered frames into one surface's window.

#include <memory>
#include <vector>

#include "backend/device/dev_group.hpp"
#include "backend/device/surface_context.hpp"
#include "backend/device/texture_manager.hpp"
#include "platform/dxgi.hpp"
#include "platform/winrt.hpp"

namespace corvan::backend {

class ISwapChain {
 public:
  virtual ~ISwapChain() = default;
  virtual void present() = 0;
  virtual SurfaceSize back_buffer_size() = 0;
  // One entry per level of the back-buffer texture.
  virtual std::vector<ImageView> back_buffer_levels() = 0;
  virtual std::shared_ptr<Texture> back_buffer() { return {}; }
  virtual void reserved_op() = 0;
};

// A two-buffer flip-model swap chain whose back buffer is the registered
// texture "Swap Chain Bck".
class SwapChainDX11 : public ISwapChain {
 public:
  // Throws excpt::ResourceAllocationError "Error in Creating SwapChain" (logged).
  SwapChainDX11(IDXGIFactory* factory, DevGroup& group, SurfaceContext* surface, TextureManager& textures);
  ~SwapChainDX11() override;

  // Presents without waiting for vertical blank; when the surface changed size
  // since the buffers were sized, resizes them afterwards.
  void present() override;
  SurfaceSize back_buffer_size() override;
  std::vector<ImageView> back_buffer_levels() override;
  std::shared_ptr<Texture> back_buffer() override;
  void reserved_op() override {}

  // The "Swap_Chain Target" depth texture at the back buffer's size, made on
  // first use and again when the size changed.
  std::shared_ptr<Texture> depth_target();

 private:
  winrt::com_ptr<ID3D11Texture2D> fetch_buffer() const;
  void resize();
  std::shared_ptr<Texture> make_depth_target(const D3D11_TEXTURE2D_DESC& buffer);

  DevGroup& group;
  SurfaceContext* surface;
  TextureManager& textures;
  winrt::com_ptr<IDXGISwapChain> swap_chain;
  std::shared_ptr<Texture> back_buffer_;
  std::shared_ptr<Texture> depth_target_;
  SurfaceSize last_size;
};

}  // namespace corvan::backend
