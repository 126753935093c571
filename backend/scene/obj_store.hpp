#pragma once
// Records of one kind kept by id. Ids are counted from 1 per store and never
// handed out twice; records keep their address until their id is erased.

#include <cstdint>
#include <map>
#include <utility>

namespace corvan::backend {

template <class T>
class ObjStore {
 public:
  // Makes the record under the next id (constructed from `args`) and sets its
  // `id` member when it has one.
  template <class... Args>
  std::pair<std::uint32_t, T&> emplace(Args&&... args) {
    const std::uint32_t id = ++last_id;
    T& record = records.try_emplace(id, std::forward<Args>(args)...).first->second;
    if constexpr (requires { record.id = id; }) record.id = id;
    return {id, record};
  }
  T* find(std::uint32_t id) {
    auto it = records.find(id);
    return it == records.end() ? nullptr : &it->second;
  }
  const T* find(std::uint32_t id) const {
    auto it = records.find(id);
    return it == records.end() ? nullptr : &it->second;
  }
  bool erase(std::uint32_t id) { return records.erase(id) > 0; }

  std::map<std::uint32_t, T> records;
  std::uint32_t last_id = 0;
};

}  // namespace corvan::backend
