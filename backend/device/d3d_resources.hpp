#pragma once
// One creation function per kind of buffer and texture the back end makes, so
// that each kind's usage, binding and CPU access are fixed in one place.

#include <cstdint>

#include "backend/device/texture_desc.hpp"
#include "platform/d3d11.hpp"
#include "platform/winrt.hpp"

namespace corvan::backend::dx11 {

// Each throws excpt::ResourceAllocationError (after logging it) when Direct3D
// refuses the object.
winrt::com_ptr<ID3D11Buffer> create_constant_buffer(ID3D11Device* device, std::uint32_t size);
winrt::com_ptr<ID3D11Buffer> create_index_buffer(ID3D11Device* device, std::uint32_t size, std::uint32_t stride);
winrt::com_ptr<ID3D11Buffer> create_vertex_buffer(ID3D11Device* device, std::uint32_t size, std::uint32_t stride);
winrt::com_ptr<ID3D11Buffer> create_read_stage_buffer(ID3D11Device* device, std::uint32_t size);
winrt::com_ptr<ID3D11Buffer> create_write_stage_buffer(ID3D11Device* device, std::uint32_t size);

winrt::com_ptr<ID3D11Texture2D> create_depth_texture(ID3D11Device* device, const TextureDesc& desc);
winrt::com_ptr<ID3D11Texture2D> create_render_target_texture(ID3D11Device* device, const TextureDesc& desc);
winrt::com_ptr<ID3D11Texture2D> create_render_texture(ID3D11Device* device, const TextureDesc& desc);
winrt::com_ptr<ID3D11Texture2D> create_read_stage_texture(ID3D11Device* device, const TextureDesc& desc);
winrt::com_ptr<ID3D11Texture2D> create_write_stage_texture(ID3D11Device* device, const TextureDesc& desc);

// A view of the whole texture (cube view for a cube map); failures go through check_hr.
winrt::com_ptr<ID3D11ShaderResourceView> create_shader_resource_view(ID3D11Device* device,
                                                                     const winrt::com_ptr<ID3D11Texture2D>& texture);

}  // namespace corvan::backend::dx11
