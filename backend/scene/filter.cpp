/*
 * The base filter passes its input through unchanged, both per frame and in the render graph.
 * PipeFilterCommon builds its plane and cube once, in its constructor, through an immediate
 * context of the device. After that it only looks up shaders by name and pipelines by name and
 * viewport size in the resources it was given.
 */
#include "backend/scene/filter.hpp"

#include "backend/graph/device.hpp"
#include "backend/graph/device_context.hpp"
#include "backend/scene/mesh_primitives.hpp"
#include "backend/scene/shader_resources.hpp"

namespace corvan::backend {

Filter::PassTarget Filter::process(const Camera&, const Screen&, const PassTarget& input) { return input; }

// The new target takes only the input's colour and depth; any other member of RenderGraphTarget
// keeps its default value.
RenderGraphTarget Filter::output_target(IRenderGraph&, const Camera&, const Screen&, const RenderGraphTarget& input) {
  RenderGraphTarget output;
  output.colour = input.colour;
  output.depth = input.depth;
  return output;
}

PipeFilterCommon::PipeFilterCommon(Device& device, std::shared_ptr<ShaderResources> shaders_,
                                   std::shared_ptr<PipelineResources> pipelines_)
    : device_(&device), shaders(std::move(shaders_)), pipelines(std::move(pipelines_)) {
  // The context lives only for the constructor: both meshes are created and filled through it
  // before it goes out of scope.
  auto context = device.create_immediate_context();
  plane = create_plane(*context, {1.0f, 1.0f}, {1, 1});
  cube = create_cube(*context, {1.0f, 1.0f, 1.0f}, {1, 1, 1});
}

PipeFilterCommon::~PipeFilterCommon() = default;

std::shared_ptr<Shader> PipeFilterCommon::shader(std::string_view name) {
  // A common made without shader resources falls back on the ones the
  // pipeline cache was built on.
  const auto& resources = shaders ? shaders : pipelines->shader_resources();
  return resources->get(name).shader;
}

std::shared_ptr<GraphicsPipeline> PipeFilterCommon::pipeline(std::string_view name, const utils::ImgSize& size) {
  return pipelines->get_or_create(name, size);
}

}  // namespace corvan::backend
