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
#include <unordered_map>
#include <utility>
#include <vector>

#include "foundation/heap_block.hpp"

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
  UniqueIndexStore() = default;
  // A copy's `elements` is bound to the copy's own list; a store moved from
  // is left empty.
  UniqueIndexStore(const UniqueIndexStore& other)
      : IDevObjStore<T>(other),
        ext_data(other.ext_data),
        elements_(other.elements_),
        positions_(other.positions_),
        indexed_(other.indexed_) {}
  UniqueIndexStore(UniqueIndexStore&& other) noexcept
      : IDevObjStore<T>(std::move(other)),
        ext_data(std::move(other.ext_data)),
        elements_(std::move(other.elements_)),
        positions_(std::move(other.positions_)),
        indexed_(other.indexed_) {
    other.empty_out();
  }
  UniqueIndexStore& operator=(const UniqueIndexStore& other) {
    if (this != &other) {
      ext_data = other.ext_data;
      elements_ = other.elements_;
      positions_ = other.positions_;
      indexed_ = other.indexed_;
    }
    return *this;
  }
  UniqueIndexStore& operator=(UniqueIndexStore&& other) noexcept {
    if (this != &other) {
      ext_data = std::move(other.ext_data);
      elements_ = std::move(other.elements_);
      positions_ = std::move(other.positions_);
      indexed_ = other.indexed_;
      other.empty_out();
    }
    return *this;
  }

  void add(const T& item) override {
    if (find_index(item)) return;
    elements_.push_back(item);
    ext_data.emplace_back();
  }

  void clear() override { empty_out(); }

  std::optional<std::uint32_t> find_index(const T& item) override {
    // Items that entered since the last look are indexed now.
    for (; indexed_ < elements_.size(); ++indexed_) {
      positions_.try_emplace(this->key(elements_[indexed_]), static_cast<std::uint32_t>(indexed_));
    }
    const auto found = positions_.find(this->key(item));
    if (found == positions_.end()) return std::nullopt;
    return found->second;
  }

  T get(std::uint32_t index) override {
    if (index >= elements_.size()) throw std::out_of_range("invalid vector subscript");
    return elements_[index];
  }

  std::size_t size() override { return elements_.size(); }
  std::vector<T> items() override { return elements_; }
  std::vector<T> items() const override { return elements_; }

  // Takes out the item at `index` with its data; those after it move up.
  void erase(std::uint32_t index) {
    elements_.erase(elements_.begin() + index);
    ext_data.erase(ext_data.begin() + index);
    forget_positions();
  }
  // Puts `item` at `index` in place of the item there, keeping its data.
  void replace(std::uint32_t index, const T& item) {
    elements_.at(index) = item;
    forget_positions();
  }

  // What a store that `count` items were added to one at a time takes at its
  // most: the list of items with the list of their data, each with the one
  // it grew out of, and the table of their positions, a node each in buckets
  // about as many.
  static constexpr std::uint64_t entries_bytes(std::uint64_t count) {
    constexpr std::uint64_t kPositionNode =
        utils::heap_block_bytes(sizeof(void*) + sizeof(std::pair<const std::uint64_t, std::uint32_t>));
    return utils::grown_list_bytes(count, sizeof(T)) + utils::grown_list_bytes(count, sizeof(std::tuple<Ext...>)) +
           count * kPositionNode + utils::grown_list_bytes(2 * count, sizeof(void*));
  }

  // In the order the items entered. Changed only through the calls above, so
  // that the positions of the keys stay in step with it.
  const std::vector<T>& elements = elements_;
  std::vector<std::tuple<Ext...>> ext_data;

 private:
  void empty_out() noexcept {
    elements_.clear();
    ext_data.clear();
    forget_positions();
  }
  // The next find_index indexes every item again. Clearing the table walks
  // all its buckets even when it holds nothing, so a run of changes clears
  // it once.
  void forget_positions() noexcept {
    if (!positions_.empty()) positions_.clear();
    indexed_ = 0;
  }

  std::vector<T> elements_;
  // The first position of each key among the first `indexed_` items.
  std::unordered_map<std::uint64_t, std::uint32_t> positions_;
  std::size_t indexed_ = 0;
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
