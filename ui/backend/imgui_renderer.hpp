#pragma once
// The renderer half of the program's Dear ImGui back end: the font atlas
// texture, and every frame the library's draw lists drawn through the device.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace corvan::backend {
class Device;
class IDescriptorSet;
class Mesh;
class Sampler;
class Texture;
template <int N>
class IDeviceContext;
}  // namespace corvan::backend

struct ImDrawData;

namespace corvan::imgui {

// The two descriptor sets the UI shader reads: the projection for the vertex
// stage (block 0) and the texture (0) and sampler (1) for the pixel stage.
class TextureBinder {
 public:
  explicit TextureBinder(backend::IDeviceContext<0>& context);
  const std::shared_ptr<backend::IDescriptorSet>& vertex_set() const { return vertex_set_; }
  const std::shared_ptr<backend::IDescriptorSet>& pixel_set() const { return pixel_set_; }

 private:
  std::shared_ptr<backend::IDescriptorSet> vertex_set_;
  std::shared_ptr<backend::IDescriptorSet> pixel_set_;
};

using Triangles = std::vector<std::array<std::uint32_t, 3>>;
using Floats2 = std::vector<std::array<float, 2>>;
using Floats4 = std::vector<std::array<float, 4>>;

// One mesh per draw-list index, made (on the immediate context) when the
// index is first needed and rewritten in place every frame: a draw of one
// list never reads data an upload of another list replaced.
//
// The uploads are recorded on the UI pass, in order before the draws that
// read them: an upload through the immediate context waits for the device's
// thread each time, four times per draw list and frame.
class DrawListMeshes {
 public:
  explicit DrawListMeshes(std::shared_ptr<backend::IDeviceContext<0>> context);
  ~DrawListMeshes();

  void update_indices(backend::IDeviceContext<1>& pass, int index, const Triangles& triangles);
  void update_vertices(backend::IDeviceContext<1>& pass, int index, const Floats2& positions, const Floats4& colours,
                       const Floats2& uvs);
  // Throws std::out_of_range "invalid vector subscript" for an index without mesh.
  const std::shared_ptr<backend::Mesh>& mesh(int index) const;
  std::size_t size() const { return meshes_.size(); }

 private:
  const std::shared_ptr<backend::Mesh>& mesh_for(int index);

  std::shared_ptr<backend::IDeviceContext<0>> context_;
  std::map<int, std::vector<std::shared_ptr<backend::Mesh>>> meshes_;
};

class BackendImpl {
 public:
  explicit BackendImpl(backend::Device* device);
  ~BackendImpl();
  BackendImpl(const BackendImpl&) = delete;
  BackendImpl& operator=(const BackendImpl&) = delete;

  // Builds the font atlas texture and its sampler from the current context's
  // atlas and announces the renderer to the library. Called once.
  std::pair<std::shared_ptr<backend::Texture>, std::shared_ptr<backend::Sampler>> create_fonts();
  // Draws the current context's draw data on `context`; the binder's sets are
  // attached to it.
  void render_draw_data(TextureBinder& binder, backend::IDeviceContext<1>& context);

  const DrawListMeshes& meshes() const { return meshes_; }

 private:
  void render_draw_lists(const ImDrawData& data, TextureBinder& binder, backend::IDeviceContext<1>& context,
                         int framebuffer_width, int framebuffer_height);

  backend::Device* device_;
  DrawListMeshes meshes_;
  std::shared_ptr<backend::Texture> font_texture_;
  std::shared_ptr<backend::Sampler> font_sampler_;
  // Per-frame scratch, kept so that steady frames allocate nothing.
  Triangles triangles_;
  Floats2 positions_;
  Floats4 colours_;
  Floats2 uvs_;
};

}  // namespace corvan::imgui
