#pragma once
// Mesh data travels as std::any holding std::vector<std::array<T, N>> (T float
// for component type 0, uint32_t for 1; N 2, 3 or 4): by value on a deferred
// context, through a pointer on the immediate context.

#include <any>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace corvan::backend::mesh_payload {

enum class Holding { value, const_pointer };

template <class T, std::size_t N>
using Elements = std::vector<std::array<T, N>>;

template <class T, std::size_t N>
std::span<const std::uint8_t> bytes_of(const Elements<T, N>& elements) {
  return {reinterpret_cast<const std::uint8_t*>(elements.data()), elements.size() * sizeof(std::array<T, N>)};
}

template <class T, std::size_t N>
std::span<const std::uint8_t> read_as(const std::any& data, Holding holding) {
  if (holding == Holding::value) return bytes_of(std::any_cast<const Elements<T, N>&>(data));
  return bytes_of(*std::any_cast<const Elements<T, N>*>(data));
}

template <class T>
std::optional<std::span<const std::uint8_t>> read_by_count(const std::any& data, std::uint32_t n, Holding holding) {
  switch (n) {
    case 2:
      return read_as<T, 2>(data, holding);
    case 3:
      return read_as<T, 3>(data, holding);
    case 4:
      return read_as<T, 4>(data, holding);
    default:
      return std::nullopt;
  }
}

// The bytes of the payload; empty for an N or component type it cannot hold.
// A payload of another type throws std::bad_any_cast.
inline std::optional<std::span<const std::uint8_t>> input_bytes(const std::any& data, std::int32_t component_type,
                                                                std::uint32_t n, Holding holding) {
  if (component_type == 0) return read_by_count<float>(data, n, holding);
  if (component_type == 1) return read_by_count<std::uint32_t>(data, n, holding);
  return std::nullopt;
}

template <class T, std::size_t N>
std::span<std::uint8_t> resize_as(const std::any& destination, std::size_t elements) {
  auto* vector = std::any_cast<Elements<T, N>*>(destination);
  if (vector->size() != elements) vector->resize(elements);
  return {reinterpret_cast<std::uint8_t*>(vector->data()), vector->size() * sizeof(std::array<T, N>)};
}

// Resizes the vector a destination payload points to so that it holds exactly
// `elements` entries, and returns its bytes; empty for an unsupported N or
// component type.
inline std::optional<std::span<std::uint8_t>> output_bytes(const std::any& destination, std::int32_t component_type,
                                                           std::uint32_t n, std::size_t elements) {
  const auto pick = [&]<class T>() -> std::optional<std::span<std::uint8_t>> {
    switch (n) {
      case 2:
        return resize_as<T, 2>(destination, elements);
      case 3:
        return resize_as<T, 3>(destination, elements);
      case 4:
        return resize_as<T, 4>(destination, elements);
      default:
        return std::nullopt;
    }
  };
  if (component_type == 0) return pick.template operator()<float>();
  if (component_type == 1) return pick.template operator()<std::uint32_t>();
  return std::nullopt;
}

}  // namespace corvan::backend::mesh_payload
