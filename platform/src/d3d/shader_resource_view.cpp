/*
 * Builds a shader resource view over a texture. The description, given or derived from the
 * texture's sample count, cube flag and array size, is checked for a compatible format and for a
 * level and layer range inside the texture. A view of the whole texture in its own format reuses
 * the texture's GL name; any other gets its own GL texture view, made on the immediate context's
 * queue and deleted with the view. The view holds one texture reference.
 */
#include "d3d/shader_resource_view.hpp"

#include "d3d/gl_exec.hpp"
#include "d3d/immediate_context.hpp"
#include "d3d/texture.hpp"
#include "d3d/view_support.hpp"

namespace platform::d3d {

HRESULT ShaderResourceView::create(Device* device, ID3D11Resource* resource,
                                   const D3D11_SHADER_RESOURCE_VIEW_DESC* requested, ShaderResourceView** out) {
  Texture* texture = view_texture(resource, D3D11_BIND_SHADER_RESOURCE);
  if (texture == nullptr) return E_INVALIDARG;
  const D3D11_TEXTURE2D_DESC& t = texture->desc();

  D3D11_SHADER_RESOURCE_VIEW_DESC desc{};
  if (requested) {
    desc = *requested;
    if (desc.Format == DXGI_FORMAT_UNKNOWN) desc.Format = t.Format;
  } else {
    desc.Format = t.Format;
    if (t.SampleDesc.Count > 1) {
      desc.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2DMS;
    } else if (t.MiscFlags & D3D11_RESOURCE_MISC_TEXTURECUBE) {
      desc.ViewDimension = D3D11_SRV_DIMENSION_TEXTURECUBE;
      desc.TextureCube = {0, t.MipLevels};
    } else if (t.ArraySize > 1) {
      desc.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2DARRAY;
      desc.Texture2DArray = {0, t.MipLevels, 0, t.ArraySize};
    } else {
      desc.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
      desc.Texture2D = {0, t.MipLevels};
    }
  }
  // A view reads the texture's own texels: the same GL storage, or a colour format of the same size.
  const FormatInfo* format = texture_format(desc.Format);
  const FormatInfo* stored = texture->gl()->format;
  // E.g. a view format with a different internal format passes only if both are colour formats
  // with the same bytes per texel, such as two 4-byte colour formats.
  if (!format || (format->internal_format != stored->internal_format &&
                  (format->kind != FormatKind::color || stored->kind != FormatKind::color ||
                   format->bytes_per_texel != stored->bytes_per_texel)))
    return E_INVALIDARG;

  GLenum target = GL_TEXTURE_2D;
  UINT first_level = 0, levels = 1, first_layer = 0, layers = 1;
  // Count 0 or UINT(-1) means every level from most_detailed on; e.g. MipLevels 10, most detailed
  // 3, count 0 gives levels 3..9, seven in all.
  auto level_range = [&](UINT most_detailed, UINT count) {
    if (most_detailed >= t.MipLevels) return false;
    first_level = most_detailed;
    levels = (count == UINT(-1) || count == 0) ? t.MipLevels - most_detailed : count;
    return first_level + levels <= t.MipLevels;
  };
  switch (desc.ViewDimension) {
    case D3D11_SRV_DIMENSION_TEXTURE2D:
      if (!level_range(desc.Texture2D.MostDetailedMip, desc.Texture2D.MipLevels)) return E_INVALIDARG;
      break;
    case D3D11_SRV_DIMENSION_TEXTURE2DARRAY:
      target = GL_TEXTURE_2D_ARRAY;
      if (!level_range(desc.Texture2DArray.MostDetailedMip, desc.Texture2DArray.MipLevels)) return E_INVALIDARG;
      first_layer = desc.Texture2DArray.FirstArraySlice;
      layers = desc.Texture2DArray.ArraySize;
      // Zero layers or a range past the texture's array size is rejected.
      if (layers == 0 || first_layer + layers > t.ArraySize) return E_INVALIDARG;
      break;
    case D3D11_SRV_DIMENSION_TEXTURECUBE:
      target = GL_TEXTURE_CUBE_MAP;
      if (!(t.MiscFlags & D3D11_RESOURCE_MISC_TEXTURECUBE)) return E_INVALIDARG;
      if (!level_range(desc.TextureCube.MostDetailedMip, desc.TextureCube.MipLevels)) return E_INVALIDARG;
      // A cube view always covers six faces from layer 0.
      layers = 6;
      break;
    case D3D11_SRV_DIMENSION_TEXTURE2DMS:
      // Multisampled views keep level 0 and a single layer.
      if (t.SampleDesc.Count <= 1) return E_INVALIDARG;
      target = GL_TEXTURE_2D_MULTISAMPLE;
      break;
    default:
      return E_INVALIDARG;
  }

  auto* view = new ShaderResourceView(device);
  texture->AddRef();
  view->texture_ = texture;
  auto* gl = new GlSrv;
  view->gl_ = gl;
  gl->texture = texture->gl();
  gl->target = target;
  gl->desc = desc;
  // E.g. a default view of a single-layer, single-sample texture of the same target passes, since
  // levels and layers equal the texture's.
  const bool whole = target == texture->gl()->target && first_level == 0 && levels == t.MipLevels && first_layer == 0 &&
                     layers == t.ArraySize && format->internal_format == texture->gl()->format->internal_format;
  if (whole) {
    // owns_name stays false, so the destructor never deletes the texture's own name.
    device->immediate().enqueue([gl](GlExec&) { gl->name = gl->texture->name; });
  } else {
    gl->owns_name = true;
    device->immediate().enqueue([gl, format, first_level, levels, first_layer, layers](GlExec&) {
      // glTextureView needs a name with no texture object yet, so glGenTextures is used, not
      // glCreateTextures.
      glGenTextures(1, &gl->name);
      glTextureView(gl->name, gl->target, gl->texture->name, format->internal_format, first_level, levels, first_layer,
                    layers);
    });
  }
  *out = view;
  return S_OK;
}

void ShaderResourceView::GetResource(ID3D11Resource** resource) {
  texture_->AddRef();
  *resource = texture_;
}

ShaderResourceView::~ShaderResourceView() {
  device_->immediate().enqueue([gl = gl_](GlExec& e) {
    e.forget_srv(gl);
    // Only names made for a texture view are deleted; a whole view shares the texture's.
    if (gl->owns_name) glDeleteTextures(1, &gl->name);
    delete gl;
  });
  texture_->Release();
}

}  // namespace platform::d3d
