#pragma once
// Ordered lists of items that are unique by key. A workspace file refers to
// an item of another file by its position in such a store, so an item keeps
// the position at which it first entered until the store is emptied.

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <tuple>
#include <typeindex>
#include <typeinfo>
#include <vector>

namespace corvan::engine {
class IComponent;
class ActionTask;
}  // namespace corvan::engine

namespace corvan::k5 {

template <class T>
class IDevObjStore {
 public:
  virtual ~IDevObjStore() = default;
  // Appends the item unless an item with the same key is stored.
  virtual void add(const T& item) = 0;
  virtual void clear() = 0;
  virtual std::optional<std::uint32_t> find_index(const T& item) = 0;
  // Throws std::out_of_range "invalid vector subscript" at or beyond size().
  virtual T get(std::uint32_t index) = 0;
  virtual std::size_t size() = 0;
  virtual std::vector<T> items() = 0;
  virtual std::vector<T> items() const = 0;
  virtual std::uint64_t key(const T& item) const = 0;
};

template <class T, class... Ext>
class UniqueIndexStore : public IDevObjStore<T> {
 public:
  void add(const T& item) override {
    if (find_index(item)) return;
    elements.push_back(item);
    ext_data.emplace_back();
  }

  void clear() override {
    elements.clear();
    ext_data.clear();
  }

  std::optional<std::uint32_t> find_index(const T& item) override {
    const std::uint64_t wanted = this->key(item);
    for (std::size_t i = 0; i < elements.size(); ++i) {
      if (this->key(elements[i]) == wanted) return static_cast<std::uint32_t>(i);
    }
    return std::nullopt;
  }

  T get(std::uint32_t index) override {
    if (index >= elements.size()) throw std::out_of_range("invalid vector subscript");
    return elements[index];
  }

  std::size_t size() override { return elements.size(); }
  std::vector<T> items() override { return elements; }
  std::vector<T> items() const override { return elements; }

  std::vector<T> elements;
  std::vector<std::tuple<Ext...>> ext_data;
};

// Whether a texture's pixels are written as image files (true for every
// texture that enters the store; the video-source serializer clears it).
struct TextureExtData {
  bool store_image = true;
};

struct CompStorePack {
  std::type_index type = typeid(void);
  std::shared_ptr<engine::IComponent> component;
};

struct TaskStorePack {
  std::type_index type = typeid(void);
  std::shared_ptr<engine::ActionTask> task;
};

// The component store as its serializers see it. Never owns a store.
class ICompStore {
 public:
  // Position of the pack's component (compared by address); empty for a pack
  // without a component.
  virtual std::optional<std::uint32_t> find_index(const CompStorePack& pack) = 0;
  // Throws std::out_of_range "invalid vector subscript" at or beyond the end.
  virtual CompStorePack get(std::uint32_t index) = 0;
  // Runs the serializer's hook of the pack's type, then appends the pack
  // unless its component is stored. A type without serializer throws
  // std::out_of_range "invalid map<K, T> key" and adds nothing.
  virtual void add(const CompStorePack& pack) = 0;

 protected:
  ~ICompStore() = default;
};

class ITaskSerializer;

class ITaskStore {
 public:
  // The first registration of a type wins; a refused serializer stays with
  // the caller.
  virtual void add_serializer(const std::type_info& type, std::unique_ptr<ITaskSerializer>& serializer) = 0;

 protected:
  ~ITaskStore() = default;
};

}  // namespace corvan::k5
