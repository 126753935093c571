/*
 * Turns a list of input elements into the vertex attributes that a vertex shader's bytecode
 * actually reads, then builds the matching GL vertex array on the device's GL thread. Offsets,
 * formats and slots are worked out here on the caller's thread. The VAO is made later on the GL
 * thread, and deleted there too, together with its record, when the layout is destroyed.
 */
#include "d3d/input_layout.hpp"

#include "d3d/gl_exec.hpp"
#include "d3d/immediate_context.hpp"
#include "d3d/shader_translator.hpp"

namespace platform::d3d {

HRESULT InputLayout::create(Device* device, const D3D11_INPUT_ELEMENT_DESC* elements, UINT count, const void* byte_code,
                            SIZE_T length, InputLayout** out) {
  if (count > 0 && elements == nullptr) return E_INVALIDARG;
  std::vector<ShaderInput> inputs;
  // Each shader input carries an upper-case semantic with its index and a GL location; elements
  // are matched against these.
  if (const HRESULT hr = reflect_vertex_inputs(byte_code, length, inputs); FAILED(hr)) return hr;

  // Offsets of D3D11_APPEND_ALIGNED_ELEMENT follow the previous element of the same slot.
  UINT running[D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT] = {};
  std::vector<GlVertexAttribute> attributes;
  std::vector<std::string> keys;
  for (UINT i = 0; i < count; ++i) {
    const D3D11_INPUT_ELEMENT_DESC& e = elements[i];
    VertexFormat format{};
    if (e.SemanticName == nullptr || e.InputSlot >= D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT ||
        !vertex_format(e.Format, format))
      return E_INVALIDARG;
    // Example: in one slot, an element of 12 bytes at offset 0 leaves running at 12, so the next
    // appended element of that slot gets offset 12.
    const UINT offset =
        e.AlignedByteOffset == D3D11_APPEND_ALIGNED_ELEMENT ? running[e.InputSlot] : e.AlignedByteOffset;
    running[e.InputSlot] = offset + format.bytes;
    keys.push_back(semantic_key(e.SemanticName, e.SemanticIndex));
    attributes.push_back(
        {0, e.InputSlot, offset, format, e.InputSlotClass == D3D11_INPUT_PER_INSTANCE_DATA, e.InstanceDataStepRate});
  }
  auto gl = std::make_unique<GlInputLayout>();
  for (const ShaderInput& input : inputs) {
    // With duplicate keys the last matching element wins. Elements the shader never reads are
    // dropped, but an input with no element fails the call.
    std::size_t found = keys.size();
    for (std::size_t i = 0; i < keys.size(); ++i)
      if (keys[i] == input.semantic) found = i;
    if (found == keys.size()) return E_INVALIDARG;
    GlVertexAttribute attribute = attributes[found];
    attribute.location = input.location;
    gl->attributes.push_back(attribute);
    gl->slot_mask |= 1u << attribute.slot;
  }
  auto* layout = new InputLayout(device);
  layout->gl_ = gl.release();
  // Until this queued work runs, gl->vao stays 0.
  device->immediate().enqueue([gl = layout->gl_](GlExec& e) {
    glCreateVertexArrays(1, &gl->vao);
    for (const GlVertexAttribute& a : gl->attributes) {
      glEnableVertexArrayAttrib(gl->vao, a.location);
      if (a.format.integer)
        glVertexArrayAttribIFormat(gl->vao, a.location, a.format.components, a.format.type, a.offset);
      else
        glVertexArrayAttribFormat(gl->vao, a.location, a.format.components, a.format.type,
                                  a.format.normalized ? GL_TRUE : GL_FALSE, a.offset);
      glVertexArrayAttribBinding(gl->vao, a.location, a.slot);
      if (a.per_instance) glVertexArrayBindingDivisor(gl->vao, a.slot, a.step_rate);
    }
    e.add_input_layout(gl);
  });
  *out = layout;
  return S_OK;
}

InputLayout::~InputLayout() {
  // Queued behind everything recorded before, so earlier draws still find the VAO.
  device_->immediate().enqueue([gl = gl_](GlExec& e) {
    e.forget_input_layout(gl);
    glDeleteVertexArrays(1, &gl->vao);
    delete gl;
  });
}

}  // namespace platform::d3d
