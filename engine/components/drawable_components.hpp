#pragma once
// What makes an object drawable: its materials, its meshes and a visibility
// switch. An object with all three (and a transform) is drawn every frame.

#include <memory>
#include <vector>

#include "engine/scene/component.hpp"

namespace corvan::backend {
class Material;
struct MeshWrapper;
}  // namespace corvan::backend

namespace corvan::engine {

class MaterialComponent : public IComponent {
 public:
  MaterialComponent() = default;
  MaterialComponent(const MaterialComponent&) = default;
  MaterialComponent& operator=(const MaterialComponent&) = delete;

  // A new list of the same material pointers.
  std::shared_ptr<IComponent> clone() const override;
  // The materials belong to their material manager.
  std::vector<backend::Material*>& materials() { return materials_; }
  const std::vector<backend::Material*>& materials() const { return materials_; }

 private:
  std::vector<backend::Material*> materials_;
};

class MeshComponent : public IComponent {
 public:
  using MeshList = std::vector<std::shared_ptr<backend::MeshWrapper>>;

  MeshComponent();
  MeshComponent(const MeshComponent&) = default;
  MeshComponent& operator=(const MeshComponent&) = delete;

  // A component sharing this one's mesh list: a mesh added through either is
  // seen by both.
  std::shared_ptr<IComponent> clone() const override;

  std::shared_ptr<MeshList> meshes;
};

class IDrawable {
 public:
  virtual ~IDrawable() = default;
  virtual void draw() = 0;
};

class GraphicsComponent : public IComponent, public IDrawable, public CompServiceHandle {
 public:
  GraphicsComponent() = default;
  // Copies the visibility and the source's service link (until the copy is
  // added to a service of its own).
  GraphicsComponent(const GraphicsComponent&) = default;
  GraphicsComponent& operator=(const GraphicsComponent&) = delete;

  std::shared_ptr<IComponent> clone() const override;
  void draw() override {}

  bool is_visible() const { return visible; }

  bool visible = true;
};

}  // namespace corvan::engine
