/*
 * Builds a depth-stencil view over a 2D texture that has the depth-stencil bind flag. It fills in
 * a default description when none is given, settles the view format, checks it against the
 * texture's GL format, and turns the dimension into a mip level and layer for a GlAttachmentView.
 * The view holds a reference to its texture until destruction, when the GL object is handed to the
 * GL thread to be forgotten and deleted.
 */
#include "d3d/depth_stencil_view.hpp"

#include "d3d/gl_exec.hpp"
#include "d3d/render_target_view.hpp"
#include "d3d/texture.hpp"

namespace platform::d3d {

HRESULT DepthStencilView::create(Device* device, ID3D11Resource* resource,
                                 const D3D11_DEPTH_STENCIL_VIEW_DESC* requested, DepthStencilView** out) {
  if (resource == nullptr) return E_INVALIDARG;
  D3D11_RESOURCE_DIMENSION dimension{};
  resource->GetType(&dimension);
  if (dimension != D3D11_RESOURCE_DIMENSION_TEXTURE2D) return E_INVALIDARG;
  auto* texture = static_cast<Texture*>(static_cast<ID3D11Texture2D*>(resource));
  const D3D11_TEXTURE2D_DESC& t = texture->desc();
  if (!(t.BindFlags & D3D11_BIND_DEPTH_STENCIL)) return E_INVALIDARG;

  D3D11_DEPTH_STENCIL_VIEW_DESC desc{};
  // Default view: a texture with SampleDesc.Count 4 gets TEXTURE2DMS; a single-sampled one with
  // ArraySize 6 gets TEXTURE2DARRAY over slices 0 to 5 of mip 0.
  if (requested) {
    desc = *requested;
  } else {
    desc.Format = t.Format;
    if (t.SampleDesc.Count > 1) {
      desc.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2DMS;
    } else if (t.ArraySize > 1) {
      desc.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2DARRAY;
      desc.Texture2DArray = {0, 0, t.ArraySize};
    } else {
      desc.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2D;
    }
  }
  // A typeless texture takes the depth format of its view.
  if (desc.Format == DXGI_FORMAT_UNKNOWN || desc.Format == DXGI_FORMAT_R24G8_TYPELESS) desc.Format = t.Format;
  // So an R24G8_TYPELESS texture with an UNKNOWN view format ends up as D24_UNORM_S8_UINT.
  if (desc.Format == DXGI_FORMAT_R24G8_TYPELESS) desc.Format = DXGI_FORMAT_D24_UNORM_S8_UINT;
  const FormatInfo* format = texture_format(desc.Format);
  if (!format || format->kind == FormatKind::color || format->sampled_as_depth ||
      format->internal_format != texture->gl()->format->internal_format)
    return E_INVALIDARG;
  UINT level = 0;
  // A multisample view keeps level 0 and layer -1.
  INT layer = -1;
  switch (desc.ViewDimension) {
    case D3D11_DSV_DIMENSION_TEXTURE2D:
      if (!attachment_range(t, desc.Texture2D.MipSlice, 0, 1, t.ArraySize > 1, level, layer)) return E_INVALIDARG;
      break;
    case D3D11_DSV_DIMENSION_TEXTURE2DARRAY:
      if (!attachment_range(t, desc.Texture2DArray.MipSlice, desc.Texture2DArray.FirstArraySlice,
                            desc.Texture2DArray.ArraySize, true, level, layer))
        return E_INVALIDARG;
      break;
    case D3D11_DSV_DIMENSION_TEXTURE2DMS:
      if (t.SampleDesc.Count <= 1) return E_INVALIDARG;
      break;
    default:
      return E_INVALIDARG;
  }
  auto* view = new DepthStencilView(device);
  texture->AddRef();
  view->texture_ = texture;
  view->desc_ = desc;
  view->gl_ = new GlAttachmentView{texture->gl(), level, layer, true, format->kind == FormatKind::depth_stencil};
  *out = view;
  return S_OK;
}

void DepthStencilView::GetResource(ID3D11Resource** resource) {
  texture_->AddRef();
  *resource = texture_;
}

DepthStencilView::~DepthStencilView() {
  // Device::gl() submits the immediate context's queued work first, so this deletion is ordered
  // after it.
  device_->gl().record([gl = gl_](GlExec& e) {
    e.forget_view(gl);
    delete gl;
  });
  texture_->Release();
}

}  // namespace platform::d3d
