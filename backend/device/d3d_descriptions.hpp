#pragma once
// The descriptions Direct3D keeps with the buffers and textures it made, read
// back in one line where code needs a size or a layout.

#include "platform/d3d11.hpp"

namespace corvan::backend::dx11 {

inline UINT byte_width(ID3D11Buffer* buffer) {
  D3D11_BUFFER_DESC desc{};
  buffer->GetDesc(&desc);
  return desc.ByteWidth;
}

inline D3D11_TEXTURE2D_DESC description_of(ID3D11Texture2D* texture) {
  D3D11_TEXTURE2D_DESC desc{};
  texture->GetDesc(&desc);
  return desc;
}

}  // namespace corvan::backend::dx11
