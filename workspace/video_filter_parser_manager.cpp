/*
 * Keeps two owning lists, one of filter serializers and one of deserializers, each appended to in
 * the order of registration. Lookups scan a list linearly by name and hand out a non-owning
 * pointer, wrapped in an optional that is empty when nothing matches. Both clear() and the
 * destructor release the objects through destroy_in_order.
 */
#include <algorithm>
#include <cassert>

#include "workspace/video_filter_service.hpp"

namespace corvan::k5 {

namespace {

// Exact, case-sensitive match; the first one added wins.
template <class T>
std::optional<T*> find_by_name(const std::vector<std::unique_ptr<T>>& list, std::string_view name) {
  // A duplicate name is kept in the list but never returned, since the scan stops at the first
  // match.
  const auto found = std::find_if(list.begin(), list.end(), [name](const auto& item) { return item->name() == name; });
  if (found == list.end()) return std::nullopt;
  return found->get();
}

// Destroys in order of addition, unlike the vector's own destruction.
template <class T>
void destroy_in_order(std::vector<std::unique_ptr<T>>& list) {
  // Each object is reset while the vector still holds all its slots, front to back, so element 0
  // is destroyed first.
  for (auto& item : list) item.reset();
  list.clear();
}

}  // namespace

VideoFilterParserManager::~VideoFilterParserManager() {
  destroy_in_order(deserializers_);
  destroy_in_order(serializers_);
}

void VideoFilterParserManager::add_serializer(std::unique_ptr<corvan::v_filter::IFilterSerializer>&& serializer) {
  assert(serializer && "an empty serializer cannot be registered");
  serializers_.push_back(std::move(serializer));
}

std::optional<corvan::v_filter::IFilterSerializer*> VideoFilterParserManager::find_serializer(
    std::string_view name) const {
  return find_by_name(serializers_, name);
}

void VideoFilterParserManager::add_deserializer(std::unique_ptr<corvan::v_filter::IFilterDeserializer>&& deserializer) {
  assert(deserializer && "an empty deserializer cannot be registered");
  deserializers_.push_back(std::move(deserializer));
}

std::optional<corvan::v_filter::IFilterDeserializer*> VideoFilterParserManager::find_deserializer(
    std::string_view name) const {
  return find_by_name(deserializers_, name);
}

void VideoFilterParserManager::clear() {
  destroy_in_order(serializers_);
  destroy_in_order(deserializers_);
}

}  // namespace corvan::k5
