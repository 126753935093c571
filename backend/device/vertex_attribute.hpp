#pragma once
// One vertex input of a shader, as the shader description file and the
// built-in passes describe it.

#include <cstdint>

namespace corvan::shader_loader {

// Number of 32-bit float components minus one ("vec1" .. "vec4").
enum class FormatType : std::uint32_t { vec1 = 0, vec2 = 1, vec3 = 2, vec4 = 3 };
enum class SemanticType : std::uint32_t { POSITION = 0, COLOR = 1, NORMAL = 2, TEXCOORD = 3, TANGENT = 4 };

struct VertexAttribute {
  FormatType format_type = FormatType::vec1;
  SemanticType semantic_type = SemanticType::POSITION;
  // The slot under which a mesh holds the vertex buffer feeding this attribute.
  std::int32_t resource_loc = 0;

  friend bool operator==(const VertexAttribute&, const VertexAttribute&) = default;
};

}  // namespace corvan::shader_loader
