#pragma once
// Reads the shader description file and its byte-code files at start-up and
// creates every shader it describes on the device.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/device/shader_manager.hpp"
#include "backend/device/vertex_attribute.hpp"

namespace corvan::backend {
class Device;
}

namespace corvan::shader_loader {

struct ShaderEntry {
  std::string name;
  std::shared_ptr<backend::Shader> shader;  // empty when Direct3D rejected the byte code
  std::vector<VertexAttribute> attributes;
};

struct StageData {
  std::string entry_point;
  std::string profile;
  std::string byte_code;
};

class IShaderLoader {
 public:
  virtual ~IShaderLoader() = default;
  virtual std::vector<ShaderEntry> list_shaders() { return {}; }
  virtual std::optional<ShaderEntry> find_shader(std::string_view) { return std::nullopt; }
};

class FileShaderLoader : public IShaderLoader {
 public:
  // Loads at once; every failure leaves the constructor as an exception.
  FileShaderLoader(std::string_view path, backend::Device& device);

  std::vector<ShaderEntry> list_shaders() override { return entries; }
  std::optional<ShaderEntry> find_shader(std::string_view name) override;

 private:
  void load();

  std::filesystem::path file;
  backend::Device& device;
  std::vector<ShaderEntry> entries;
};

// A loader that has read `path` (relative to the working folder) and created
// its shaders on `device`.
std::unique_ptr<IShaderLoader> create_file_shader_loader(std::string_view path, backend::Device& device);

}  // namespace corvan::shader_loader
