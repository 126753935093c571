/*
 * Tests SystemManager registration and lookup: `add_system` links a system to its manager, lookup
 * is by exact type and returns the first system added of that type, a missing type throws
 * `std::runtime_error` naming the type, and a null system is refused with `std::invalid_argument`.
 */
#include "engine/scene/system_manager.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace corvan::engine {
namespace {

struct FirstSystem : System {
  explicit FirstSystem(int v = 0) : value(v) {}
  int value;
};
struct SecondSystem : System {};

TEST(SystemManagerTest, FindsTheRegisteredSystemAndLinksItToTheManager) {
  SystemManager manager;
  auto owned = std::make_unique<FirstSystem>();
  auto* system = owned.get();
  EXPECT_EQ(system->get_manager(), nullptr);
  manager.add_system(std::move(owned));
  manager.add_system(std::make_unique<SecondSystem>());
  EXPECT_EQ(manager.get_system<FirstSystem>(), system);
  EXPECT_EQ(system->get_manager(), &manager);
}

TEST(SystemManagerTest, SecondSystemOfATypeIsKeptAndTheFirstIsFound) {
  SystemManager manager;
  manager.add_system(std::make_unique<FirstSystem>(1));
  manager.add_system(std::make_unique<FirstSystem>(2));
  // Both systems are accepted; lookup returns the one added first, with value 1.
  EXPECT_EQ(manager.get_system<FirstSystem>()->value, 1);
}

TEST(SystemManagerTest, MissingTypeThrowsWithItsReadableName) {
  SystemManager manager;
  manager.add_system(std::make_unique<FirstSystem>());
  try {
    manager.get_system<SecondSystem>();
    FAIL() << "no exception";
  } catch (const std::runtime_error& error) {
    // The message is the demangled type name followed by " not in manager " with a trailing space.
    EXPECT_EQ(std::string(error.what()), "corvan::engine::(anonymous namespace)::SecondSystem not in manager ");
  }
  // Lookup is by exact type: the base class finds nothing.
  EXPECT_THROW(manager.get_system<System>(), std::runtime_error);
}

TEST(SystemManagerTest, EmptySystemIsRefused) {
  SystemManager manager;
  EXPECT_THROW(manager.add_system(nullptr), std::invalid_argument);
}

}  // namespace
}  // namespace corvan::engine
