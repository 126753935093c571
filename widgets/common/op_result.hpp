#pragma once
// The outcome of a file operation of the widgets: success, or why it failed
// in words a user can read.

#include <string>
#include <utility>

namespace corvan::k5 {

struct OpResult {
  std::string error;  // empty on success

  static OpResult ok() { return {}; }
  static OpResult failed(std::string why) { return {std::move(why)}; }
  explicit operator bool() const { return error.empty(); }
};

}  // namespace corvan::k5
