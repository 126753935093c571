#pragma once
// The flat-colour programs, compiled when the program is built and carried in
// it: a vertex program that multiplies the position by one matrix (vertex b0,
// 64 bytes, column by column; inputs POSITION and TEXCOORD0, outputs
// TEXCOORD2 and the position) and a pixel program that writes one colour
// (pixel b0, one float4) to render target 0. The overlay pass draws with them
// as "Draw Shader", picking as "Pick Shader".

#include <string>

namespace corvan::backend {

namespace draw {
std::string vertex_shader_bytecode();
std::string pixel_shader_bytecode();
}  // namespace draw

// The same programs as the overlay pass's.
std::string pick_vertex_shader_bytecode();
std::string pick_pixel_shader_bytecode();

}  // namespace corvan::backend
