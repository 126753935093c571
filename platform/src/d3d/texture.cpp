/*
 * Creates 2-D textures. The description is validated first, and a zero MipLevels becomes the full
 * chain. Then the format, shape stamp and GL target are recorded, and every subresource gets an
 * offset in one tightly packed byte range. Staging textures live in zeroed CPU memory that is
 * filled at once. Every other texture is allocated, and any initial data written, by work queued
 * on the device's immediate context. Destruction goes through the same queue, so the GlTexture is
 * deleted only after the work queued before it.
 */
#include "d3d/texture.hpp"

#include <cstring>

#include "d3d/gl_exec.hpp"
#include "d3d/immediate_context.hpp"

namespace platform::d3d {

// Counts the halvings of the larger side down to 1, plus the base level: for 640x480, 640 goes
// 320, 160, 80, 40, 20, 10, 5, 2, 1, which gives 10 levels.
UINT full_mip_count(UINT width, UINT height) {
  UINT size = width > height ? width : height;
  UINT levels = 1;
  while (size > 1) {
    size >>= 1;
    ++levels;
  }
  return levels;
}

namespace {

// Rewrites desc.MipLevels when it is zero and otherwise only checks it; the first rule broken
// gives E_INVALIDARG.
HRESULT validate(Device* device, D3D11_TEXTURE2D_DESC& desc, const FormatInfo* format) {
  if (format == nullptr) return E_INVALIDARG;
  if (desc.Width == 0 || desc.Height == 0 || desc.Width > D3D11_REQ_TEXTURE2D_U_OR_V_DIMENSION ||
      desc.Height > D3D11_REQ_TEXTURE2D_U_OR_V_DIMENSION || desc.ArraySize == 0)
    return E_INVALIDARG;
  const UINT full = full_mip_count(desc.Width, desc.Height);
  // Filled in before the range check, so the stored description always carries a real level count.
  if (desc.MipLevels == 0) desc.MipLevels = full;
  if (desc.MipLevels > full) return E_INVALIDARG;
  if ((desc.MiscFlags & D3D11_RESOURCE_MISC_TEXTURECUBE) && (desc.ArraySize != 6 || desc.Width != desc.Height))
    return E_INVALIDARG;
  const UINT samples = desc.SampleDesc.Count;
  if (samples == 0) return E_INVALIDARG;
  // Quality must be one of the two standard patterns or below the level count the device reports,
  // and multisampled textures take no mips, no arrays and no staging use.
  if (samples > 1) {
    UINT levels = 0;
    device->CheckMultisampleQualityLevels(desc.Format, samples, &levels);
    const bool standard = desc.SampleDesc.Quality == D3D11_STANDARD_MULTISAMPLE_PATTERN ||
                          desc.SampleDesc.Quality == D3D11_CENTER_MULTISAMPLE_PATTERN;
    if (levels == 0 || (!standard && desc.SampleDesc.Quality >= levels)) return E_INVALIDARG;
    if (desc.MipLevels != 1 || desc.ArraySize != 1 || desc.Usage == D3D11_USAGE_STAGING) return E_INVALIDARG;
  } else if (desc.SampleDesc.Quality != 0) {
    return E_INVALIDARG;
  }
  const bool depth = format->kind != FormatKind::color;
  if ((desc.BindFlags & D3D11_BIND_RENDER_TARGET) && !format->renderable) return E_INVALIDARG;
  // Depth-stencil binding needs a non-color format that is not one sampled as depth.
  if ((desc.BindFlags & D3D11_BIND_DEPTH_STENCIL) && (!depth || format->sampled_as_depth)) return E_INVALIDARG;
  if (desc.BindFlags & (D3D11_BIND_VERTEX_BUFFER | D3D11_BIND_INDEX_BUFFER | D3D11_BIND_CONSTANT_BUFFER))
    return E_INVALIDARG;
  switch (desc.Usage) {
    case D3D11_USAGE_DEFAULT:
      if (desc.CPUAccessFlags != 0) return E_INVALIDARG;
      break;
    case D3D11_USAGE_IMMUTABLE:
    case D3D11_USAGE_DYNAMIC:
      if (desc.BindFlags & (D3D11_BIND_RENDER_TARGET | D3D11_BIND_DEPTH_STENCIL)) return E_INVALIDARG;
      break;
    case D3D11_USAGE_STAGING:
      if (desc.BindFlags != 0 || desc.CPUAccessFlags == 0) return E_INVALIDARG;
      break;
    default:
      return E_INVALIDARG;
  }
  return S_OK;
}

}  // namespace

HRESULT Texture::create(Device* device, const D3D11_TEXTURE2D_DESC& requested, const D3D11_SUBRESOURCE_DATA* initial,
                        Texture** out) {
  D3D11_TEXTURE2D_DESC desc = requested;
  const FormatInfo* format = texture_format(desc.Format);
  if (const HRESULT hr = validate(device, desc, format); FAILED(hr)) return hr;

  auto* texture = new Texture(device);
  auto* gl = new GlTexture;
  texture->gl_ = gl;
  gl->format = format;
  gl->desc = desc;
  gl->staging = desc.Usage == D3D11_USAGE_STAGING;
  // Packs levels, slices and samples into one value: 1 level, 1 slice and 1 sample give
  // (1<<16)^(1<<4)^1 = 65553.
  gl->stamp.shape = shape_of(desc.Width, desc.Height, desc.Format,
                             (desc.MipLevels << 16) ^ (desc.ArraySize << 4) ^ desc.SampleDesc.Count);
  // When none of these cases applies, the target the GlTexture starts with stays.
  if (desc.SampleDesc.Count > 1)
    gl->target = GL_TEXTURE_2D_MULTISAMPLE;
  else if (desc.MiscFlags & D3D11_RESOURCE_MISC_TEXTURECUBE)
    gl->target = GL_TEXTURE_CUBE_MAP;
  else if (desc.ArraySize > 1)
    gl->target = GL_TEXTURE_2D_ARRAY;

  // Subresource n + j * levels: tightly packed, in Direct3D's order.
  const UINT count = desc.MipLevels * desc.ArraySize;
  // Sizes depend only on the level: with 2 levels and 2 slices, subresources 0 to 3 are levels 0,
  // 1, 0, 1, placed one after another.
  gl->offsets.resize(count);
  std::size_t total = 0;
  for (UINT sub = 0; sub < count; ++sub) {
    gl->offsets[sub] = total;
    total += gl->subresource_bytes(sub % desc.MipLevels);
  }
  // Copies row by row: a SysMemPitch of 0 means the source rows are packed, and only row bytes are
  // taken from each source row, so any padding is dropped.
  auto fill = [gl, initial, count](std::byte* target) {
    for (UINT sub = 0; sub < count; ++sub) {
      const UINT level = sub % gl->desc.MipLevels;
      const UINT row = gl->row_pitch(level);
      const auto* source = static_cast<const std::uint8_t*>(initial[sub].pSysMem);
      const UINT pitch = initial[sub].SysMemPitch ? initial[sub].SysMemPitch : row;
      for (UINT y = 0; y < gl->level_height(level); ++y)
        std::memcpy(target + gl->offsets[sub] + std::size_t{y} * row, source + std::size_t{y} * pitch, row);
    }
  };

  if (gl->staging) {
    // The () zero-fills, so a staging texture without initial data reads as zeros; no GL object is
    // made.
    gl->cpu.reset(new std::uint8_t[total]());
    if (initial) fill(reinterpret_cast<std::byte*>(gl->cpu.get()));
    *out = texture;
    return S_OK;
  }

  // Runs on the GL thread; the flag tells allocate_texture whether every subresource is about to
  // be written.
  auto create = [gl, count](GlExec& e, const std::byte* data) {
    e.allocate_texture(gl, data != nullptr);
    if (data)
      for (UINT sub = 0; sub < count; ++sub) {
        const UINT level = sub % gl->desc.MipLevels;
        e.write_texture(gl, sub, 0, 0, gl->level_width(level), gl->level_height(level), data + gl->offsets[sub]);
      }
  };
  // With initial data, the queue is given the packed byte count, the fill step that lays the data
  // out at the offsets above, and the create step that uploads it.
  if (initial)
    device->immediate().enqueue_filled(total, fill, create);
  else
    device->immediate().enqueue([create](GlExec& e) { create(e, nullptr); });
  *out = texture;
  return S_OK;
}

// Deletes the GlTexture on the GL thread after earlier queued uses of it; GL calls are made only
// if a GL name exists, which the staging path in create never makes.
Texture::~Texture() {
  device_->immediate().enqueue([gl = gl_](GlExec& e) {
    if (gl->name) {
      e.forget_texture(gl);
      e.release_texture(gl);
    }
    delete gl;
  });
}

}  // namespace platform::d3d
