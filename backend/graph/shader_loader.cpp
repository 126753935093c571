/*
 * Parses a JSON shader description into shader records and creates each shader on the device.
 * read_document resolves the byte-code folder relative to the description file. read_shader then
 * pulls each shader's two stages and its vertex attributes, reading stage byte code from disk as
 * raw bytes. load runs the whole parse before creating any shader, then stores one entry per
 * shader in file order; find_shader searches these entries and list_shaders returns them by copy.
 * Any missing key, unknown attribute name or missing file ends in an exception.
 */
#include "backend/graph/shader_loader.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "backend/device/errors.hpp"
#include "backend/graph/device.hpp"
#include "backend/graph/device_context.hpp"
#include "foundation/file_io.hpp"

namespace corvan::shader_loader {

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

struct ParsedShader {
  std::string name;
  StageData vertex;
  StageData pixel;
  std::vector<VertexAttribute> attributes;
};

// Only the four exact lower-case names are accepted; any other text, including a different case,
// goes to fail with invalid_argument.
FormatType to_format_type(const std::string& text) {
  if (text == "vec1") return FormatType::vec1;
  if (text == "vec2") return FormatType::vec2;
  if (text == "vec3") return FormatType::vec3;
  if (text == "vec4") return FormatType::vec4;
  backend::fail<std::invalid_argument>("Format Type not specified");
}

SemanticType to_semantic_type(const std::string& text) {
  if (text == "POSITION") return SemanticType::POSITION;
  if (text == "COLOR") return SemanticType::COLOR;
  if (text == "NORMAL") return SemanticType::NORMAL;
  if (text == "TEXCOORD") return SemanticType::TEXCOORD;
  if (text == "TANGENT") return SemanticType::TANGENT;
  backend::fail<std::invalid_argument>("Semantic Type not specified");
}

std::string read_byte_code(const fs::path& path) {
  const std::string message = fmt::format("Error in Reading File {}", path.string());
  if (!fs::exists(path)) backend::fail<std::invalid_argument>(message);
  const std::vector<std::uint8_t> bytes = utils::read_binary_file(path.string());
  // Each byte becomes one char, so the string can hold zero bytes and its length comes from the
  // file, not from a terminator.
  return std::string(bytes.begin(), bytes.end());
}

StageData read_stage(const json& stage, const fs::path& root) {
  StageData data;
  data.entry_point = stage.at("Entry_Point").get<std::string>();
  data.profile = stage.at("Profile").get<std::string>();
  data.byte_code = read_byte_code(root / stage.at("Byte_Code").get<std::string>());
  return data;
}

std::vector<VertexAttribute> read_attributes(const json& attributes) {
  std::vector<VertexAttribute> result;
  for (const json& attribute : attributes) {
    const std::string format = attribute.at("format_type").get<std::string>();
    const std::string semantic = attribute.at("semantic_type").get<std::string>();
    VertexAttribute record;
    record.format_type = to_format_type(format);
    record.semantic_type = to_semantic_type(semantic);
    record.resource_loc = attribute.at("resource_loc").get<std::int32_t>();
    result.push_back(record);
  }
  return result;
}

ParsedShader read_shader(const json& shader, const fs::path& root) {
  ParsedShader parsed;
  parsed.name = shader.at("name").get<std::string>();
  parsed.vertex = read_stage(shader.at("VS_Data"), root);
  parsed.pixel = read_stage(shader.at("PS_Data"), root);
  parsed.attributes = read_attributes(shader.at("Attributes"));
  return parsed;
}

std::vector<ParsedShader> read_document(const json& document, const fs::path& file) {
  // root_location is relative to the folder holding the description, not the working folder: for
  // shaders/list.json with root_location bin, byte code is read from shaders/bin.
  const fs::path root = file.parent_path() / document.at("root_location").get<std::string>();
  if (!fs::exists(root)) {
    backend::fail<std::invalid_argument>(fmt::format("Root Location {} Doesn't Exists", root.string()));
  }
  std::vector<ParsedShader> shaders;
  for (const json& shader : document.at("shaders")) shaders.push_back(read_shader(shader, root));
  return shaders;
}

}  // namespace

FileShaderLoader::FileShaderLoader(std::string_view path, backend::Device& device_)
    : file(std::string(path)), device(device_) {
  load();
}

void FileShaderLoader::load() {
  const std::string message = fmt::format("No Shader Loader Path {}", file.string());
  if (!fs::exists(file)) backend::fail<std::runtime_error>(message);
  // Exceptions stay on (third argument) and comments in the file are not accepted (fourth), so
  // malformed text throws from parse.
  json document = json::parse(utils::read_text_file(file.string()), nullptr, true, false);
  const auto context = device.create_immediate_context();
  // Every shader and byte-code file is read before the first shader is made.
  const std::vector<ParsedShader> parsed = read_document(document, file);
  for (const ParsedShader& shader : parsed) {
    backend::ShaderDesc desc;
    desc.vertex_byte_code = shader.vertex.byte_code;
    desc.pixel_byte_code = shader.pixel.byte_code;
    // Entries keep the file's order, and all of them are created through the one immediate context
    // made above.
    entries.push_back(ShaderEntry{shader.name, context->create_shader(shader.name, desc), shader.attributes});
  }
}

std::optional<ShaderEntry> FileShaderLoader::find_shader(std::string_view name) {
  // A linear search that returns a copy of the first entry with that name, so with duplicate names
  // the later ones are never found; an unknown name gives nullopt.
  for (const ShaderEntry& entry : entries) {
    if (entry.name == name) return entry;
  }
  return std::nullopt;
}

std::unique_ptr<IShaderLoader> create_file_shader_loader(std::string_view path, backend::Device& device) {
  return std::make_unique<FileShaderLoader>(path, device);
}

}  // namespace corvan::shader_loader
