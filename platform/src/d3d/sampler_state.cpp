/*
 * Turns a D3D11 sampler description into a GL sampler object. create checks address modes, filter
 * bits, anisotropy and comparison function on the caller's thread, then queues the sampler's
 * creation and parameters on the immediate context, so gl_->name is set only once that work runs.
 * The destructor queues forgetting and deleting the same object.
 */
#include "d3d/sampler_state.hpp"

#include "d3d/gl_exec.hpp"
#include "d3d/immediate_context.hpp"

namespace platform::d3d {
namespace {

// Returns false for any value other than the five modes, which create rejects as E_INVALIDARG.
bool gl_address(D3D11_TEXTURE_ADDRESS_MODE mode, GLint& out) {
  switch (mode) {
    case D3D11_TEXTURE_ADDRESS_WRAP:
      out = GL_REPEAT;
      return true;
    case D3D11_TEXTURE_ADDRESS_MIRROR:
      out = GL_MIRRORED_REPEAT;
      return true;
    case D3D11_TEXTURE_ADDRESS_CLAMP:
      out = GL_CLAMP_TO_EDGE;
      return true;
    case D3D11_TEXTURE_ADDRESS_BORDER:
      out = GL_CLAMP_TO_BORDER;
      return true;
    case D3D11_TEXTURE_ADDRESS_MIRROR_ONCE:
      out = GL_MIRROR_CLAMP_TO_EDGE;
      return true;
    default:
      return false;
  }
}

}  // namespace

HRESULT SamplerState::create(Device* device, const D3D11_SAMPLER_DESC& desc, SamplerState** out) {
  GLint wrap[3];
  if (!gl_address(desc.AddressU, wrap[0]) || !gl_address(desc.AddressV, wrap[1]) || !gl_address(desc.AddressW, wrap[2]))
    return E_INVALIDARG;
  const UINT filter = desc.Filter;
  // 0xd5 is exactly the bits tested here and in the queued work (0x01, 0x04, 0x10, 0x40, 0x80), so
  // any other filter bit is rejected.
  if ((filter & ~0xd5u) != 0) return E_INVALIDARG;
  const bool anisotropic = (filter & 0x40u) != 0;
  if (anisotropic && (desc.MaxAnisotropy < 1 || desc.MaxAnisotropy > D3D11_MAX_MAXANISOTROPY)) return E_INVALIDARG;
  const bool comparison = (filter & 0x80u) != 0;
  if (comparison && (desc.ComparisonFunc < D3D11_COMPARISON_NEVER || desc.ComparisonFunc > D3D11_COMPARISON_ALWAYS))
    return E_INVALIDARG;

  auto* state = new SamplerState(device);
  auto* gl = new GlSampler;
  gl->desc = desc;
  state->gl_ = gl;
  // The wrap modes are copied in because wrap is a local array; the description is read from gl,
  // which lives until the destructor's queued work deletes it.
  device->immediate().enqueue([gl, wrap0 = wrap[0], wrap1 = wrap[1], wrap2 = wrap[2]](GlExec&) {
    const D3D11_SAMPLER_DESC& d = gl->desc;
    const UINT f = d.Filter;
    const bool mip_linear = (f & 0x01u) != 0;
    const bool mag_linear = (f & 0x04u) != 0;
    const bool min_linear = (f & 0x10u) != 0;
    glCreateSamplers(1, &gl->name);
    // Minification always picks a mipmap mode; e.g. filter 0x10 alone (min linear, mip point)
    // gives GL_LINEAR_MIPMAP_NEAREST.
    const GLint min = min_linear ? (mip_linear ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST)
                                 : (mip_linear ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST);
    glSamplerParameteri(gl->name, GL_TEXTURE_MIN_FILTER, min);
    glSamplerParameteri(gl->name, GL_TEXTURE_MAG_FILTER, mag_linear ? GL_LINEAR : GL_NEAREST);
    glSamplerParameteri(gl->name, GL_TEXTURE_WRAP_S, wrap0);
    glSamplerParameteri(gl->name, GL_TEXTURE_WRAP_T, wrap1);
    glSamplerParameteri(gl->name, GL_TEXTURE_WRAP_R, wrap2);
    glSamplerParameterf(gl->name, GL_TEXTURE_LOD_BIAS, d.MipLODBias);
    glSamplerParameterf(gl->name, GL_TEXTURE_MIN_LOD, d.MinLOD);
    glSamplerParameterf(gl->name, GL_TEXTURE_MAX_LOD, d.MaxLOD);
    glSamplerParameterfv(gl->name, GL_TEXTURE_BORDER_COLOR, d.BorderColor);
    // Direct3D applies the anisotropy limit only with an anisotropic filter.
    if ((f & 0x40u) != 0)
      glSamplerParameterf(gl->name, GL_TEXTURE_MAX_ANISOTROPY, static_cast<GLfloat>(d.MaxAnisotropy));
    if ((f & 0x80u) != 0) {
      glSamplerParameteri(gl->name, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
      glSamplerParameteri(gl->name, GL_TEXTURE_COMPARE_FUNC, static_cast<GLint>(gl_compare(d.ComparisonFunc)));
    }
  });
  *out = state;
  return S_OK;
}

SamplerState::~SamplerState() {
  device_->immediate().enqueue([gl = gl_](GlExec& e) {
    e.forget_sampler(gl);
    glDeleteSamplers(1, &gl->name);
    delete gl;
  });
}

}  // namespace platform::d3d
