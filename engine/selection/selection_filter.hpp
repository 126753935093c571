#pragma once
// The render filter that makes objects selectable in the editor's view: it
// outlines the selected object, lets its axis gizmo move, scale or turn it,
// and turns a press into a pick whose answer becomes the new selection.

#include <cstdint>
#include <functional>
#include <memory>

#include "backend/scene/filter.hpp"
#include "engine/selection/selection_callbacks.hpp"

namespace corvan::engine {

class IGameObject;
class RenderSystem;

class SelectionFilter : public backend::Filter {
 public:
  using Listener = std::function<void(const std::shared_ptr<IGameObject>&)>;

  explicit SelectionFilter(RenderSystem& render_system);
  ~SelectionFilter() override;

  void init(std::unique_ptr<backend::IFilterCommon>&& common) override;
  // Draws into the input's colour image and passes the input on.
  PassTarget process(const backend::Camera& camera, const backend::Screen& screen, const PassTarget& input) override;

  // Selects the object (an empty pointer clears the selection); the listener
  // is not told.
  void select_object(const std::shared_ptr<IGameObject>& object);
  // Told of every selection that comes from a pick.
  void set_select_listener(const Listener& listener);
  void set_input_callbacks(const SelectionCallbacks& callbacks);
  // 0 translate, 1 scale, 2 rotate.
  std::uint32_t gizmo_mode() const;
  void set_gizmo_mode(std::uint32_t mode);

  class Impl;
  Impl& impl() { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace corvan::engine
