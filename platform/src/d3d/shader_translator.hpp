#pragma once
// SPIR-V (compiled from HLSL) to GLSL 4.50, with the register layout the
// context binds by: each stage's b/t/s registers get GL bindings and units of
// their own, textures and samplers become combined units, and varyings are
// named after their HLSL semantics so that stages link by semantic.

#include <string>
#include <vector>

#include "d3d/gl_objects.hpp"

namespace platform::d3d {

struct TranslatedShader {
  std::string glsl;
  std::string glsl_for_geometry;  // vertex shaders: the outputs a geometry shader reads
  std::vector<UINT> constant_buffers;
  std::vector<ShaderTextureUnit> textures;
  std::vector<ShaderInput> inputs;
};

// E_INVALIDARG for anything that is not SPIR-V with an entry point of the stage.
HRESULT translate_shader(const void* byte_code, std::size_t length, Stage stage, TranslatedShader& out);

// Reads only the vertex inputs (semantic and location) of vertex-shader SPIR-V.
HRESULT reflect_vertex_inputs(const void* byte_code, std::size_t length, std::vector<ShaderInput>& inputs);

// "TEXCOORD" + 1 -> "TEXCOORD1"; "texcoord" -> "TEXCOORD0".
std::string semantic_key(const char* name, UINT index);

}  // namespace platform::d3d
