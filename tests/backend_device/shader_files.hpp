#pragma once
// The compiled test shaders the build places beside the test programs.

#include <fstream>
#include <iterator>
#include <string>

inline std::string read_shader_file(const std::string& name) {
  std::ifstream in("resources/shaders/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
inline std::string basic_vertex_code() { return read_shader_file("basic_vs.spv"); }
inline std::string basic_pixel_code() { return read_shader_file("basic_ps.spv"); }
