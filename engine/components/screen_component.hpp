#pragma once
// A screen of the render back end (an off-screen texture, or a desktop window
// of its own), owned by a game object through its record's id.

#include <cstdint>
#include <memory>
#include <utility>

#include "engine/scene/component.hpp"

namespace corvan::backend {
class Screen;
class Texture;
}  // namespace corvan::backend

namespace corvan::engine {

class ScreenComponent : public IComponent, public CompServiceHandle {
 public:
  // A new screen record named "Screen" of that size, rendering into a texture.
  ScreenComponent(const float& width, const float& height);
  ScreenComponent(const ScreenComponent&) = delete;
  ScreenComponent& operator=(const ScreenComponent&) = delete;
  ~ScreenComponent() override;

  // A new record of the same size, named "Screen", of type 0.
  std::shared_ptr<IComponent> clone() const override;

  std::uint32_t get_id() const { return id_; }
  std::pair<float, float> get_dimension() const;
  backend::Screen& get_record() const;
  // The record's output texture; may be empty.
  std::shared_ptr<backend::Texture> get_texture() const;
  // 0: renders into a texture; 1: shown in a desktop window of its own.
  void set_type(const std::int32_t& type);
  std::int32_t get_type() const;

 private:
  std::uint32_t id_ = 0;
};

}  // namespace corvan::engine
