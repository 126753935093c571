#pragma once
// The four systems the engine runs every frame, in the order input-poll,
// custom-update, render, action.

#include <array>
#include <functional>
#include <memory>

#include "engine/components/custom_component.hpp"
#include "engine/scene/system_manager.hpp"
#include "engine/systems/sub_system.hpp"

namespace corvan::backend {
struct Camera;
}
namespace corvan::utils {
struct ImgSize;
}

namespace corvan::engine {

class Scene;
class IGameObject;

using SelectCallback = std::function<void(const std::shared_ptr<IGameObject>&)>;

// Hands the scene to the render back end and renders one frame.
class RenderSystem : public System {
 public:
  class Impl;

  explicit RenderSystem(Scene& scene);
  ~RenderSystem() override;

  void init();
  void update();
  // Asks which object lies under `point` (pixels of an output of `size`, y
  // counted from the top) of the camera's view; the camera's selection
  // callback receives the answer in a later frame.
  void select_mouse_pt(const backend::Camera& camera, const utils::ImgSize& size, const std::array<float, 2>& point);
  // The callback that receives the answers of picks in this camera's view.
  void set_select_callback(const backend::Camera& camera, const SelectCallback& callback);

  Impl& impl() { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

// Runs every custom component of the scene: `init` when gathered, `update`
// every frame. The list is gathered by `init` and `refresh` only.
class CustomUpdateSystem : public System, public SubSystem<PackTuple<CustomComponent>> {
 public:
  explicit CustomUpdateSystem(Scene& scene);

 protected:
  void process(List& list) override;
  void on_list_changed(List& list) override;
};

// Advances the engine clock and rolls the input snapshot.
class InputPollSystem : public System {
 public:
  InputPollSystem() = default;
  void init();
  void update();
};

// Plays the action timelines of the scene.
class ActionSystem : public System {
 public:
  class Impl;

  explicit ActionSystem(Scene& scene);
  ~ActionSystem() override;

  // Gathers the scene's action components, then its action sequences.
  void init();
  // Gathers both lists again.
  void reset();
  // Advances the actions, then the sequences, each by its own elapsed time.
  void update();

  Impl& impl() { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace corvan::engine
