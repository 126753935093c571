#pragma once
// Whether an object is a member of one of a holder's groups.

#include <memory>

namespace corvan::k5 {

template <class Groups, class Media>
bool held_by_group(const Groups& groups, const std::shared_ptr<Media>& media) {
  for (const auto& [key, members] : groups) {
    for (const auto& member : members) {
      if (member.source == media) return true;
    }
  }
  return false;
}

}  // namespace corvan::k5
