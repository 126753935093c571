/*
 * Implements the flat-colour overlay pass. DrawPass owns the shader, the binder, the pipeline and
 * the render-pass system. set_targets and set_render_state decide when the pipeline is made again,
 * and it depends on the colour target's size and the output-merger state. record requires a
 * pipeline and a colour target, then builds a pass whose body installs draw-list handlers that
 * write the clip matrix and colour between draws. execute submits that pass. get_outputs waits for
 * it and returns the same targets.
 */
#include "backend/passes/draw_pass.hpp"

#include <stdexcept>
#include <utility>

#include "backend/device/errors.hpp"
#include "backend/graph/descriptor_set.hpp"
#include "backend/graph/device.hpp"
#include "backend/graph/render_pass.hpp"
#include "backend/passes/flat_colour_shaders.hpp"
#include "backend/passes/pass_matrices.hpp"
#include "backend/passes/pass_resources.hpp"

namespace corvan::backend::draw {

namespace {
std::shared_ptr<GraphicsPipeline> create_draw_pipeline(Device& device, const std::shared_ptr<Shader>& shader,
                                                       const OutputMergerDesc& state, const utils::ImgSize& size) {
  PipelineDesc desc;
  desc.primitive = 0;
  desc.layout = 0;
  // These attribute slots, 0 for position and 3 for texture coordinates, must match the vertex
  // layout of the meshes in the draw list.
  desc.attributes = {
      {shader_loader::FormatType::vec3, shader_loader::SemanticType::POSITION, 0},
      {shader_loader::FormatType::vec2, shader_loader::SemanticType::TEXCOORD, 3},
  };
  // One viewport covers the whole target, with depth from 0 to 1.
  desc.viewports = {
      Viewport{0, 0, static_cast<std::uint32_t>(size.width), static_cast<std::uint32_t>(size.height), 0.0f, 1.0f}};
  desc.shader = shader;
  // With no culling, triangles of either winding are drawn.
  desc.rasterizer = RasterizerDesc{CullMode::none, 0.0f, 0.0f, 0.0f};
  desc.output_merger = state;
  return device.create_immediate_context()->create_pipeline(desc);
}

// The overlay pass body: the draw list's handlers write the blocks between
// the draws, in list order.
PassBody create_ambient_exec_queue(const Camera3D& camera, const std::shared_ptr<AmbientBinder>& binder,
                                   std::shared_ptr<CmdData>&& commands) {
  return [camera, binder, commands = std::move(commands)](IDeviceContext<1>& context) {
    passes::AttachGuard<AmbientBinder> attached(*binder, context);
    binder->bind(context);
    // The handlers are installed each time the body runs. They capture the body's own camera and
    // binder by reference, so they are only valid while this body is on the stack.
    commands->on_srt = [&camera, &binder](SRT&& transform) {
      const glm::mat4 clip = clip_matrix(transform, camera);
      binder->set_mvp(&clip);
    };
    commands->on_material = [&binder](draw_cmds::Material&& material) { binder->set_color(&material.color); };
    commands->on_mesh = [&context](draw_cmds::Mesh&& mesh) { context.draw_mesh(mesh.mesh->id); };
    // Transforms and colours take effect in list order. A mesh draws with the last SRT and
    // Material before it.
    commands->dispatch();
  };
}
}  // namespace

glm::mat4 clip_matrix(const SRT& transform, const Camera3D& camera) {
  const glm::mat4 model = model_matrix(transform.position, transform.rotation, transform.scale);
  const glm::mat4 view = camera_view(camera.position, camera.rotation, camera.front, camera.up);
  // The model matrix is applied first, then the view, then the fixed projection, matching the
  // ambient pass's instance matrix.
  return pass_projection(camera.width, camera.height) * (view * model);
}

// The zero matrix places every vertex at the origin, so a mesh drawn before any SRT command covers
// nothing.
AmbientBinder::AmbientBinder(IDeviceContext<0>& context) : sets(context) {
  // Both blocks exist before the first bind, so the first pass already draws
  // with the values it writes.
  const glm::mat4 zero_matrix(0.0f);
  const glm::vec4 zero_colour(0.0f);
  set_mvp(&zero_matrix);
  set_color(&zero_colour);
}

AmbientBinder::~AmbientBinder() = default;

void AmbientBinder::attach_context(IDeviceContext<1>& context) { sets.attach_context(context); }

void AmbientBinder::detach_context() { sets.detach_context(); }

void AmbientBinder::bind(IDeviceContext<1>& context) {
  context.bind_descriptor_set(0, sets.pixel);
  context.bind_descriptor_set(0, sets.vertex);
}

// 64 bytes is sixteen floats, one glm::mat4. The colour write below is 16 bytes, four floats.
void AmbientBinder::set_mvp(const void* matrix_bytes) { sets.vertex->set_block_data(0, matrix_bytes, 64); }

void AmbientBinder::set_color(const void* colour_bytes) { sets.pixel->set_block_data(0, colour_bytes, 16); }

DrawPass::DrawPass(Device& device_) : device(&device_), pass_system(device_.create_render_pass_system()) {
  binder = std::make_shared<AmbientBinder>(*device->create_immediate_context());
  ShaderDesc desc;
  desc.vertex_byte_code = vertex_shader_bytecode();
  desc.pixel_byte_code = pixel_shader_bytecode();
  shader = device->create_immediate_context()->create_shader("Draw Shader", desc);
  clear.clear_color = std::array<float, 4>{0.0f, 0.0f, 0.0f, 0.0f};
  clear.clear_depth = 1.0;
  // The depth clear is set, so the stencil value of 1 goes unused.
  clear.clear_stencil = 1u;
}

DrawPass::~DrawPass() = default;
DrawPass::DrawPass(DrawPass&&) noexcept = default;
DrawPass& DrawPass::operator=(DrawPass&&) noexcept = default;

// Both targets are stored before the check, so an empty colour target leaves color_target empty
// while the old pipeline stays.
void DrawPass::set_targets(const DrawTargets& targets) {
  color_target = targets.color;
  depth_target = targets.depth;
  if (!color_target) throw std::invalid_argument("Draw Pass Colour Target Empty");
  const utils::ImgSize size = color_target->levels.at(0).meta.size;
  // Only the size is compared. For example, 1920 by 1080 followed by 1920 by 1080 keeps the
  // pipeline, while 1280 by 720 makes a new one. A format change alone does not.
  if (pipeline && size.width == target_size.width && size.height == target_size.height) return;
  // The pipeline is built before the members are assigned, so if creation throws, both the old
  // pipeline and the old size stay in place.
  auto made = create_draw_pipeline(*device, shader, render_state, size);
  target_size = size;
  pipeline = std::move(made);
}

void DrawPass::set_render_state(const OutputMergerDesc& state) {
  render_state = state;
  // Before any set_targets, target_size is 0 by 0, so this pipeline has an empty viewport. The
  // first set_targets with a real size then makes it again.
  pipeline = create_draw_pipeline(*device, shader, render_state, target_size);
}

void DrawPass::set_clear(const ClearValues& values) { clear = values; }

void DrawPass::record(const Camera3D& camera, std::shared_ptr<CmdData>&& commands) {
  if (!pipeline) fail<excpt::InvalidFlowError>("Draw Pass Recorded Without Targets");
  if (!color_target) fail<excpt::InvalidFlowError>("Draw Pass Recorded Without Colour Target");
  // The draw list is moved only after all three checks pass.
  if (!commands) throw std::invalid_argument("Draw Pass Recorded Without Draw List");
  RenderPassConfig config;
  config.clear_colour = clear.clear_color;
  config.clear_depth = clear.clear_depth;
  config.clear_stencil = clear.clear_stencil;
  RenderPassTargets targets;
  targets.colours = {color_target};
  targets.depth = depth_target;
  auto body = create_ambient_exec_queue(camera, binder, std::move(commands));
  auto recorded = pass_system->create_pass("Draw Pass", body, pipeline, targets, config);
  // pass is replaced only once create_pass returns, so a throw keeps the previous pass.
  pass = std::move(recorded);
}

void DrawPass::execute() {
  // Does nothing when no pass is recorded or its status is not 0.
  if (pass && pass->status() == 0) pass->execute();
}

DrawTargets DrawPass::get_outputs() {
  // With no recorded pass, this returns the stored targets without waiting.
  if (pass) pass->wait();
  return DrawTargets{color_target, depth_target};
}

}  // namespace corvan::backend::draw
