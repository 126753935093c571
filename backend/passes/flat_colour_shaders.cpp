/*
 * Returns the flat-colour vertex and pixel programs, compiled into byte arrays, as strings; the
 * pick functions return the same bytes as the draw ones.
 */
#include "backend/passes/flat_colour_shaders.hpp"

#include <cstddef>

#include "passes_flat_colour_ps.hpp"
#include "passes_flat_colour_vs.hpp"

namespace corvan::backend {

namespace {
// The length is passed explicitly, so zero bytes inside the bytecode are kept rather than ending
// the string.
std::string program(const unsigned char* bytes, std::size_t size) {
  return std::string(reinterpret_cast<const char*>(bytes), size);
}
}  // namespace

namespace draw {
std::string vertex_shader_bytecode() {
  return program(shaders::passes_flat_colour_vs, shaders::passes_flat_colour_vs_size);
}
std::string pixel_shader_bytecode() {
  return program(shaders::passes_flat_colour_ps, shaders::passes_flat_colour_ps_size);
}
}  // namespace draw

std::string pick_vertex_shader_bytecode() { return draw::vertex_shader_bytecode(); }
std::string pick_pixel_shader_bytecode() { return draw::pixel_shader_bytecode(); }

}  // namespace corvan::backend
