#pragma once
// The flat-colour overlay pass: draws a short draw list, each mesh in one
// colour with its own transform, into a colour target and an optional depth
// target. The selection outline and the axis gizmo each own one.

#include <array>
#include <cstdint>
#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>
#include <memory>
#include <optional>

#include "backend/device/pipeline_states.hpp"
#include "backend/graph/device_context.hpp"
#include "backend/passes/draw_commands.hpp"
#include "backend/passes/pass_resources.hpp"
#include "foundation/image.hpp"

namespace corvan::backend {

class Device;
class GraphicsPipeline;
class IDescriptorSet;
class IRenderPass;
class IRenderPassSystem;
class Shader;
class Texture;

namespace draw {

class IShaderBinder {
 public:
  virtual ~IShaderBinder() = default;
  virtual void attach_context(IDeviceContext<1>& context) = 0;
  virtual void detach_context() = 0;
  virtual void bind(IDeviceContext<1>& context) = 0;
};

// Vertex b0: the clip matrix (64 bytes, column by column); pixel b0: the colour.
class AmbientBinder : public IShaderBinder {
 public:
  explicit AmbientBinder(IDeviceContext<0>& context);
  ~AmbientBinder() override;

  void attach_context(IDeviceContext<1>& context) override;
  void detach_context() override;
  void bind(IDeviceContext<1>& context) override;
  void set_mvp(const void* matrix_bytes);
  void set_color(const void* colour_bytes);

 private:
  passes::StageSets sets;
};

// The scene camera as the overlay pass sees it; filled field by field from
// the camera record, width and height narrowed to 32 bits.
struct Camera3D {
  double fov = 45.0;
  double near = 1.0;
  double far = 200.0;
  glm::vec3 up{0.0f, 1.0f, 0.0f};
  glm::vec3 front{0.0f, 0.0f, 1.0f};
  std::uint32_t width = 800;
  std::uint32_t height = 800;
  glm::vec3 position{0.0f, 0.0f, 0.0f};
  glm::vec3 scale{1.0f, 1.0f, 1.0f};
  glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
};

// What a pass clears at its start; an empty value leaves that part alone.
struct ClearValues {
  std::optional<std::array<float, 4>> clear_color;
  std::optional<double> clear_depth;
  // Used only when clear_depth is empty: the stencil is cleared to the low byte.
  std::optional<std::uint32_t> clear_stencil;
};

struct DrawTargets {
  std::shared_ptr<Texture> color;
  std::shared_ptr<Texture> depth;  // empty: no depth attachment
};

class DrawPass {
 public:
  // Makes the render-pass system, the binder and "Draw Shader"; no pipeline
  // until the first set_targets or set_render_state.
  explicit DrawPass(Device& device);
  ~DrawPass();
  DrawPass(const DrawPass&) = delete;
  DrawPass& operator=(const DrawPass&) = delete;
  DrawPass(DrawPass&&) noexcept;
  DrawPass& operator=(DrawPass&&) noexcept;

  // Stores both targets; makes the pipeline again when there is none or the
  // colour target's size changed. Throws std::invalid_argument for an empty
  // colour texture and std::out_of_range for one without a description.
  void set_targets(const DrawTargets& targets);
  // Stores the blend and depth state and makes the pipeline again at once.
  void set_render_state(const OutputMergerDesc& state);
  void set_clear(const ClearValues& clear);
  // Records this frame's "Draw Pass" and takes the draw list. Throws
  // excpt::InvalidFlowError (leaving the list with the caller) when the pass
  // has no pipeline or no colour target yet.
  void record(const Camera3D& camera, std::shared_ptr<CmdData>&& commands);
  // Submits the recorded pass once; does not wait.
  void execute();
  // Waits for the pass, then returns the targets. Throws
  // excpt::InvalidFlowError "Render Pass Not Submitted" for a recorded pass
  // that was never executed.
  DrawTargets get_outputs();

 private:
  Device* device;
  std::shared_ptr<Texture> color_target;
  std::shared_ptr<Texture> depth_target;
  std::shared_ptr<IRenderPassSystem> pass_system;
  std::shared_ptr<IRenderPass> pass;
  std::shared_ptr<AmbientBinder> binder;
  std::shared_ptr<Shader> shader;
  std::shared_ptr<GraphicsPipeline> pipeline;
  utils::ImgSize target_size{0, 0};
  ClearValues clear;
  OutputMergerDesc render_state;
};

// The clip matrix of a transform for an overlay camera: the fixed pass
// projection with its depth remap, the camera's view, the transform's model.
glm::mat4 clip_matrix(const SRT& transform, const Camera3D& camera);

}  // namespace draw
}  // namespace corvan::backend
