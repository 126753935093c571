/*
 * Defines the vertex, pixel and geometry shader types from one template. create translates the
 * byte code to GLSL, records its constant buffers, texture units and inputs in a GlShader with a
 * process-wide id, and compiles it on the GL thread before returning. The destructor queues
 * forgetting the GlShader and deleting its GL shaders on the immediate context.
 */
#include "d3d/shader.hpp"

#include <atomic>

#include "d3d/gl_exec.hpp"
#include "d3d/immediate_context.hpp"
#include "d3d/shader_translator.hpp"

namespace platform::d3d {
namespace {

GLenum gl_stage(Stage stage) {
  switch (stage) {
    case Stage::vertex:
      return GL_VERTEX_SHADER;
    case Stage::pixel:
      return GL_FRAGMENT_SHADER;
    case Stage::geometry:
      return GL_GEOMETRY_SHADER;
  }
  // Reached only for a value outside the three stages.
  return GL_VERTEX_SHADER;
}

// Atomic, so concurrent create calls get distinct ids; 0 is never handed out.
std::atomic<std::uint64_t> next_shader_id{1};

}  // namespace

template <class Interface, Stage kStage>
HRESULT Shader<Interface, kStage>::create(Device* device, const void* byte_code, SIZE_T length, Shader** out) {
  TranslatedShader translated;
  if (const HRESULT hr = translate_shader(byte_code, length, kStage, translated); FAILED(hr)) return hr;
  auto gl = std::make_unique<GlShader>();
  gl->stage = kStage;
  gl->glsl = std::move(translated.glsl);
  gl->glsl_for_geometry = std::move(translated.glsl_for_geometry);
  gl->constant_buffers = std::move(translated.constant_buffers);
  gl->textures = std::move(translated.textures);
  gl->inputs = std::move(translated.inputs);
  gl->id = next_shader_id++;
  // Compilation answers whether the byte code is usable, so it waits for its turn.
  bool compiled = false;
  GlShader* shader_gl = gl.get();
  // compiled is captured by reference, which relies on call returning only after the lambda has
  // run.
  device->gl().call([shader_gl, &compiled](GlExec&) {
    shader_gl->name = glCreateShader(gl_stage(kStage));
    const char* source = shader_gl->glsl.c_str();
    glShaderSource(shader_gl->name, 1, &source, nullptr);
    glCompileShader(shader_gl->name);
    GLint ok = 0;
    glGetShaderiv(shader_gl->name, GL_COMPILE_STATUS, &ok);
    compiled = ok != 0;
    if (!compiled) {
      glDeleteShader(shader_gl->name);
      shader_gl->name = 0;
    }
  });
  // On failure the unique_ptr still owns the GlShader and frees it here, its GL name already
  // deleted.
  if (!compiled) return E_INVALIDARG;
  auto* shader = new Shader(device);
  shader->gl_ = gl.release();
  *out = shader;
  return S_OK;
}

template <class Interface, Stage kStage>
Shader<Interface, kStage>::~Shader() {
  this->device_->immediate().enqueue([gl = gl_](GlExec& e) {
    e.forget_shader(gl);
    glDeleteShader(gl->name);
    if (gl->name_for_geometry) glDeleteShader(gl->name_for_geometry);
    delete gl;
  });
}

// Explicit instantiations: the template's members are defined only in this file.
template class Shader<ID3D11VertexShader, Stage::vertex>;
template class Shader<ID3D11PixelShader, Stage::pixel>;
template class Shader<ID3D11GeometryShader, Stage::geometry>;

}  // namespace platform::d3d
