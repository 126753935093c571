#pragma once
// What the three view kinds share: finding the texture a view is made for and
// the level and layer an attachment view names.

#include "platform/d3d11.hpp"

namespace platform::d3d {

class Texture;

// The 2-D texture behind `resource` when it was created with `bind_flag`, else null.
Texture* view_texture(ID3D11Resource* resource, UINT bind_flag);

// The level and layer a render-target or depth-stencil view names.
bool attachment_range(const D3D11_TEXTURE2D_DESC& texture, UINT mip_slice, UINT first_slice, UINT slice_count,
                      bool array, UINT& level, INT& layer);

// attachment_range for a view description of either attachment kind, whose
// dimension values differ but whose sub-descriptions have the same shape.
template <class Desc, class Dimension>
bool attachment_of(const D3D11_TEXTURE2D_DESC& t, const Desc& desc, Dimension single, Dimension array,
                   Dimension multisampled, UINT& level, INT& layer) {
  if (desc.ViewDimension == single)
    return attachment_range(t, desc.Texture2D.MipSlice, 0, 1, t.ArraySize > 1, level, layer);
  if (desc.ViewDimension == array)
    return attachment_range(t, desc.Texture2DArray.MipSlice, desc.Texture2DArray.FirstArraySlice,
                            desc.Texture2DArray.ArraySize, true, level, layer);
  if (desc.ViewDimension == multisampled) return t.SampleDesc.Count > 1;
  return false;
}

}  // namespace platform::d3d
