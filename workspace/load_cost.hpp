#pragma once
// What reading back one thing a save wrote takes, worked out by the save as
// the load charges it.

#include <cstdint>
#include <string>

namespace corvan::k5 {

struct LoadCost {
  std::string what;        // for a refusal: "the texture \"<name>\"", "the mesh \"<name>\""
  std::uint64_t held = 0;  // once it is made
  std::uint64_t peak = 0;  // at the most while it is made
};

}  // namespace corvan::k5
