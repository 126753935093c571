/*
 * Finds the 2-D texture behind a resource for a view, and turns a view's mip slice and array range
 * into the single level and layer a GL attachment names.
 */
#include "d3d/view_support.hpp"

#include "d3d/texture.hpp"

namespace platform::d3d {

Texture* view_texture(ID3D11Resource* resource, UINT bind_flag) {
  if (resource == nullptr) return nullptr;
  D3D11_RESOURCE_DIMENSION dimension{};
  resource->GetType(&dimension);
  if (dimension != D3D11_RESOURCE_DIMENSION_TEXTURE2D) return nullptr;
  // The downcast relies on the TEXTURE2D check above.
  auto* texture = static_cast<Texture*>(static_cast<ID3D11Texture2D*>(resource));
  return (texture->desc().BindFlags & bind_flag) ? texture : nullptr;
}

bool attachment_range(const D3D11_TEXTURE2D_DESC& t, UINT mip_slice, UINT first_slice, UINT slice_count, bool array,
                      UINT& level, INT& layer) {
  if (mip_slice >= t.MipLevels) return false;
  level = mip_slice;
  // A layer of -1 means the whole level. A one-slice range of an array names its slice: ArraySize
  // 6, first 2, count 1 gives layer 2. A count of UINT(-1) means the rest of the array.
  layer = t.ArraySize > 1 ? 0 : -1;
  if (array) {
    if (slice_count == UINT(-1)) slice_count = t.ArraySize - first_slice;
    if (slice_count == 0 || first_slice + slice_count > t.ArraySize) return false;
    layer = slice_count == 1 && t.ArraySize > 1 ? static_cast<INT>(first_slice) : -1;
  }
  return true;
}

}  // namespace platform::d3d
