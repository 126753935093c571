/*
 * Builds Direct3D 11 buffers, 2D textures and shader resource views. Each public creator fixes one
 * kind's usage, bind flags and CPU access and hands them to one of two shared helpers. Buffers
 * start from a zeroed description. Textures start from the description texture_desc builds from a
 * TextureDesc, and the helper then overwrites its usage, binding and CPU access. No resource is
 * created with initial data, so content arrives later through copies or updates. Buffer and
 * texture failures throw excpt::ResourceAllocationError through fail; the view creator reports
 * failures through check_hr instead.
 */
#include "backend/device/d3d_resources.hpp"

#include "backend/device/errors.hpp"

namespace corvan::backend::dx11 {

namespace {

winrt::com_ptr<ID3D11Buffer> make_buffer(ID3D11Device* device, std::uint32_t size, D3D11_USAGE usage, UINT bind,
                                         UINT cpu_access, std::uint32_t stride, const char* failure) {
  D3D11_BUFFER_DESC desc{};
  desc.ByteWidth = size;
  desc.Usage = usage;
  desc.BindFlags = bind;
  desc.CPUAccessFlags = cpu_access;
  desc.MiscFlags = 0;
  desc.StructureByteStride = stride;
  winrt::com_ptr<ID3D11Buffer> buffer;
  // Only S_OK counts as success. Any other result logs `failure` and throws it as
  // ResourceAllocationError, so a caller never receives an unset pointer from this helper.
  if (device->CreateBuffer(&desc, nullptr, buffer.put()) != S_OK) fail<excpt::ResourceAllocationError>(failure);
  return buffer;
}

winrt::com_ptr<ID3D11Texture2D> make_texture(ID3D11Device* device, const TextureDesc& texture, D3D11_USAGE usage,
                                             UINT bind, UINT cpu_access) {
  // texture_desc builds the whole description from `texture`. Only usage, bind flags and CPU
  // access are replaced below, so whatever texture_desc put in those three fields is discarded.
  D3D11_TEXTURE2D_DESC desc = texture_desc(device, texture);
  desc.Usage = usage;
  desc.BindFlags = bind;
  desc.CPUAccessFlags = cpu_access;
  winrt::com_ptr<ID3D11Texture2D> result;
  if (device->CreateTexture2D(&desc, nullptr, result.put()) != S_OK) {
    fail<excpt::ResourceAllocationError>("Cannot Create Texture 2D");
  }
  return result;
}

}  // namespace

// Direct3D requires a constant buffer's size to be a multiple of 16 bytes. A size such as 20 is
// refused by CreateBuffer and ends in the throw.
winrt::com_ptr<ID3D11Buffer> create_constant_buffer(ID3D11Device* device, std::uint32_t size) {
  return make_buffer(device, size, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0, 0,
                     "Cannot Create Constant Buffer");
}

// `stride` goes into StructureByteStride as a record of element size, for example 4 for 32-bit
// indices. The index format itself is chosen when the buffer is bound, not here.
winrt::com_ptr<ID3D11Buffer> create_index_buffer(ID3D11Device* device, std::uint32_t size, std::uint32_t stride) {
  return make_buffer(device, size, D3D11_USAGE_DEFAULT, D3D11_BIND_INDEX_BUFFER, 0, stride,
                     "Cannot Create Index Buffer");
}

winrt::com_ptr<ID3D11Buffer> create_vertex_buffer(ID3D11Device* device, std::uint32_t size, std::uint32_t stride) {
  return make_buffer(device, size, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, stride,
                     "Cannot Create Vertex Buffer");
}

// With no bind flags and CPU read access only, this buffer cannot be bound to the pipeline. It
// serves as a copy destination that the CPU maps for reading.
winrt::com_ptr<ID3D11Buffer> create_read_stage_buffer(ID3D11Device* device, std::uint32_t size) {
  return make_buffer(device, size, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ, 0,
                     "Cannot Create Stage Buffer Read Exclusive");
}

// The write-only counterpart: the CPU maps it to fill it, and the GPU copies from it into a bound
// resource.
winrt::com_ptr<ID3D11Buffer> create_write_stage_buffer(ID3D11Device* device, std::uint32_t size) {
  return make_buffer(device, size, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_WRITE, 0,
                     "Cannot Create Stage Buffer Write Exclusive");
}

// Bound only as a depth-stencil target, so it cannot be sampled. The format from texture_desc must
// be one Direct3D accepts for depth-stencil binding, or creation throws.
winrt::com_ptr<ID3D11Texture2D> create_depth_texture(ID3D11Device* device, const TextureDesc& desc) {
  return make_texture(device, desc, D3D11_USAGE_DEFAULT, D3D11_BIND_DEPTH_STENCIL, 0);
}

winrt::com_ptr<ID3D11Texture2D> create_render_target_texture(ID3D11Device* device, const TextureDesc& desc) {
  return make_texture(device, desc, D3D11_USAGE_DEFAULT, D3D11_BIND_RENDER_TARGET, 0);
}

// Bound as render target and shader resource, so it can be drawn into and later sampled through
// create_shader_resource_view. create_render_target_texture above can only be drawn into.
winrt::com_ptr<ID3D11Texture2D> create_render_texture(ID3D11Device* device, const TextureDesc& desc) {
  return make_texture(device, desc, D3D11_USAGE_DEFAULT, D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE, 0);
}

winrt::com_ptr<ID3D11Texture2D> create_read_stage_texture(ID3D11Device* device, const TextureDesc& desc) {
  return make_texture(device, desc, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ);
}

winrt::com_ptr<ID3D11Texture2D> create_write_stage_texture(ID3D11Device* device, const TextureDesc& desc) {
  return make_texture(device, desc, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_WRITE);
}

// Reads the texture's own description, so the view's format and mip count always follow the
// texture. Views start at level 0. A cube-flagged texture gets a cube view; every other texture
// gets a plain 2D view.
winrt::com_ptr<ID3D11ShaderResourceView> create_shader_resource_view(ID3D11Device* device,
                                                                     const winrt::com_ptr<ID3D11Texture2D>& texture) {
  D3D11_TEXTURE2D_DESC desc{};
  texture->GetDesc(&desc);
  D3D11_SHADER_RESOURCE_VIEW_DESC view{};
  view.Format = desc.Format;
  if (desc.MiscFlags & D3D11_RESOURCE_MISC_TEXTURECUBE) {
    view.ViewDimension = D3D11_SRV_DIMENSION_TEXTURECUBE;
    view.TextureCube.MostDetailedMip = 0;
    view.TextureCube.MipLevels = desc.MipLevels;
  } else {
    view.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
    view.Texture2D.MostDetailedMip = 0;
    view.Texture2D.MipLevels = desc.MipLevels;
  }
  winrt::com_ptr<ID3D11ShaderResourceView> result;
  // Failures here go through check_hr, which throws std::bad_alloc for out-of-memory and a winrt
  // hresult error otherwise, not ResourceAllocationError.
  check_hr(device->CreateShaderResourceView(texture.get(), &view, result.put()));
  return result;
}

}  // namespace corvan::backend::dx11
