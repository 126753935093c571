#pragma once
// Render filters: steps of image work that a transform pipe runs every frame
// over its camera's colour and depth output (selection outline, UI,
// presentation-window output, recorder), and the common object through which a
// filter reaches the device, unit meshes, shaders and cached pipelines.

#include <memory>
#include <string_view>
#include <vector>

#include "backend/graph/render_graph_handles.hpp"
#include "foundation/image.hpp"

namespace corvan::backend {

struct Camera;
class Device;
class GraphicsPipeline;
class IRenderGraph;
class PipelineResources;
class Screen;
class Shader;
class ShaderResources;
class Texture;
struct MeshWrapper;

class IFilterCommon {
 public:
  virtual ~IFilterCommon() = default;
  // A unit plane spanning -1..1 in x and y: drawn untransformed it covers the viewport.
  virtual std::shared_ptr<MeshWrapper> plane_mesh() = 0;
  // A cube spanning -1..1 on each axis.
  virtual std::shared_ptr<MeshWrapper> cube_mesh() = 0;
  virtual Device* device() = 0;
  virtual Device* device() const = 0;
  // Throws std::runtime_error "Shader {} Not present" for a name not loaded.
  virtual std::shared_ptr<Shader> shader(std::string_view name) = 0;
  // The cached pipeline of that shader with one viewport of `size`; throws as `shader`.
  virtual std::shared_ptr<GraphicsPipeline> pipeline(std::string_view name, const utils::ImgSize& size) = 0;
};

class Filter {
 public:
  // Colour textures (the first is the main image) and a depth texture that may
  // be empty; copies share the textures.
  struct PassTarget {
    std::vector<std::shared_ptr<Texture>> colours;
    std::shared_ptr<Texture> depth;
  };

  virtual ~Filter() = default;
  // Called once when the filter joins a pipe; the filter keeps the common or lets it go.
  virtual void init(std::unique_ptr<IFilterCommon>&& common) = 0;
  // This frame's work; the base passes its input through.
  virtual PassTarget process(const Camera& camera, const Screen& screen, const PassTarget& input);
  // The render-graph form of a filter step; the base passes its input through.
  virtual RenderGraphTarget output_target(IRenderGraph& graph, const Camera& camera, const Screen& screen,
                                          const RenderGraphTarget& input);
};

// The filter common a pipe gives each of its filters: its own unit plane and
// cube, the back end's shaders and pipeline cache.
class PipeFilterCommon final : public IFilterCommon {
 public:
  // Makes the plane (1 x 1, 1 x 1 segments) and the cube (1 x 1 x 1, 1 x 1 x 1 segments).
  PipeFilterCommon(Device& device, std::shared_ptr<ShaderResources> shaders,
                   std::shared_ptr<PipelineResources> pipelines);
  ~PipeFilterCommon() override;

  std::shared_ptr<MeshWrapper> plane_mesh() override { return plane; }
  std::shared_ptr<MeshWrapper> cube_mesh() override { return cube; }
  Device* device() override { return device_; }
  Device* device() const override { return device_; }
  std::shared_ptr<Shader> shader(std::string_view name) override;
  std::shared_ptr<GraphicsPipeline> pipeline(std::string_view name, const utils::ImgSize& size) override;

 private:
  Device* device_;
  std::shared_ptr<MeshWrapper> plane;
  std::shared_ptr<MeshWrapper> cube;
  std::shared_ptr<ShaderResources> shaders;
  std::shared_ptr<PipelineResources> pipelines;
};

}  // namespace corvan::backend
