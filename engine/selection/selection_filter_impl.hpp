#pragma once
// The selection filter's state: the common object of its pipe, the renderer,
// the render system it picks through and the input callbacks.

#include <cstdint>
#include <functional>
#include <memory>

#include "backend/scene/filter.hpp"
#include "engine/selection/selection_filter.hpp"
#include "engine/selection/selection_renderer.hpp"

namespace corvan::engine {

class SelectionFilter::Impl {
 public:
  explicit Impl(RenderSystem& render_system);

  void init(std::unique_ptr<backend::IFilterCommon>&& common);
  backend::Filter::PassTarget process(const backend::Camera& camera, const backend::Screen& screen,
                                      const backend::Filter::PassTarget& input);
  void select(const std::shared_ptr<IGameObject>& object);

  std::unique_ptr<backend::IFilterCommon> common;
  std::unique_ptr<SelectionRenderer> renderer;
  RenderSystem& render_system;
  std::function<std::array<std::uint32_t, 2>()> select_point;
  std::function<bool()> select_enabled;
  std::function<bool()> select_pressed;
  SelectionFilter::Listener listener;
  std::uint32_t camera_id = 0;
  bool registered = false;

  // What is set before the pipe initialises the filter, handed to the
  // renderer when it is made.
  SelectionCallbacks pending_gizmo_callbacks;
  std::uint32_t pending_gizmo_mode = kGizmoTranslate;
  std::weak_ptr<IGameObject> pending_selection;

  // The render system keeps the pick callback; it reaches this object only
  // while this token lives.
  std::shared_ptr<int> lifetime = std::make_shared<int>(0);
};

}  // namespace corvan::engine
