/*
 * Colour-ID picking behind PickupSystem's Impl pointer: add and add_instance collect one frame's
 * mesh and transform commands into a shared command list, run records them into a render pass
 * whose body draws each placed mesh in a flat colour coding its position in the frame's draw
 * order, and pick waits for that pass and reads back one pixel of its colour target. The pass body
 * shares the binder and the command list with Impl, which clears the list once the pass is made.
 * run waits for the previous pass before replacing it, and pick answers only while a pass is held.
 */
#include "backend/scene/pickup_system.hpp"

#include <spdlog/spdlog.h>

#include <array>
#include <cmath>

#include "backend/device/texture_manager.hpp"
#include "backend/graph/device.hpp"
#include "backend/graph/device_context.hpp"
#include "backend/graph/render_pass.hpp"
#include "backend/graph/texture_copy_pass.hpp"
#include "backend/passes/ambient_binder.hpp"
#include "backend/passes/flat_colour_shaders.hpp"
#include "backend/passes/pass_matrices.hpp"
#include "backend/scene/mesh_primitives.hpp"
#include "backend/scene/target_texture.hpp"
#include "foundation/loggers.hpp"

namespace corvan::backend {

namespace {
// Spacing between draw codes; leaving code 0 to the cleared background lets pick tell an empty
// pixel from draw 0, whose code is 50.
constexpr std::uint32_t kColourStep = 50;

// Draw k (from 0) is drawn with v = 50 (k + 1); its four bytes, most
// significant first, are the pixel's R, G, B and A.
glm::vec4 encode(std::uint32_t value) {
  // For v = 300 (draw 5) the bytes are 0, 0, 1, 44, so the colour is (0, 0, 1/255, 44/255).
  return glm::vec4(static_cast<float>((value >> 24) & 0xFF), static_cast<float>((value >> 16) & 0xFF),
                   static_cast<float>((value >> 8) & 0xFF), static_cast<float>(value & 0xFF)) /
         255.0f;
}

}  // namespace

class PickupSystem::Impl {
 public:
  // The shader and binder are made once on an immediate context; resizing to 500 x 500 gives
  // targets and a pipeline before any run, and each run then resizes them to its camera.
  explicit Impl(Device& device_) : device(device_), commands(std::make_shared<CommandList>()) {
    auto context = device.create_immediate_context();
    shader = context->create_shader("Pick Shader",
                                    ShaderDesc{pick_vertex_shader_bytecode(), pick_pixel_shader_bytecode(), {}});
    binder = std::make_shared<AmbientBinder>(*context);
    resize({500, 500});
  }

  // Waits so that no queued pass still uses the targets and binder this object frees; exceptions
  // are swallowed because one leaving a destructor would end the program.
  ~Impl() {
    if (pass) {
      try {
        pass->wait();
      } catch (...) {
      }
    }
  }

  // A null wrapper is skipped; the wrapper's flag picks the mesh command kind, and the pass
  // colours both kinds alike.
  void add(const std::shared_ptr<MeshWrapper>& mesh) {
    if (enabled && mesh) commands->add_mesh(cmd_list::Mesh{mesh->mesh, mesh->flag});
  }
  void add_instance(const Instance& instance) {
    if (enabled) commands->add_instance(instance);
  }

  // The pick image has the camera's own size, so it matches the camera's
  // picture pixel for pixel.
  void resize(const utils::ImgSize& size) {
    // At an unchanged size everything is kept, so a steady camera does not remake the textures and
    // the size-bound pipeline each frame.
    if (colour_target && colour_target->levels.at(0).meta.size == size) return;
    colour_target = make_target_texture(device, "Pickup Col", size, utils::pix::RGBA8);
    depth_target = make_target_texture(device, "Pickup Dep", size, utils::pix::Depth24Stencil8);
    pipeline = create_basic_pipeline(device, shader, size);
  }

  void run(const Camera& camera) {
    // The earlier pass must finish before its targets are reused or the pass is dropped.
    if (pass) pass->wait();
    // A zero-sized camera draws nothing: the collected commands are dropped and the pass released,
    // so pick returns empty until the next sized run.
    if (camera.dimension.width == 0 || camera.dimension.height == 0) {
      commands->clear();
      pass.reset();
      return;
    }
    resize(camera.dimension);
    RenderPassConfig config;
    // Cleared colour reads back as 0, which pick reports as no draw; depth clears to the far plane
    // so the nearest mesh's code wins.
    config.clear_colour = std::array<float, 4>{0.0f, 0.0f, 0.0f, 0.0f};
    config.clear_depth = 1.0;
    auto passes = device.create_render_pass_system();
    pass = passes->create_pass("Pickup Pass Name", selection_pass(camera), pipeline,
                               RenderPassTargets{{colour_target}, depth_target}, config);
    pass->execute();
    // The pass recorded its draws when it was made.
    commands->clear();
  }

  void discard() {
    commands->clear();
    if (pass) {
      try {
        pass->wait();
      } catch (...) {
      }
    }
    // Without a pass, pick returns empty.
    pass.reset();
  }

  std::optional<int> pick(double x, double y, const utils::ImgSize& size) {
    const double width = static_cast<double>(size.width);
    const double height = static_cast<double>(size.height);
    // A point outside the view, or no pass yet, gives no answer; NaN coordinates fail every
    // comparison and also end here.
    if (!(x >= 0.0 && x < width && y >= 0.0 && y < height) || !pass) return std::nullopt;
    pass->wait();
    const utils::ImgSize& target = colour_target->levels.at(0).meta.size;
    // The pixel of the view, counted from the top, scaled into the pick image
    // by its centre.
    const double column = std::floor(x);
    // The row flips y, counted from the bottom, to a row from the top. Example: view 800 x 600,
    // target 400 x 300, point (10.7, 0): column 10, row 599, cx = floor(10.5 * 0.5) = 5, cy =
    // floor(599.5 * 0.5) = 299; the min keeps the result inside the target.
    const double row = height - 1.0 - std::floor(y);
    const auto cx = static_cast<std::uint32_t>(
        std::min<double>(target.width - 1, std::floor((column + 0.5) * static_cast<double>(target.width) / width)));
    const auto cy = static_cast<std::uint32_t>(
        std::min<double>(target.height - 1, std::floor((row + 0.5) * static_cast<double>(target.height) / height)));
    ImageList images =
        device.create_immediate_context()->read_sub_texture(ImageView{colour_target.get(), 0}, {cx, cy, 0}, 1, 1, 1);
    // An empty read-back is reported with the same exception as an out-of-range index.
    if (images.empty() || !images.front()) throw std::out_of_range("invalid vector subscript");
    std::uint32_t value = 0;
    const auto& bytes = images.front()->data;
    // Bytes are taken in fours, most significant first, as encode wrote them; the largest word is
    // kept and a trailing partial word is ignored.
    for (std::size_t i = 0; i + 3 < bytes.size(); i += 4) {
      const std::uint32_t v = (std::uint32_t{bytes[i]} << 24) | (std::uint32_t{bytes[i + 1]} << 16) |
                              (std::uint32_t{bytes[i + 2]} << 8) | std::uint32_t{bytes[i + 3]};
      value = std::max(value, v);
    }
    if (value == 0) return std::nullopt;
    // Undoes encode: 150 gives (150 - 50) / 50 = 2.
    return static_cast<int>((value - kColourStep) / kColourStep);
  }

  // Set through set_enabled; while false, add and add_instance drop their commands.
  bool enabled = true;

 private:
  PassBody selection_pass(const Camera& camera) {
    // The lambda shares the binder and the command list and copies the camera, so it stays usable
    // after run returns.
    return [binder = binder, camera, commands = commands](IDeviceContext<1>& context) {
      binder->attach_context(context);
      // Detaches the binder's context however the body leaves, even through an exception from a
      // draw.
      struct Detach {
        AmbientBinder& binder;
        ~Detach() { binder.detach_context(); }
      } detach{*binder};
      binder->bind(context);
      // The camera's own picture: the passes' view and projection.
      const glm::mat4 projection = pass_projection(camera.dimension.width, camera.dimension.height);
      std::uint32_t value = kColourStep;
      bool placed = false;
      CommandList::Reader reader = commands->begin();
      while (reader.remaining() > 0) {
        switch (reader.next_kind()) {
          case cmd_list::CommandKind::Mesh:
          case cmd_list::CommandKind::DynamicMesh: {
            const cmd_list::Mesh mesh = reader.next_mesh();
            binder->set_color(encode(value));
            // The code advances for every mesh command, drawn or not, so a code names the
            // command's position among the frame's mesh commands.
            value += kColourStep;
            // A mesh before any transform of the frame has no place to be drawn.
            if (placed && mesh.mesh) context.draw_mesh(mesh.mesh->id);
            break;
          }
          case cmd_list::CommandKind::Instance:
            // A transform sets the matrix for the meshes after it until the next transform.
            binder->set_mvp(projection * model_view_matrix(reader.next_instance(), camera));
            placed = true;
            break;
          default:
            break;
        }
      }
    };
  }

  std::shared_ptr<Shader> shader;
  std::shared_ptr<AmbientBinder> binder;

  Device& device;
  std::shared_ptr<GraphicsPipeline> pipeline;
  std::shared_ptr<CommandList> commands;
  std::shared_ptr<Texture> colour_target;
  std::shared_ptr<Texture> depth_target;
  std::shared_ptr<IRenderPass> pass;
};

// The render backend is not used.
PickupSystem::PickupSystem(Device& device, RenderBackend&) : impl(std::make_unique<Impl>(device)) {}
PickupSystem::~PickupSystem() = default;
PickupSystem::PickupSystem(PickupSystem&&) noexcept = default;
PickupSystem& PickupSystem::operator=(PickupSystem&&) noexcept = default;

// Each public method forwards to Impl; a moved-from PickupSystem holds no Impl.
void PickupSystem::set_enabled(bool enabled) { impl->enabled = enabled; }
void PickupSystem::add(const std::shared_ptr<MeshWrapper>& mesh) { impl->add(mesh); }
void PickupSystem::add_instance(const Instance& instance) { impl->add_instance(instance); }
void PickupSystem::run(const Camera& camera) { impl->run(camera); }
void PickupSystem::discard() { impl->discard(); }
std::optional<int> PickupSystem::pick(double x, double y, const utils::ImgSize& size) { return impl->pick(x, y, size); }

}  // namespace corvan::backend
