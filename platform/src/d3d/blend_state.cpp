/*
 * Turns a D3D11 blend description into GL blend factors, equations and per-channel write masks,
 * stored in a GlBlend that the GL thread reads. create translates all eight render-target entries
 * up front. It fails with E_INVALIDARG on any factor or operation of an enabled target that it
 * cannot map. The BlendState owns the GlBlend, and its destructor queues the deletion onto the
 * immediate context.
 */
#include "d3d/blend_state.hpp"

#include "d3d/gl_exec.hpp"
#include "d3d/immediate_context.hpp"

namespace platform::d3d {
namespace {

// Maps one D3D11 blend factor to its GL enum through out. Any factor not listed returns false and
// leaves out untouched, which create turns into E_INVALIDARG.
bool gl_blend(D3D11_BLEND blend, GLenum& out) {
  switch (blend) {
    case D3D11_BLEND_ZERO:
      out = GL_ZERO;
      return true;
    case D3D11_BLEND_ONE:
      out = GL_ONE;
      return true;
    case D3D11_BLEND_SRC_COLOR:
      out = GL_SRC_COLOR;
      return true;
    case D3D11_BLEND_INV_SRC_COLOR:
      out = GL_ONE_MINUS_SRC_COLOR;
      return true;
    case D3D11_BLEND_SRC_ALPHA:
      out = GL_SRC_ALPHA;
      return true;
    case D3D11_BLEND_INV_SRC_ALPHA:
      out = GL_ONE_MINUS_SRC_ALPHA;
      return true;
    case D3D11_BLEND_DEST_ALPHA:
      out = GL_DST_ALPHA;
      return true;
    case D3D11_BLEND_INV_DEST_ALPHA:
      out = GL_ONE_MINUS_DST_ALPHA;
      return true;
    case D3D11_BLEND_DEST_COLOR:
      out = GL_DST_COLOR;
      return true;
    case D3D11_BLEND_INV_DEST_COLOR:
      out = GL_ONE_MINUS_DST_COLOR;
      return true;
    case D3D11_BLEND_SRC_ALPHA_SAT:
      out = GL_SRC_ALPHA_SATURATE;
      return true;
    case D3D11_BLEND_BLEND_FACTOR:
      out = GL_CONSTANT_COLOR;
      return true;
    case D3D11_BLEND_INV_BLEND_FACTOR:
      out = GL_ONE_MINUS_CONSTANT_COLOR;
      return true;
    case D3D11_BLEND_SRC1_COLOR:
      out = GL_SRC1_COLOR;
      return true;
    case D3D11_BLEND_INV_SRC1_COLOR:
      out = GL_ONE_MINUS_SRC1_COLOR;
      return true;
    case D3D11_BLEND_SRC1_ALPHA:
      out = GL_SRC1_ALPHA;
      return true;
    case D3D11_BLEND_INV_SRC1_ALPHA:
      out = GL_ONE_MINUS_SRC1_ALPHA;
      return true;
    default:
      return false;
  }
}

// Maps the combining operation the same way; the five D3D11 operations correspond one-to-one to GL
// blend equations.
bool gl_blend_op(D3D11_BLEND_OP op, GLenum& out) {
  switch (op) {
    case D3D11_BLEND_OP_ADD:
      out = GL_FUNC_ADD;
      return true;
    case D3D11_BLEND_OP_SUBTRACT:
      out = GL_FUNC_SUBTRACT;
      return true;
    case D3D11_BLEND_OP_REV_SUBTRACT:
      out = GL_FUNC_REVERSE_SUBTRACT;
      return true;
    case D3D11_BLEND_OP_MIN:
      out = GL_MIN;
      return true;
    case D3D11_BLEND_OP_MAX:
      out = GL_MAX;
      return true;
    default:
      return false;
  }
}

}  // namespace

HRESULT BlendState::create(Device* device, const D3D11_BLEND_DESC& desc, BlendState** out) {
  auto gl = std::make_unique<GlBlend>();
  gl->desc = desc;
  gl->alpha_to_coverage = desc.AlphaToCoverageEnable != FALSE;
  for (int i = 0; i < 8; ++i) {
    // Without IndependentBlendEnable every target copies RenderTarget[0], so all eight GL entries
    // are filled in either mode.
    const D3D11_RENDER_TARGET_BLEND_DESC& d = desc.RenderTarget[desc.IndependentBlendEnable ? i : 0];
    GlBlendTarget& t = gl->targets[i];
    t.enable = d.BlendEnable != FALSE;
    // Factors are checked only for enabled targets. On the first failure the unique_ptr frees the
    // partly filled GlBlend.
    if (t.enable && (!gl_blend(d.SrcBlend, t.src) || !gl_blend(d.DestBlend, t.dst) ||
                     !gl_blend(d.SrcBlendAlpha, t.src_alpha) || !gl_blend(d.DestBlendAlpha, t.dst_alpha) ||
                     !gl_blend_op(d.BlendOp, t.op) || !gl_blend_op(d.BlendOpAlpha, t.op_alpha)))
      return E_INVALIDARG;
    // Bit c of RenderTargetWriteMask gates channel c. For example, mask 0x5 (red and blue) gives
    // {TRUE, FALSE, TRUE, FALSE}.
    for (int c = 0; c < 4; ++c) t.mask[c] = (d.RenderTargetWriteMask >> c) & 1 ? GL_TRUE : GL_FALSE;
  }
  // The GlBlend is handed to the state only after every target has passed, so a failed create
  // allocates no BlendState.
  auto* state = new BlendState(device);
  state->gl_ = gl.release();
  *out = state;
  return S_OK;
}

BlendState::~BlendState() {
  // Draws queued before the release still read the description.
  device_->immediate().enqueue([gl = gl_](GlExec& e) {
    e.forget_state(gl);
    delete gl;
  });
}

}  // namespace platform::d3d
