// A small shared library loaded by the DLL wrapper tests.
#include "greeter.hpp"

namespace {
int stored_value = 0;

class Greeter final : public corvan::test::IGreeter {
 public:
  std::string greet(const std::string& name) const override { return "hello " + name; }
};

std::unique_ptr<corvan::test::IGreeter> make_greeter() { return std::make_unique<Greeter>(); }
}  // namespace

extern "C" {
// Returns the factory's address, the way a plug-in's entry point does.
void* create() { return reinterpret_cast<void*>(&make_greeter); }
int add(int a, int b) { return a + b; }
void store_value(int value) { stored_value = value; }
int stored() { return stored_value; }
}
