/*
 * Registers a gtest global environment that builds one DeviceDX11 before the first test and
 * destroys it after the last. device() returns a reference to it, so it may only be called while
 * tests run. AddGlobalTestEnvironment takes the environment object at static initialisation.
 */
#include "device_fixture.hpp"

namespace test_device {

namespace {

class DeviceEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { instance = std::make_unique<corvan::backend::DeviceDX11>(); }
  void TearDown() override { instance.reset(); }
  static inline std::unique_ptr<corvan::backend::DeviceDX11> instance;
};

[[maybe_unused]] ::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new DeviceEnvironment);

}  // namespace

corvan::backend::DeviceDX11& device() { return *DeviceEnvironment::instance; }

}  // namespace test_device
