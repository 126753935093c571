/*
 * Turns a D3D11 depth-stencil description into a GlDepthStencil, rejecting bad comparisons, write
 * masks and stencil operations with E_INVALIDARG before any state object exists. The GL object
 * belongs to the DepthStencilState, whose destructor queues a command on the immediate context
 * that makes the GL thread forget and delete it.
 */
#include "d3d/depth_stencil_state.hpp"

#include "d3d/gl_exec.hpp"
#include "d3d/immediate_context.hpp"

namespace platform::d3d {
namespace {

bool gl_stencil_op(D3D11_STENCIL_OP op, GLenum& out) {
  switch (op) {
    case D3D11_STENCIL_OP_KEEP:
      out = GL_KEEP;
      return true;
    case D3D11_STENCIL_OP_ZERO:
      out = GL_ZERO;
      return true;
    case D3D11_STENCIL_OP_REPLACE:
      out = GL_REPLACE;
      return true;
    // The saturating D3D11 ops map to GL's clamping GL_INCR and GL_DECR, the plain ones to the
    // wrapping variants.
    case D3D11_STENCIL_OP_INCR_SAT:
      out = GL_INCR;
      return true;
    case D3D11_STENCIL_OP_DECR_SAT:
      out = GL_DECR;
      return true;
    case D3D11_STENCIL_OP_INVERT:
      out = GL_INVERT;
      return true;
    case D3D11_STENCIL_OP_INCR:
      out = GL_INCR_WRAP;
      return true;
    case D3D11_STENCIL_OP_DECR:
      out = GL_DECR_WRAP;
      return true;
    default:
      return false;
  }
}

// Relies on the comparison enum being contiguous from NEVER to ALWAYS.
bool valid_compare(D3D11_COMPARISON_FUNC func) {
  return func >= D3D11_COMPARISON_NEVER && func <= D3D11_COMPARISON_ALWAYS;
}

bool translate(const D3D11_DEPTH_STENCILOP_DESC& d, GlStencilFace& face) {
  if (!valid_compare(d.StencilFunc)) return false;
  face.func = gl_compare(d.StencilFunc);
  // Stops at the first failing op, leaving later fields unset; create then returns an error.
  return gl_stencil_op(d.StencilFailOp, face.fail) && gl_stencil_op(d.StencilDepthFailOp, face.depth_fail) &&
         gl_stencil_op(d.StencilPassOp, face.pass);
}

}  // namespace

HRESULT DepthStencilState::create(Device* device, const D3D11_DEPTH_STENCIL_DESC& desc, DepthStencilState** out) {
  auto gl = std::make_unique<GlDepthStencil>();
  gl->desc = desc;
  gl->depth_test = desc.DepthEnable != FALSE;
  // DepthFunc is validated only when depth testing is on.
  if (gl->depth_test && !valid_compare(desc.DepthFunc)) return E_INVALIDARG;
  if (desc.DepthWriteMask != D3D11_DEPTH_WRITE_MASK_ZERO && desc.DepthWriteMask != D3D11_DEPTH_WRITE_MASK_ALL)
    return E_INVALIDARG;
  gl->depth_func = gl_compare(desc.DepthFunc);
  // Writes need the depth test as well: DepthEnable FALSE with mask ALL still gives GL_FALSE.
  gl->depth_write = gl->depth_test && desc.DepthWriteMask == D3D11_DEPTH_WRITE_MASK_ALL ? GL_TRUE : GL_FALSE;
  gl->stencil_test = desc.StencilEnable != FALSE;
  gl->read_mask = desc.StencilReadMask;
  gl->write_mask = desc.StencilWriteMask;
  if (gl->stencil_test && (!translate(desc.FrontFace, gl->front) || !translate(desc.BackFace, gl->back)))
    return E_INVALIDARG;
  auto* state = new DepthStencilState(device);
  // Every early return above lets the unique_ptr free the GL object; ownership passes to the state
  // only here.
  state->gl_ = gl.release();
  *out = state;
  return S_OK;
}

DepthStencilState::~DepthStencilState() {
  device_->immediate().enqueue([gl = gl_](GlExec& e) {
    e.forget_state(gl);
    delete gl;
  });
}

}  // namespace platform::d3d
