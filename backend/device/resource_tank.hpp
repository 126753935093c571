#pragma once
// A type-erased store that keeps the objects of one recording alive until its
// command list and follow-up tasks have run.

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

#include "platform/d3d11.hpp"
#include "platform/winrt.hpp"

namespace corvan::backend {

class ResourceTank {
 public:
  class IResource {
   public:
    virtual ~IResource() = default;
  };

  template <class T>
  class TResource : public IResource {
   public:
    explicit TResource(T value_) : value(std::move(value_)) {}
    T value;
  };

  // Returns the new entry's index.
  template <class T>
  std::uint32_t add_entry(T value) {
    entries.push_back(std::make_unique<TResource<T>>(std::move(value)));
    return static_cast<std::uint32_t>(entries.size() - 1);
  }
  std::uint32_t add(winrt::com_ptr<ID3D11Texture2D>&& texture) { return add_entry(std::move(texture)); }

  // Throws std::out_of_range for an index past the end and std::invalid_argument
  // "Type Cast Not Found" when the entry holds another type.
  template <class T>
  T& get(std::uint32_t index) {
    auto* entry = dynamic_cast<TResource<T>*>(entries.at(index).get());
    if (entry == nullptr) throw std::invalid_argument("Type Cast Not Found");
    return entry->value;
  }

  std::size_t size() const { return entries.size(); }

 private:
  std::vector<std::unique_ptr<IResource>> entries;
};

}  // namespace corvan::backend
