#pragma once
// DXGI formats as OpenGL sees them, and the CPU-side texel layout of each.

#include <epoxy/gl.h>

#include "platform/dxgi.hpp"

namespace platform::d3d {

enum class FormatKind { color, depth, depth_stencil };

// How a DXGI format is stored in GL and laid out in CPU memory.
struct FormatInfo {
  DXGI_FORMAT dxgi;
  GLenum internal_format;
  GLenum pixel_format;  // for glTexSubImage / glGetTexImage
  GLenum pixel_type;
  UINT bytes_per_texel;
  FormatKind kind;
  bool renderable;        // may back a render-target view
  bool sampled_as_depth;  // a depth-stencil GL texture sampled as its depth (R24_UNORM_X8_TYPELESS)
};

// Null for formats the layer does not support as textures.
const FormatInfo* texture_format(DXGI_FORMAT format);

// Vertex attribute formats of input layouts.
struct VertexFormat {
  GLint components;
  GLenum type;
  bool normalized;
  bool integer;
  UINT bytes;
};
bool vertex_format(DXGI_FORMAT format, VertexFormat& out);

// GL 24/8 packing (depth high, stencil low) <-> D3D's (depth in bits 0-23, stencil 24-31).
void d24s8_gl_to_d3d(void* texels, size_t count);
void d24s8_d3d_to_gl(const void* source, void* target, size_t count);

}  // namespace platform::d3d
