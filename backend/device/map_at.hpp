#pragma once
// Keyed lookup of the resource tables: an absent key throws std::out_of_range
// "invalid map<K, T> key", the text callers and logs rely on.

#include <stdexcept>

namespace corvan::backend {

template <class Map>
auto& map_at(Map& map, const typename Map::key_type& key) {
  const auto found = map.find(key);
  if (found == map.end()) throw std::out_of_range("invalid map<K, T> key");
  return found->second;
}

}  // namespace corvan::backend
