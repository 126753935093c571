#pragma once
// The components of one game object, stored under their dynamic type.

#include <functional>
#include <map>
#include <memory>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include "engine/scene/component.hpp"

namespace corvan::engine {

class ComponentService : public std::enable_shared_from_this<ComponentService> {
 public:
  using OwnerQuery = std::function<std::weak_ptr<IGameObject>()>;
  using Store = std::multimap<std::type_index, std::shared_ptr<IComponent>>;

  explicit ComponentService(const OwnerQuery& owner);
  // A service holding a clone of every component of `source`, in its order.
  // Components that refuse to be copied are left out, with a log line.
  ComponentService(const OwnerQuery& owner, const ComponentService& source);
  ComponentService(const ComponentService&) = delete;
  ComponentService& operator=(const ComponentService&) = delete;
  ~ComponentService();

  // Stores the component after every earlier one of its dynamic type and
  // links it to this service when it is a CompServiceHandle. An empty
  // pointer throws std::invalid_argument; so does a transform that the chain
  // of transforms placing it would come back to (see translation_component.hpp),
  // which is then stored nowhere new and linked as it was.
  Store::iterator add_component(std::shared_ptr<IComponent> component);

  std::weak_ptr<IGameObject> get_owner() const;
  // Replaces the owner query (the owning object clears it as it goes).
  void set_owner_query(OwnerQuery owner) { owner_ = std::move(owner); }

  // The first component whose dynamic type is exactly T.
  template <class T>
  std::shared_ptr<T> get_component() const {
    const std::type_index key(typeid(T));
    const auto found = store_.lower_bound(key);
    if (found == store_.end() || found->first != key) return {};
    return std::static_pointer_cast<T>(found->second);
  }

  // Every component that converts to T, in store order.
  template <class T>
  std::vector<std::shared_ptr<T>> collect_components() const {
    std::vector<std::shared_ptr<T>> result;
    for (const auto& [type, component] : store_) {
      if (auto converted = std::dynamic_pointer_cast<T>(component)) result.push_back(std::move(converted));
    }
    return result;
  }

  // The first component of exactly type T, else the first that converts to
  // T (so abstract component types, such as custom components, are found).
  template <class T>
  std::shared_ptr<T> find_component() const {
    if (auto exact = get_component<T>()) return exact;
    for (const auto& [type, component] : store_) {
      if (auto converted = std::dynamic_pointer_cast<T>(component)) return converted;
    }
    return {};
  }

  // Whether any component converts to T: collect_components<T>() is not
  // empty, without building the list.
  template <class T>
  bool has_component() const {
    // Components are nearly always of exactly the asked type: that costs one
    // keyed lookup; only a miss walks the store with dynamic casts.
    const auto exact = store_.find(std::type_index(typeid(T)));
    if (exact != store_.end()) return true;
    for (const auto& [type, component] : store_) {
      if (dynamic_cast<T*>(component.get()) != nullptr) return true;
    }
    return false;
  }

  Store::const_iterator begin() const { return store_.begin(); }
  Store::const_iterator end() const { return store_.end(); }
  std::size_t size() const { return store_.size(); }

 private:
  // Outlives nothing but the service itself: links given to components reach
  // the service through it, so they work for a service that is still being
  // built (a clone) and go empty once the service is gone.
  std::shared_ptr<ComponentService*> anchor_;
  OwnerQuery owner_;
  Store store_;
};

}  // namespace corvan::engine
