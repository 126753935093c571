/*
 * Reflects and translates SPIR-V shaders to GLSL 4.50 through the SPIRV-Cross C API. open_compiler
 * checks the header, parses the words, makes a GLSL compiler and selects the first entry point of
 * the wanted stage; all it creates belongs to the Context and goes with it. translate_shader then
 * moves constant buffers and combined image-samplers into the stage's block of bindings, renames
 * varyings after their semantics so stages link by name, and compiles; a vertex shader is compiled
 * twice, the second time with outputs named for a geometry stage. reflect_vertex_inputs only lists
 * vertex inputs with semantics and locations.
 */
#include "d3d/shader_translator.hpp"

#include <spirv_cross/spirv_cross_c.h>

#include <cctype>
#include <cstring>
#include <memory>

namespace platform::d3d {
namespace {

// Compared in the host's byte order, as the first word is read with memcpy.
constexpr std::uint32_t kSpirvMagic = 0x07230203u;
// HlslSemanticGOOGLE / UserSemantic: the semantic string glslang keeps with -fhlsl_functionality1.
constexpr auto kSemanticDecoration = static_cast<SpvDecoration>(5635);

SpvExecutionModel execution_model(Stage stage) {
  switch (stage) {
    case Stage::vertex:
      return SpvExecutionModelVertex;
    case Stage::pixel:
      return SpvExecutionModelFragment;
    case Stage::geometry:
      return SpvExecutionModelGeometry;
  }
  return SpvExecutionModelVertex;
}

const char* stage_prefix(Stage stage) {
  switch (stage) {
    case Stage::vertex:
      return "vs";
    case Stage::pixel:
      return "ps";
    case Stage::geometry:
      return "gs";
  }
  // Reached only for a value outside the three stages.
  return "xs";
}

// The semantic as written, upper case, with an explicit index.
std::string normalised_semantic(const char* text) {
  // A null string becomes "0"; e.g. "texcoord" gives "TEXCOORD0" and "color1" stays "COLOR1".
  std::string s = text ? text : "";
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (s.empty() || !std::isdigit(static_cast<unsigned char>(s.back()))) s += '0';
  return s;
}

struct Context {
  spvc_context context = nullptr;
  // Destroying the context frees the parsed IR and compiler made from it, so those handles are
  // never freed on their own.
  ~Context() {
    if (context) spvc_context_destroy(context);
  }
};

HRESULT open_compiler(const void* byte_code, std::size_t length, Stage stage, Context& holder,
                      spvc_compiler& compiler) {
  // Fewer than 20 bytes cannot hold the five-word SPIR-V header, and the length must be whole
  // words.
  if (byte_code == nullptr || length < 20 || length % 4 != 0) return E_INVALIDARG;
  std::uint32_t magic = 0;
  std::memcpy(&magic, byte_code, 4);
  if (magic != kSpirvMagic) return E_INVALIDARG;
  if (spvc_context_create(&holder.context) != SPVC_SUCCESS) return E_OUTOFMEMORY;
  // Messages are dropped; failures reach the caller only through the return codes below.
  spvc_context_set_error_callback(
      holder.context, [](void*, const char*) {}, nullptr);
  // SPIR-V words are 32-bit aligned in every buffer we get, but copy to be safe.
  std::vector<SpvId> words(length / 4);
  std::memcpy(words.data(), byte_code, length);
  spvc_parsed_ir ir = nullptr;
  if (spvc_context_parse_spirv(holder.context, words.data(), words.size(), &ir) != SPVC_SUCCESS) return E_INVALIDARG;
  // With TAKE_OWNERSHIP the compiler takes ir, which is not used afterwards.
  if (spvc_context_create_compiler(holder.context, SPVC_BACKEND_GLSL, ir, SPVC_CAPTURE_MODE_TAKE_OWNERSHIP,
                                   &compiler) != SPVC_SUCCESS)
    return E_INVALIDARG;
  const spvc_entry_point* entries = nullptr;
  std::size_t entry_count = 0;
  spvc_compiler_get_entry_points(compiler, &entries, &entry_count);
  const SpvExecutionModel wanted = execution_model(stage);
  // The first entry point of the stage's model is chosen; a module with none for this stage fails.
  for (std::size_t i = 0; i < entry_count; ++i)
    if (entries[i].execution_model == wanted) {
      if (spvc_compiler_set_entry_point(compiler, entries[i].name, wanted) != SPVC_SUCCESS) return E_INVALIDARG;
      return S_OK;
    }
  return E_INVALIDARG;
}

using ResourceList = std::pair<const spvc_reflected_resource*, std::size_t>;

ResourceList resources_of(spvc_resources resources, spvc_resource_type type) {
  const spvc_reflected_resource* list = nullptr;
  std::size_t count = 0;
  spvc_resources_get_resource_list_for_type(resources, type, &list, &count);
  return {list, count};
}

void collect_inputs(spvc_compiler compiler, spvc_resources resources, std::vector<ShaderInput>& inputs) {
  auto [list, count] = resources_of(resources, SPVC_RESOURCE_TYPE_STAGE_INPUT);
  for (std::size_t i = 0; i < count; ++i) {
    // Built-in inputs are skipped; each other input keeps its location and its normalised
    // semantic.
    if (spvc_compiler_has_decoration(compiler, list[i].id, SpvDecorationBuiltIn)) continue;
    ShaderInput input;
    input.semantic =
        normalised_semantic(spvc_compiler_get_decoration_string(compiler, list[i].id, kSemanticDecoration));
    input.location = spvc_compiler_get_decoration(compiler, list[i].id, SpvDecorationLocation);
    inputs.push_back(std::move(input));
  }
}

// Varyings are linked by name: <prefix><SEMANTIC>, without locations.
void name_varyings(spvc_compiler compiler, spvc_resources resources, spvc_resource_type type,
                   const char* prefix = "io_") {
  auto [list, count] = resources_of(resources, type);
  for (std::size_t i = 0; i < count; ++i) {
    if (spvc_compiler_has_decoration(compiler, list[i].id, SpvDecorationBuiltIn)) continue;
    const std::string semantic =
        normalised_semantic(spvc_compiler_get_decoration_string(compiler, list[i].id, kSemanticDecoration));
    // Without a location GL matches the varying by this name; e.g. an output with semantic
    // "TEXCOORD" becomes io_TEXCOORD0.
    spvc_compiler_set_name(compiler, list[i].id, (prefix + semantic).c_str());
    spvc_compiler_unset_decoration(compiler, list[i].id, SpvDecorationLocation);
  }
}

// The GL target a texture of this image type is bound to; 0 for texel buffers.
GLenum image_target(spvc_compiler compiler, spvc_type_id image_type) {
  const spvc_type type = spvc_compiler_get_type_handle(compiler, image_type);
  const bool arrayed = spvc_type_get_image_arrayed(type) != SPVC_FALSE;
  switch (spvc_type_get_image_dimension(type)) {
    case SpvDim1D:
      return arrayed ? GL_TEXTURE_1D_ARRAY : GL_TEXTURE_1D;
    case SpvDim2D:
      if (spvc_type_get_image_multisampled(type) != SPVC_FALSE)
        return arrayed ? GL_TEXTURE_2D_MULTISAMPLE_ARRAY : GL_TEXTURE_2D_MULTISAMPLE;
      return arrayed ? GL_TEXTURE_2D_ARRAY : GL_TEXTURE_2D;
    case SpvDim3D:
      return GL_TEXTURE_3D;
    case SpvDimCube:
      return arrayed ? GL_TEXTURE_CUBE_MAP_ARRAY : GL_TEXTURE_CUBE_MAP;
    default:
      return 0;
  }
}

}  // namespace

// Unlike normalised_semantic the index is always appended, so ("texcoord", 0) gives "TEXCOORD0",
// equal to the normalised form of a shader semantic "TEXCOORD".
std::string semantic_key(const char* name, UINT index) {
  std::string s = name ? name : "";
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s + std::to_string(index);
}

HRESULT reflect_vertex_inputs(const void* byte_code, std::size_t length, std::vector<ShaderInput>& inputs) {
  Context holder;
  spvc_compiler compiler = nullptr;
  if (const HRESULT hr = open_compiler(byte_code, length, Stage::vertex, holder, compiler); FAILED(hr)) return hr;
  spvc_resources resources = nullptr;
  // The compiler's resource lists are needed to find the stage inputs.
  if (spvc_compiler_create_shader_resources(compiler, &resources) != SPVC_SUCCESS) return E_INVALIDARG;
  collect_inputs(compiler, resources, inputs);
  return S_OK;
}

HRESULT translate_shader(const void* byte_code, std::size_t length, Stage stage, TranslatedShader& out) {
  Context holder;
  spvc_compiler compiler = nullptr;
  if (const HRESULT hr = open_compiler(byte_code, length, stage, holder, compiler); FAILED(hr)) return hr;
  const std::string prefix = stage_prefix(stage);
  // Each stage owns kBindingsPerStage consecutive bindings from this base: buffer register n lands
  // at base + n and texture pair i at base + i.
  const GLuint base = static_cast<GLuint>(stage) * kBindingsPerStage;

  spvc_variable_id dummy_sampler = 0;
  // Images used without a sampler still form a pair, with this dummy sampler; such pairs get
  // sampler register -1 below.
  spvc_compiler_build_dummy_sampler_for_combined_images(compiler, &dummy_sampler);
  if (spvc_compiler_build_combined_image_samplers(compiler) != SPVC_SUCCESS) return E_INVALIDARG;

  spvc_resources resources = nullptr;
  if (spvc_compiler_create_shader_resources(compiler, &resources) != SPVC_SUCCESS) return E_INVALIDARG;

  // Constant buffers: register b<n> -> this stage's binding n, block names unique per stage.
  auto [buffers, buffer_count] = resources_of(resources, SPVC_RESOURCE_TYPE_UNIFORM_BUFFER);
  for (std::size_t i = 0; i < buffer_count; ++i) {
    const UINT reg = spvc_compiler_get_decoration(compiler, buffers[i].id, SpvDecorationBinding);
    // A register beyond the API's slot count fails before any binding is changed for it.
    if (reg >= D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT) return E_INVALIDARG;
    // GLSL without Vulkan semantics has no descriptor sets, so only the binding is kept.
    spvc_compiler_unset_decoration(compiler, buffers[i].id, SpvDecorationDescriptorSet);
    spvc_compiler_set_decoration(compiler, buffers[i].id, SpvDecorationBinding, base + reg);
    // E.g. register b2 in a pixel shader gives block ps_cbuffer2 and instance ps_cbuffer2_data, so
    // blocks of different stages do not clash when linked.
    const std::string name = prefix + "_cbuffer" + std::to_string(reg);
    spvc_compiler_set_name(compiler, buffers[i].base_type_id, name.c_str());
    spvc_compiler_set_name(compiler, buffers[i].id, (name + "_data").c_str());
    out.constant_buffers.push_back(reg);
  }

  // Textures with the samplers they are used with: one combined unit per pair.
  const spvc_combined_image_sampler* pairs = nullptr;
  std::size_t pair_count = 0;
  spvc_compiler_get_combined_image_samplers(compiler, &pairs, &pair_count);
  // Each pair takes one unit from the stage's block, so more pairs than kBindingsPerStage cannot
  // fit.
  if (pair_count > kBindingsPerStage) return E_INVALIDARG;
  auto [images, image_count] = resources_of(resources, SPVC_RESOURCE_TYPE_SEPARATE_IMAGE);
  for (std::size_t i = 0; i < pair_count; ++i) {
    ShaderTextureUnit unit{};
    unit.unit = base + static_cast<GLuint>(i);
    unit.texture_register = spvc_compiler_get_decoration(compiler, pairs[i].image_id, SpvDecorationBinding);
    unit.sampler_register =
        pairs[i].sampler_id == dummy_sampler
            ? -1
            : static_cast<INT>(spvc_compiler_get_decoration(compiler, pairs[i].sampler_id, SpvDecorationBinding));
    if (unit.sampler_register >= static_cast<INT>(D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT)) return E_INVALIDARG;
    // target stays 0 when the image is not among the separate images, as for a texel buffer.
    for (std::size_t j = 0; j < image_count; ++j)
      if (images[j].id == pairs[i].image_id) unit.target = image_target(compiler, images[j].base_type_id);
    spvc_compiler_unset_decoration(compiler, pairs[i].combined_id, SpvDecorationDescriptorSet);
    spvc_compiler_set_decoration(compiler, pairs[i].combined_id, SpvDecorationBinding, unit.unit);
    // E.g. the third pair of a vertex shader is named vs_texture2 and bound to unit base + 2.
    spvc_compiler_set_name(compiler, pairs[i].combined_id, (prefix + "_texture" + std::to_string(i)).c_str());
    out.textures.push_back(unit);
  }

  switch (stage) {
    case Stage::vertex:
      collect_inputs(compiler, resources, out.inputs);
      name_varyings(compiler, resources, SPVC_RESOURCE_TYPE_STAGE_OUTPUT);
      break;
    case Stage::geometry:
      // The geometry stage reads the vertex outputs under the vs_io_ names that the vertex
      // shader's second compilation gives them.
      name_varyings(compiler, resources, SPVC_RESOURCE_TYPE_STAGE_INPUT, "vs_io_");
      name_varyings(compiler, resources, SPVC_RESOURCE_TYPE_STAGE_OUTPUT);
      break;
    case Stage::pixel:
      name_varyings(compiler, resources, SPVC_RESOURCE_TYPE_STAGE_INPUT);
      // With the upper-left clip origin, GL's default FragCoord already counts rows from the top.
      spvc_compiler_unset_execution_mode(compiler, SpvExecutionModeOriginUpperLeft);
      break;
  }

  spvc_compiler_options options = nullptr;
  spvc_compiler_create_compiler_options(compiler, &options);
  // Desktop GLSL 4.50 without Vulkan semantics, so the bindings set above appear as plain layout
  // bindings.
  spvc_compiler_options_set_uint(options, SPVC_COMPILER_OPTION_GLSL_VERSION, 450);
  spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_GLSL_ES, SPVC_FALSE);
  spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_GLSL_VULKAN_SEMANTICS, SPVC_FALSE);
  spvc_compiler_install_compiler_options(compiler, options);
  const char* source = nullptr;
  if (spvc_compiler_compile(compiler, &source) != SPVC_SUCCESS || source == nullptr) return E_INVALIDARG;
  // Copied before the second compilation, which may replace the text source points to.
  out.glsl = source;
  if (stage == Stage::vertex) {
    // Only the output names change, giving a variant whose outputs match a geometry shader's
    // vs_io_ inputs.
    name_varyings(compiler, resources, SPVC_RESOURCE_TYPE_STAGE_OUTPUT, "vs_io_");
    if (spvc_compiler_compile(compiler, &source) != SPVC_SUCCESS || source == nullptr) return E_INVALIDARG;
    out.glsl_for_geometry = source;
  }
  return S_OK;
}

}  // namespace platform::d3d
