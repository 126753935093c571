/*
 * Wraps a DXGI flip-model swap chain for one surface's window and keeps its buffer 0 registered in
 * the TextureManager as a Texture handle. present shows a frame under the device group's mutex,
 * then calls resize when the window's client size differs from the last recorded size. resize
 * swaps a new Direct3D buffer in behind the same texture id. depth_target builds a depth-stencil
 * texture on first use and rebuilds it when the back buffer's size changes.
 */
#include "backend/device/swap_chain.hpp"

#include <spdlog/logger.h>

#include <mutex>

#include "backend/device/d3d_descriptions.hpp"
#include "backend/device/errors.hpp"
#include "foundation/loggers.hpp"

namespace corvan::backend {

namespace {

bool same_size(const SurfaceSize& a, const SurfaceSize& b) { return a.width == b.width && a.height == b.height; }

}  // namespace

SwapChainDX11::SwapChainDX11(IDXGIFactory* factory, DevGroup& group_, SurfaceContext* surface_,
                             TextureManager& textures_)
    : group(group_), surface(surface_), textures(textures_) {
  // Width and height 0 let DXGI take the size from the output window's client area; the
  // flip-sequential effect needs at least two buffers and single sampling, hence BufferCount 2 and
  // SampleDesc {1, 0}.
  DXGI_SWAP_CHAIN_DESC desc{};
  desc.BufferDesc.Width = 0;
  desc.BufferDesc.Height = 0;
  desc.BufferDesc.RefreshRate = {0, 0};
  desc.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  desc.BufferDesc.ScanlineOrdering = DXGI_MODE_SCANLINE_ORDER_UNSPECIFIED;
  desc.BufferDesc.Scaling = DXGI_MODE_SCALING_UNSPECIFIED;
  desc.SampleDesc = {1, 0};
  desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
  desc.BufferCount = 2;
  desc.OutputWindow = surface->native_handle();
  desc.Windowed = TRUE;
  desc.SwapEffect = DXGI_SWAP_EFFECT_FLIP_SEQUENTIAL;
  desc.Flags = 0;
  if (factory->CreateSwapChain(group.device.get(), &desc, swap_chain.put()) < 0 || !swap_chain) {
    fail<excpt::ResourceAllocationError>("Error in Creating SwapChain");
  }
  // Buffer 0 is registered once here; later resizes install a new Direct3D texture behind this
  // same id rather than making a new handle.
  back_buffer_ = textures.create_texture("Swap Chain Bck", fetch_buffer());
  last_size = surface->client_size();
}

// Releases this object's texture handles before the swap chain itself.
SwapChainDX11::~SwapChainDX11() {
  depth_target_.reset();
  back_buffer_.reset();
  swap_chain = nullptr;
}

winrt::com_ptr<ID3D11Texture2D> SwapChainDX11::fetch_buffer() const {
  winrt::com_ptr<ID3D11Texture2D> buffer;
  check_hr(swap_chain->GetBuffer(0, __uuidof(ID3D11Texture2D), buffer.put_void()));
  return buffer;
}

void SwapChainDX11::present() {
  {
    std::lock_guard lock(group.mutex);
    // Sync interval 0 means no wait for vertical blank. The lock scope ends before resize, which
    // locks the same mutex itself.
    swap_chain->Present(0, 0);
  }
  if (same_size(surface->client_size(), last_size)) return;
  resize();
}

void SwapChainDX11::resize() {
  // The resize uses the immediate context like a command list does, so it
  // takes the device mutex again rather than overlapping the worker thread.
  std::lock_guard lock(group.mutex);
  winrt::com_ptr<ID3D11DeviceContext> context;
  group.device->GetImmediateContext(context.put());
  // ResizeBuffers fails while references to the buffers remain, so the manager's references to the
  // back buffer and depth texture are dropped, and the context is flushed and unbound first.
  textures.release_resource(back_buffer_);
  if (depth_target_) textures.release_resource(depth_target_);
  context->Flush();
  context->ClearState();
  // Zero width and height size the buffers to the window's client area again.
  const HRESULT resized = swap_chain->ResizeBuffers(2, 0, 0, DXGI_FORMAT_R8G8B8A8_UNORM, 0);
  if (resized < 0) {
    // The buffers keep their old size and the next present tries again; the
    // textures must not stay without their resources meanwhile.
    textures.replace_resource(back_buffer_->id, fetch_buffer());
    depth_target_.reset();
    check_hr(resized);
  }
  device_logger()->info("Swap Chain Buffers Resize");
  // Re-fetching buffer 0 rebuilds the handle's levels at the new size. Dropping the depth handle
  // makes depth_target build a new one, and last_size changes only after success.
  textures.replace_resource(back_buffer_->id, fetch_buffer());
  depth_target_.reset();
  last_size = surface->client_size();
}

SurfaceSize SwapChainDX11::back_buffer_size() {
  const D3D11_TEXTURE2D_DESC desc = dx11::description_of(fetch_buffer().get());
  return {desc.Width, desc.Height};
}

std::shared_ptr<Texture> SwapChainDX11::back_buffer() {
  textures.replace_resource(back_buffer_->id, fetch_buffer());
  return back_buffer_;
}

std::vector<ImageView> SwapChainDX11::back_buffer_levels() {
  textures.replace_resource(back_buffer_->id, fetch_buffer());
  std::vector<ImageView> levels;
  levels.reserve(back_buffer_->levels.size());
  for (std::uint32_t level = 0; level < back_buffer_->levels.size(); ++level) {
    levels.push_back(ImageView{back_buffer_.get(), level});
  }
  return levels;
}

std::shared_ptr<Texture> SwapChainDX11::make_depth_target(const D3D11_TEXTURE2D_DESC& buffer) {
  TextureDesc desc;
  desc.generate_mip_map = false;
  desc.meta = utils::ImageMetaData(utils::ImgSize{buffer.Width, buffer.Height}, utils::pix::Depth24Stencil8);
  desc.target = texture::target_type::texture_2d;
  desc.samples = texture::sample_bits::x1;
  return textures.create_depth_texture("Swap_Chain Target", desc);
}

std::shared_ptr<Texture> SwapChainDX11::depth_target() {
  // The size check below also catches a target made before a resize: a 1280x720 target is replaced
  // once the buffer is 1920x1080.
  if (!depth_target_) depth_target_ = make_depth_target(dx11::description_of(fetch_buffer().get()));
  const D3D11_TEXTURE2D_DESC buffer = dx11::description_of(fetch_buffer().get());
  const utils::ImgSize& depth_size = depth_target_->levels.at(0).meta.size;
  if (depth_size.width != buffer.Width || depth_size.height != buffer.Height) {
    depth_target_ = make_depth_target(buffer);
  }
  return depth_target_;
}

}  // namespace corvan::backend
