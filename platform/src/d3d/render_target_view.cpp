#include "d3d/render_target_view.hpp"

#include "d3d/gl_exec.hpp"
#include "d3d/texture.hpp"

namespace platform::d3d {

bool attachment_range(const D3D11_TEXTURE2D_DESC& t, UINT mip_slice, UINT first_slice, UINT slice_count, bool array,
                      UINT& level, INT& layer) {
  if (mip_slice >= t.MipLevels) return false;
  level = mip_slice;
  layer = t.ArraySize > 1 ? 0 : -1;
  if (array) {
    if (slice_count == UINT(-1)) slice_count = t.ArraySize - first_slice;
    if (slice_count == 0 || first_slice + slice_count > t.ArraySize) return false;
    layer = slice_count == 1 && t.ArraySize > 1 ? static_cast<INT>(first_slice) : -1;
  }
  return true;
}

HRESULT RenderTargetView::create(Device* device, ID3D11Resource* resource,
                                 const D3D11_RENDER_TARGET_VIEW_DESC* requested, RenderTargetView** out) {
  if (resource == nullptr) return E_INVALIDARG;
  D3D11_RESOURCE_DIMENSION dimension{};
  resource->GetType(&dimension);
  if (dimension != D3D11_RESOURCE_DIMENSION_TEXTURE2D) return E_INVALIDARG;
  auto* texture = static_cast<Texture*>(static_cast<ID3D11Texture2D*>(resource));
  const D3D11_TEXTURE2D_DESC& t = texture->desc();
  if (!(t.BindFlags & D3D11_BIND_RENDER_TARGET)) return E_INVALIDARG;

  D3D11_RENDER_TARGET_VIEW_DESC desc{};
  if (requested) {
    desc = *requested;
    if (desc.Format == DXGI_FORMAT_UNKNOWN) desc.Format = t.Format;
  } else {
    desc.Format = t.Format;
    if (t.SampleDesc.Count > 1) {
      desc.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2DMS;
    } else if (t.ArraySize > 1) {
      desc.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2DARRAY;
      desc.Texture2DArray = {0, 0, t.ArraySize};
    } else {
      desc.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2D;
    }
  }
  const FormatInfo* format = texture_format(desc.Format);
  if (!format || format->internal_format != texture->gl()->format->internal_format) return E_INVALIDARG;
  UINT level = 0;
  INT layer = -1;
  switch (desc.ViewDimension) {
    case D3D11_RTV_DIMENSION_TEXTURE2D:
      if (!attachment_range(t, desc.Texture2D.MipSlice, 0, 1, t.ArraySize > 1, level, layer)) return E_INVALIDARG;
      break;
    case D3D11_RTV_DIMENSION_TEXTURE2DARRAY:
      if (!attachment_range(t, desc.Texture2DArray.MipSlice, desc.Texture2DArray.FirstArraySlice,
                            desc.Texture2DArray.ArraySize, true, level, layer))
        return E_INVALIDARG;
      break;
    case D3D11_RTV_DIMENSION_TEXTURE2DMS:
      if (t.SampleDesc.Count <= 1) return E_INVALIDARG;
      break;
    default:
      return E_INVALIDARG;
  }
  auto* view = new RenderTargetView(device);
  texture->AddRef();
  view->texture_ = texture;
  view->desc_ = desc;
  view->gl_ = new GlAttachmentView{texture->gl(), level, layer, false, false};
  *out = view;
  return S_OK;
}

void RenderTargetView::GetResource(ID3D11Resource** resource) {
  texture_->AddRef();
  *resource = texture_;
}

RenderTargetView::~RenderTargetView() {
  device_->gl().record([gl = gl_](GlExec& e) {
    e.forget_view(gl);
    delete gl;
  });
  texture_->Release();
}

}  // namespace platform::d3d
