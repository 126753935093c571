#pragma once
// The device's registry of shaders made from precompiled byte code.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "backend/device/map_at.hpp"
#include "platform/d3d11.hpp"
#include "platform/winrt.hpp"

namespace corvan::backend {

struct ShaderDesc {
  std::string vertex_byte_code;    // empty: no vertex stage
  std::string pixel_byte_code;     // empty: no pixel stage
  std::string geometry_byte_code;  // empty: no geometry stage
};

class Shader {
 public:
  std::uint32_t id = 0;
};

struct ShaderStages {
  winrt::com_ptr<ID3D11VertexShader> vertex;
  winrt::com_ptr<ID3D11PixelShader> pixel;
  winrt::com_ptr<ID3D11GeometryShader> geometry;
};

class ShaderManager {
 public:
  explicit ShaderManager(ID3D11Device* device);
  ShaderManager(const ShaderManager&) = delete;
  ShaderManager& operator=(const ShaderManager&) = delete;

  // An empty pointer when Direct3D refuses a stage (logged); the name is not kept.
  std::shared_ptr<Shader> create_shader(std::string_view name, const ShaderDesc& desc);

  // Throw std::out_of_range "invalid map<K, T> key" for an id without entry.
  ShaderStages& stages_of(std::uint32_t id) { return map_at(stages, id); }
  std::string vertex_byte_code_of(std::uint32_t id) const { return map_at(byte_codes, id); }
  std::size_t size() const { return stages.size(); }

 private:
  struct Remover {
    ShaderManager* manager;
    void operator()(Shader* shader) const;
  };

  ID3D11Device* device;
  std::uint32_t next_id = 1;
  std::map<std::uint32_t, std::weak_ptr<Shader>> handles;
  std::map<std::uint32_t, ShaderStages> stages;
  std::map<std::uint32_t, std::string> byte_codes;
};

}  // namespace corvan::backend
