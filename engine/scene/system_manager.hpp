#pragma once
// Systems (per-frame work) and the manager that owns them, keyed by their
// exact dynamic type.

#include <functional>
#include <map>
#include <memory>
#include <typeindex>
#include <typeinfo>

namespace corvan::engine {

class SystemManager;

class SystemHandle {
 public:
  SystemHandle();
  virtual ~SystemHandle() = default;

  // The manager holding the system; null until it is added to one.
  std::function<SystemManager*()> get_manager;
};

class System : public SystemHandle {
 public:
  ~System() override = default;
};

class SystemManager {
 public:
  using Store = std::multimap<std::type_index, std::unique_ptr<System>>;

  SystemManager() = default;
  SystemManager(const SystemManager&) = delete;
  SystemManager& operator=(const SystemManager&) = delete;

  // Stores the system after every earlier one of its type and links it to
  // this manager. An empty pointer throws std::invalid_argument.
  Store::iterator add_system(std::unique_ptr<System> system);

  // The first system whose dynamic type is exactly T; throws
  // std::runtime_error "<T> not in manager " when there is none.
  template <class T>
  T* get_system() {
    const std::type_index key(typeid(T));
    const auto found = systems_.lower_bound(key);
    if (found == systems_.end() || found->first != key) throw_missing(typeid(T));
    return static_cast<T*>(found->second.get());
  }

 private:
  [[noreturn]] static void throw_missing(const std::type_info& type);

  Store systems_;
};

}  // namespace corvan::engine
