/*
 * Checks a D3D11 rasterizer description and converts it once into a GlRasterizer of GL enums and
 * flags, keeping the original description for GetDesc. The destructor hands the GL object to the
 * immediate context's queue, where forget_state runs on it before it is deleted.
 */
#include "d3d/rasterizer_state.hpp"

#include "d3d/gl_exec.hpp"
#include "d3d/immediate_context.hpp"

namespace platform::d3d {

HRESULT RasterizerState::create(Device* device, const D3D11_RASTERIZER_DESC& desc, RasterizerState** out) {
  if (desc.FillMode != D3D11_FILL_SOLID && desc.FillMode != D3D11_FILL_WIREFRAME) return E_INVALIDARG;
  if (desc.CullMode < D3D11_CULL_NONE || desc.CullMode > D3D11_CULL_BACK) return E_INVALIDARG;
  auto gl = std::make_unique<GlRasterizer>();
  gl->desc = desc;
  gl->fill = desc.FillMode == D3D11_FILL_SOLID ? GL_FILL : GL_LINE;
  gl->cull = desc.CullMode != D3D11_CULL_NONE;
  gl->cull_face = desc.CullMode == D3D11_CULL_FRONT ? GL_FRONT : GL_BACK;
  gl->front_face = gl_front_face(desc.FrontCounterClockwise != FALSE);
  gl->depth_bias = static_cast<float>(desc.DepthBias);
  gl->slope_bias = desc.SlopeScaledDepthBias;
  gl->bias_clamp = desc.DepthBiasClamp;
  // GL clamps depth rather than clipping it, so depth clipping off means depth clamp on.
  gl->depth_clamp = desc.DepthClipEnable == FALSE;
  gl->scissor = desc.ScissorEnable != FALSE;
  auto* state = new RasterizerState(device);
  state->gl_ = gl.release();
  *out = state;
  return S_OK;
}

RasterizerState::~RasterizerState() {
  device_->immediate().enqueue([gl = gl_](GlExec& e) {
    e.forget_state(gl);
    delete gl;
  });
}

}  // namespace platform::d3d
