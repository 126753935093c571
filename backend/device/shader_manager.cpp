/*
 * Creates the vertex, pixel and geometry stages from precompiled byte code and files them under an
 * id whose shared handle erases them when its last copy goes. Stages, the vertex byte code and a
 * weak handle sit in three maps under the same id, added together and erased together.
 */
#include "backend/device/shader_manager.hpp"

#include <spdlog/logger.h>

#include "foundation/loggers.hpp"

namespace corvan::backend {

ShaderManager::ShaderManager(ID3D11Device* device_) : device(device_) {}

std::shared_ptr<Shader> ShaderManager::create_shader(std::string_view, const ShaderDesc& desc) {
  ShaderStages made;
  // A nonzero result from the device abandons the whole shader: stages already made are released
  // on return and no id is used.
  if (!desc.vertex_byte_code.empty() &&
      device->CreateVertexShader(desc.vertex_byte_code.data(), desc.vertex_byte_code.size(), nullptr,
                                 made.vertex.put()) != 0) {
    device_logger()->error("Vertex Shader Compilation Failed");
    return nullptr;
  }
  if (!desc.pixel_byte_code.empty() &&
      device->CreatePixelShader(desc.pixel_byte_code.data(), desc.pixel_byte_code.size(), nullptr, made.pixel.put()) !=
          0) {
    device_logger()->error("Pixel Shader Compilation Failed");
    return nullptr;
  }
  if (!desc.geometry_byte_code.empty() &&
      device->CreateGeometryShader(desc.geometry_byte_code.data(), desc.geometry_byte_code.size(), nullptr,
                                   made.geometry.put()) != 0) {
    device_logger()->error("Geometry Shader Compilation Failed");
    return nullptr;
  }
  // Post-increment from 1 makes 1 the first id.
  const std::uint32_t id = next_id++;
  auto* raw = new Shader{id};
  std::shared_ptr<Shader> handle(raw, Remover{this});
  stages.emplace(id, std::move(made));
  byte_codes.emplace(id, desc.vertex_byte_code);
  handles.emplace(id, handle);
  device_logger()->debug("New Shader Add {}", id);
  return handle;
}

void ShaderManager::Remover::operator()(Shader* shader) const {
  const std::uint32_t id = shader->id;
  delete shader;
  manager->stages.erase(id);
  manager->byte_codes.erase(id);
  manager->handles.erase(id);
}

}  // namespace corvan::backend
