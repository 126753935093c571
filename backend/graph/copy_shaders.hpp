#pragma once
// The built-in programs of the texture copy passes, compiled when the program
// is built and carried in it.

#include <string>

namespace corvan::backend::tex_utils {

std::string copy_vertex_program();
std::string copy_pixel_program();
// The same program as copy_vertex_program.
std::string depth_copy_vertex_program();
// Writes the first channel of the sampled source as depth, zeros as colour.
std::string depth_copy_pixel_program();

}  // namespace corvan::backend::tex_utils
