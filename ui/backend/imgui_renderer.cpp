/*
 * Turns the current Dear ImGui context's font atlas and its per-frame draw lists into device
 * textures, meshes and draw calls. BackendImpl::create_fonts copies the atlas into an image,
 * uploads it as a mip-mapped texture with a sampler, and stores the texture's id as the atlas's
 * texture id. Each frame, render_draw_data writes an orthographic projection into the binder's
 * vertex set. render_draw_lists then turns each draw list into 32-bit triangles and float
 * attribute arrays, uploads them into that list's mesh through DrawListMeshes, and draws each
 * command's index range under its scissor rectangle. The pixel set is rebound only when a
 * command's texture differs from the last one bound.
 */
#include "ui/backend/imgui_renderer.hpp"

#include <imgui.h>

#include <cstring>

#include "backend/device/sampler_manager.hpp"
#include "backend/device/texture_manager.hpp"
#include "backend/graph/descriptor_set.hpp"
#include "backend/graph/device.hpp"
#include "backend/graph/device_context.hpp"
#include "foundation/image_files.hpp"
#include "foundation/std_errors.hpp"

namespace corvan::imgui {

namespace {

// The component-type value passed with each of the three vertex attribute uploads below.
constexpr std::int32_t kFloat = 0;

// Reverses create_fonts, which stores a texture id in the pointer-sized ImTextureID; the id comes
// back truncated to 32 bits.
std::int32_t texture_id_of(ImTextureID id) { return static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(id)); }

}  // namespace

TextureBinder::TextureBinder(backend::IDeviceContext<0>& context)
    : vertex_set_(context.create_descriptor_set()), pixel_set_(context.create_descriptor_set()) {
  vertex_set_->set_use_binding_index(false);
  pixel_set_->set_use_binding_index(false);
  // Stage 0 gets the projection block from render_draw_data, and stage 1 gets the texture and
  // sampler from render_draw_lists.
  vertex_set_->set_stages({0});
  pixel_set_->set_stages({1});
}

DrawListMeshes::DrawListMeshes(std::shared_ptr<backend::IDeviceContext<0>> context) : context_(std::move(context)) {}

// The meshes are released first, while the context they were created on is still held.
DrawListMeshes::~DrawListMeshes() {
  meshes_.clear();
  context_.reset();
}

// operator[] inserts an empty list for a new index, so the first call creates a triangle mesh and
// later calls return that same mesh to be rewritten in place.
const std::shared_ptr<backend::Mesh>& DrawListMeshes::mesh_for(int index) {
  auto& list = meshes_[index];
  if (list.empty()) list.push_back(context_->create_mesh(backend::Mesh::Mode{backend::Mesh::draw_mode_std::triangles}));
  return list.front();
}

void DrawListMeshes::update_indices(backend::IDeviceContext<1>& pass, int index, const Triangles& triangles) {
  pass.update_mesh_indices(mesh_for(index)->id, triangles, 4, 12);
}

void DrawListMeshes::update_vertices(backend::IDeviceContext<1>& pass, int index, const Floats2& positions,
                                     const Floats4& colours, const Floats2& uvs) {
  const std::uint32_t id = mesh_for(index)->id;
  pass.update_mesh_attribute(id, positions, kFloat, 4, 8, 0);
  pass.update_mesh_attribute(id, colours, kFloat, 4, 16, 1);
  pass.update_mesh_attribute(id, uvs, kFloat, 4, 8, 3);
}

const std::shared_ptr<backend::Mesh>& DrawListMeshes::mesh(int index) const {
  const auto found = meshes_.find(index);
  // render_draw_lists calls this only after update_indices has created the mesh for the index.
  if (found == meshes_.end() || found->second.empty()) utils::throw_invalid_vector_subscript();
  return found->second.front();
}

BackendImpl::BackendImpl(backend::Device* device) : device_(device), meshes_(device->create_immediate_context()) {}

BackendImpl::~BackendImpl() {
  font_sampler_.reset();
  font_texture_.reset();
}

std::pair<std::shared_ptr<backend::Texture>, std::shared_ptr<backend::Sampler>> BackendImpl::create_fonts() {
  ImGuiIO& io = ImGui::GetIO();
  // Points the library's renderer slot at this object for the current context.
  io.BackendRendererUserData = this;
  io.BackendRendererName = "Corvan_ImGui_Impl";
  // Draw lists above 65,536 vertices keep 16-bit indices with a vertex offset
  // per command, which the renderer adds when it widens the indices.
  io.BackendFlags = ImGuiBackendFlags_RendererHasVtxOffset;

  unsigned char* pixels = nullptr;
  int width = 0;
  int height = 0;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
  utils::Image<> image(utils::ImgSize{static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height)},
                       utils::pix::RGBA8);
  // The image's row_step may be larger than a tight row, so rows are copied one at a time. For
  // example, width 512 gives 2048-byte source rows placed row_step apart.
  const std::size_t row = static_cast<std::size_t>(width) * 4;
  for (int y = 0; y < height; ++y)
    std::memcpy(image.data.data() + static_cast<std::size_t>(y) * image.meta.row_step, pixels + y * row, row);

  auto context = device_->create_immediate_context();
  backend::TextureDesc desc;
  desc.generate_mip_map = true;
  desc.meta = image.meta;
  font_texture_ = context->create_texture("Font Texture", desc, false);
  context->update_texture(font_texture_, image);
  // Each call writes the atlas as Font_img.png in the working folder.
  utils::write_png("Font_img.png", image);

  backend::SamplerDesc sampler;
  sampler.mag_filter = 1;
  sampler.min_filter = 1;
  sampler.mipmap_mode = 0;
  sampler.address_mode_u = sampler.address_mode_v = sampler.address_mode_w = 0;
  sampler.min_lod = 0.0f;
  sampler.max_lod = 0.25f;
  sampler.lod_bias = 0.0f;
  sampler.border_color = 3;
  font_sampler_ = context->create_sampler(sampler);
  // texture_id_of recovers this id from each draw command's TextureId.
  io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(font_texture_->id)));

  // Reads mip level 0 back and writes it as Font_img_2.png, but only when an image came back.
  auto read_back = device_->create_immediate_context()->read_texture(backend::ImageView{font_texture_.get(), 0});
  if (!read_back.empty() && read_back.front()) utils::write_png("Font_img_2.png", *read_back.front());
  return {font_texture_, font_sampler_};
}

void BackendImpl::render_draw_data(TextureBinder& binder, backend::IDeviceContext<1>& context) {
  const ImDrawData* data = ImGui::GetDrawData();
  if (data == nullptr) return;
  const float scaled_width = data->DisplaySize.x * data->FramebufferScale.x;
  const float scaled_height = data->DisplaySize.y * data->FramebufferScale.y;
  // The negated comparisons also reject NaN sizes, so a zero, minimised or NaN display draws
  // nothing. Display 800x600 at scale 2 gives a 1600x1200 framebuffer.
  if (!(scaled_width >= 1.0f) || !(scaled_height >= 1.0f)) return;
  const int framebuffer_width = static_cast<int>(scaled_width);
  const int framebuffer_height = static_cast<int>(scaled_height);

  const float left = data->DisplayPos.x;
  const float right = left + data->DisplaySize.x;
  const float top = data->DisplayPos.y;
  const float bottom = top + data->DisplaySize.y;
  // glm::ortho(left, right, bottom, top), column by column.
  const float projection[16] = {
      2.0f / (right - left),
      0.0f,
      0.0f,
      0.0f,  //
      0.0f,
      2.0f / (top - bottom),
      0.0f,
      0.0f,  //
      0.0f,
      0.0f,
      -1.0f,
      0.0f,  //
      (right + left) / (left - right),
      (top + bottom) / (bottom - top),
      0.0f,
      1.0f,
  };
  // With DisplayPos (0,0) and size 800x600, x is scaled by 2/800 and y by -2/600 and translated by
  // (-1, 1). The top-left pixel lands at clip (-1, 1), and y grows downward.
  binder.vertex_set()->set_block_data(0, static_cast<const void*>(projection), sizeof(projection));
  context.bind_descriptor_set(1, binder.vertex_set());
  render_draw_lists(*data, binder, context, framebuffer_width, framebuffer_height);
}

void BackendImpl::render_draw_lists(const ImDrawData& data, TextureBinder& binder, backend::IDeviceContext<1>& context,
                                    int framebuffer_width, int framebuffer_height) {
  const auto& pixel_set = binder.pixel_set();
  // Tracks the bound texture across all lists of the frame, so the first drawn command always
  // binds.
  bool texture_bound = false;
  std::int32_t bound_texture = 0;
  for (int i = 0; i < data.CmdListsCount; ++i) {
    const ImDrawList& list = *data.CmdLists[i];
    // A skipped list's mesh keeps its last upload but is not drawn this frame.
    if (list.VtxBuffer.Size == 0 || list.IdxBuffer.Size < 3) continue;

    // Indices left over past a multiple of three are dropped.
    const std::size_t triangle_count = static_cast<std::size_t>(list.IdxBuffer.Size) / 3;
    triangles_.resize(triangle_count);
    const ImDrawIdx* indices = list.IdxBuffer.Data;
    for (std::size_t t = 0; t < triangle_count; ++t)
      triangles_[t] = {indices[3 * t], indices[3 * t + 1], indices[3 * t + 2]};
    // The 16-bit indices of a command count from its vertex offset; widened
    // to 32 bits they address the whole vertex buffer.
    std::uint32_t* widened = triangles_.front().data();
    const std::size_t widened_count = triangle_count * 3;
    for (const ImDrawCmd& command : list.CmdBuffer) {
      if (command.VtxOffset == 0) continue;
      // The end is clamped to the widened count so a command reaching past the last whole triangle
      // writes nothing outside. Example: VtxOffset 65536, IdxOffset 300 and ElemCount 60 add 65536
      // to indices 300 to 359. The array-of-triples vector is walked as one flat buffer.
      const std::size_t end = std::min<std::size_t>(command.IdxOffset + command.ElemCount, widened_count);
      for (std::size_t k = command.IdxOffset; k < end; ++k) widened[k] += command.VtxOffset;
    }

    const std::size_t vertex_count = static_cast<std::size_t>(list.VtxBuffer.Size);
    positions_.resize(vertex_count);
    colours_.resize(vertex_count);
    uvs_.resize(vertex_count);
    for (std::size_t v = 0; v < vertex_count; ++v) {
      const ImDrawVert& vertex = list.VtxBuffer.Data[v];
      positions_[v] = {vertex.pos.x, vertex.pos.y};
      // Unpacks the packed 32-bit colour into four floats from 0 to 1.
      const ImVec4 colour = ImGui::ColorConvertU32ToFloat4(vertex.col);
      colours_[v] = {colour.x, colour.y, colour.z, colour.w};
      uvs_[v] = {vertex.uv.x, vertex.uv.y};
    }
    // The uploads are recorded on the pass ahead of this list's draws, so those draws read this
    // frame's data.
    meshes_.update_indices(context, i, triangles_);
    meshes_.update_vertices(context, i, positions_, colours_, uvs_);
    const std::uint32_t mesh = meshes_.mesh(i)->id;

    for (const ImDrawCmd& command : list.CmdBuffer) {
      if (command.UserCallback != nullptr || command.ElemCount == 0) continue;
      const std::int32_t texture = texture_id_of(command.TextureId);
      if (!texture_bound || texture != bound_texture) {
        pixel_set->bind_texture(0, texture);
        pixel_set->bind_sampler(1, font_sampler_);
        context.bind_descriptor_set(0, pixel_set);
        texture_bound = true;
        bound_texture = texture;
      }
      // Converts the clip rectangle from display coordinates into framebuffer pixels.
      const float x1 = (command.ClipRect.x - data.DisplayPos.x) * data.FramebufferScale.x;
      const float y1 = (command.ClipRect.y - data.DisplayPos.y) * data.FramebufferScale.y;
      const float x2 = (command.ClipRect.z - data.DisplayPos.x) * data.FramebufferScale.x;
      const float y2 = (command.ClipRect.w - data.DisplayPos.y) * data.FramebufferScale.y;
      // Commands lying wholly outside the framebuffer are skipped.
      if (!(x1 < framebuffer_width && y1 < framebuffer_height && x2 >= 0.0f && y2 >= 0.0f)) continue;
      context.set_scissor(backend::ScissorRect{static_cast<std::int32_t>(x1), static_cast<std::int32_t>(y1),
                                               static_cast<std::int32_t>(x2 - x1), static_cast<std::int32_t>(y2 - y1)});
      // Draws ElemCount indices starting at IdxOffset of this list's mesh.
      context.draw_mesh_range(mesh, command.IdxOffset, command.ElemCount);
    }
  }
}

}  // namespace corvan::imgui
