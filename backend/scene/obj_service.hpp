#pragma once
// The store interface through which the engine, the UI and the application
// reach the back end's cameras, lights, screens, transform pipes and video
// players: create with defaults, look up by id, erase.

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>

#include "foundation/image.hpp"

namespace corvan::backend {

template <class T>
class IObjService {
 public:
  virtual ~IObjService() = default;
  // The new id (counted from 1, never handed out twice) and the new record,
  // which keeps its address until its id is erased.
  virtual std::pair<std::uint32_t, T&> create() = 0;
  // An id the store does not hold changes nothing.
  virtual void erase(const std::uint32_t& id) noexcept = 0;
  // Empty for an id that no record has.
  virtual std::optional<std::reference_wrapper<T>> get(const std::uint32_t& id) = 0;
  virtual std::optional<std::reference_wrapper<const T>> get(const std::uint32_t& id) const = 0;
};

class Screen;

namespace screen_ {

class IScreenService : public IObjService<Screen> {
 public:
  // A screen whose desktop window (type 1) takes `name` as title and `icon` as icon.
  virtual std::pair<std::uint32_t, Screen&> create_with_icon(std::string_view name, utils::Image<> icon) = 0;
  virtual std::pair<std::uint32_t, Screen&> create_named(std::string_view name) = 0;
};

}  // namespace screen_
}  // namespace corvan::backend
