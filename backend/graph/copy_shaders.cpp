/*
 * Turns the shader bytecode arrays built into the program into strings for the texture copy
 * passes; both copy passes share one vertex program.
 */
#include "backend/graph/copy_shaders.hpp"

#include <cstddef>

#include "graph_copy_ps.hpp"
#include "graph_copy_vs.hpp"
#include "graph_depth_copy_ps.hpp"

namespace corvan::backend::tex_utils {

namespace {
// Copies exactly `size` bytes, so zero bytes inside the bytecode are kept rather than ending the
// string.
std::string program(const unsigned char* bytes, std::size_t size) {
  return std::string(reinterpret_cast<const char*>(bytes), size);
}
}  // namespace

std::string copy_vertex_program() { return program(shaders::graph_copy_vs, shaders::graph_copy_vs_size); }
std::string copy_pixel_program() { return program(shaders::graph_copy_ps, shaders::graph_copy_ps_size); }
std::string depth_copy_vertex_program() { return program(shaders::graph_copy_vs, shaders::graph_copy_vs_size); }
std::string depth_copy_pixel_program() {
  return program(shaders::graph_depth_copy_ps, shaders::graph_depth_copy_ps_size);
}

}  // namespace corvan::backend::tex_utils
