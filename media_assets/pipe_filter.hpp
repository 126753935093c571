#pragma once
// The second base of the application's pipe filters (presentation window,
// recorder): a name by which the presentation tasks find them in a pipe.

#include <string>

namespace corvan::k5 {

class IPipeFilter {
 public:
  explicit IPipeFilter(std::string name_ = {}) : name(std::move(name_)) {}
  virtual ~IPipeFilter() = default;
  std::string name;
};

}  // namespace corvan::k5
