#pragma once
// The base of every component, and the mix-in through which a component
// reaches the service that holds it and, through that, its game object.

#include <functional>
#include <memory>

namespace corvan::engine {

class ComponentService;
class IGameObject;

class IComponent {
 public:
  virtual ~IComponent() = default;
  // A new component of the same type; each type decides what it copies and
  // what it shares. Types that are never copied return an empty pointer.
  virtual std::shared_ptr<IComponent> clone() const = 0;
};

class CompServiceHandle {
 public:
  using ServiceQuery = std::function<std::weak_ptr<ComponentService>()>;

  CompServiceHandle();
  CompServiceHandle(const CompServiceHandle&) = default;
  CompServiceHandle& operator=(const CompServiceHandle&) = default;
  virtual ~CompServiceHandle() = default;

  // The service that holds the component; empty until the component is added
  // to one and after that service is gone.
  ServiceQuery get_service;

  // The game object that owns the service holding this component, if any.
  std::weak_ptr<IGameObject> get_owner() const;
};

}  // namespace corvan::engine
