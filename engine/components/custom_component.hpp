#pragma once
// Components with work of their own: made ready once when the custom-update
// system gathers them, then updated every frame.

#include "engine/scene/component.hpp"

namespace corvan::engine {

class IUpdatable {
 public:
  virtual ~IUpdatable() = default;
  virtual void update() = 0;
};

class CustomComponent : public IComponent, public IUpdatable {
 public:
  virtual void init() = 0;
};

}  // namespace corvan::engine
