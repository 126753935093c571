#pragma once
// The interface that the test library's factory hands out, like a plug-in.

#include <memory>
#include <string>

namespace corvan::test {
class IGreeter {
 public:
  virtual ~IGreeter() = default;
  virtual std::string greet(const std::string& name) const = 0;
};
using GreeterFactory = std::unique_ptr<IGreeter> (*)();
}  // namespace corvan::test
