/*
 * Builds a render target view over a texture. The requested description, or one derived from the
 * texture's sample count and array size, must match the texture's GL format exactly and is turned
 * into a level and layer by attachment_of. The view holds one texture reference, released in its
 * destructor, and a GlAttachmentView that is deleted later on the immediate context's queue.
 */
#include "d3d/render_target_view.hpp"

#include "d3d/gl_exec.hpp"
#include "d3d/immediate_context.hpp"
#include "d3d/texture.hpp"
#include "d3d/view_support.hpp"

namespace platform::d3d {

HRESULT RenderTargetView::create(Device* device, ID3D11Resource* resource,
                                 const D3D11_RENDER_TARGET_VIEW_DESC* requested, RenderTargetView** out) {
  Texture* texture = view_texture(resource, D3D11_BIND_RENDER_TARGET);
  if (texture == nullptr) return E_INVALIDARG;
  const D3D11_TEXTURE2D_DESC& t = texture->desc();

  D3D11_RENDER_TARGET_VIEW_DESC desc{};
  if (requested) {
    desc = *requested;
    // DXGI_FORMAT_UNKNOWN in a given description means the texture's own format.
    if (desc.Format == DXGI_FORMAT_UNKNOWN) desc.Format = t.Format;
  } else {
    desc.Format = t.Format;
    if (t.SampleDesc.Count > 1) {
      desc.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2DMS;
    } else if (t.ArraySize > 1) {
      desc.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2DARRAY;
      // Mip 0, from slice 0, over all slices of the texture.
      desc.Texture2DArray = {0, 0, t.ArraySize};
    } else {
      desc.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2D;
    }
  }
  const FormatInfo* format = texture_format(desc.Format);
  // Only the texture's exact GL internal format is accepted; a render target is never
  // reinterpreted as another format.
  if (!format || format->internal_format != texture->gl()->format->internal_format) return E_INVALIDARG;
  UINT level = 0;
  INT layer = -1;
  // level and layer are filled in by attachment_of; on failure no view is made and nothing is
  // referenced.
  if (!attachment_of(t, desc, D3D11_RTV_DIMENSION_TEXTURE2D, D3D11_RTV_DIMENSION_TEXTURE2DARRAY,
                     D3D11_RTV_DIMENSION_TEXTURE2DMS, level, layer))
    return E_INVALIDARG;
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
  device_->immediate().enqueue([gl = gl_](GlExec& e) {
    e.forget_view(gl);
    delete gl;
  });
  texture_->Release();
}

}  // namespace platform::d3d
