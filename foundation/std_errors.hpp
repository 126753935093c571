#pragma once
// Out-of-range errors with the texts that callers and logs expect from a
// lookup that finds nothing: "invalid map<K, T> key" for a keyed table,
// "invalid vector subscript" for an index past the end.

#include <cstddef>
#include <stdexcept>

namespace corvan::utils {

[[noreturn]] inline void throw_invalid_map_key() { throw std::out_of_range("invalid map<K, T> key"); }
[[noreturn]] inline void throw_invalid_vector_subscript() { throw std::out_of_range("invalid vector subscript"); }

// The entry under `key` (std::map::at, with the text above).
template <class Map, class Key>
auto& map_at(Map& map, const Key& key) {
  const auto found = map.find(key);
  if (found == map.end()) throw_invalid_map_key();
  return found->second;
}

// The element at `index` (std::vector::at, with the text above).
template <class Vector>
auto& vector_at(Vector& vector, std::size_t index) {
  if (index >= vector.size()) throw_invalid_vector_subscript();
  return vector[index];
}

}  // namespace corvan::utils
