/*
 * Tests adapter selection and Direct3D 11 device creation using fake adapters and injected call
 * failures from the platform testing hooks. Each test installs fakes or queues a failure and
 * captures the device or backend logger. It then checks the chosen adapter, the exception type and
 * text, and the exact error lines. The parameterised suite ties each device-creation HRESULT to
 * its exception type, its message and the loggers that must carry it.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "backend/device/adapter.hpp"
#include "backend/device/errors.hpp"
#include "backend/graph/device.hpp"
#include "platform/testing.hpp"
#include "support/log_capture.hpp"

using namespace corvan::backend;
namespace testing_hooks = platform::testing;

namespace {

constexpr std::uint64_t GiB = 1024ull * 1024 * 1024;

class DeviceCreationTest : public ::testing::Test {
 protected:
  // Runs after every test, including failed ones, so an unconsumed failure queued by fail_next or
  // a fake adapter list cannot reach later tests.
  void TearDown() override {
    testing_hooks::clear_failures();
    testing_hooks::clear_fake_adapters();
  }

  // Reads the adapter's DXGI description and views its wide Description array as char16_t, which
  // relies on wchar_t being 16 bits as on Windows; the string ends at the first null.
  static std::u16string chosen_description(IDXGIAdapter* adapter) {
    DXGI_ADAPTER_DESC desc{};
    adapter->GetDesc(&desc);
    return std::u16string(reinterpret_cast<const char16_t*>(desc.Description));
  }
};

TEST_F(DeviceCreationTest, ThePreferredAdapterIsChosenAndLogged) {
  // The 2 GiB adapter is listed second and is the expected choice, so selection does not simply
  // take the first entry.
  testing_hooks::set_fake_adapters({{u"Intel(R) UHD Graphics", 1 * GiB}, {u"NVIDIA GeForce", 2 * GiB}});
  corvan::test::LogCapture device_log(corvan::backend::device_logger());
  const auto factory = create_dxgi_factory();
  const auto adapter = choose_adapter(factory.get());
  EXPECT_EQ(chosen_description(adapter.get()), u"NVIDIA GeForce");
  EXPECT_TRUE(device_log.contains("Choosen Adapter NVIDIA GeForce", spdlog::level::info));
}

TEST_F(DeviceCreationTest, TheOnlyAdapterIsChosenEvenWhenNotPreferred) {
  // A single adapter with zero memory must still be returned, so selection has a fallback when
  // nothing better is listed.
  testing_hooks::set_fake_adapters({{u"Microsoft Basic Render Driver", 0}});
  const auto factory = create_dxgi_factory();
  EXPECT_EQ(chosen_description(choose_adapter(factory.get()).get()), u"Microsoft Basic Render Driver");
}

TEST_F(DeviceCreationTest, NoAdapterFails) {
  // With an empty list the factory is still created; only choose_adapter throws.
  testing_hooks::set_fake_adapters({});
  corvan::test::LogCapture backend_log(corvan::backend::logger());
  const auto factory = create_dxgi_factory();
  // A try/catch is used instead of EXPECT_THROW so the message can be checked as well; FAIL
  // reports the case where nothing is thrown.
  try {
    choose_adapter(factory.get());
    FAIL() << "an adapter was chosen";
  } catch (const excpt::ResourceAllocationError& e) {
    EXPECT_STREQ(e.what(), "No DxAdapters");
  }
  // Exact equality: the backend logger holds this one error line and nothing else.
  EXPECT_EQ(backend_log.lines(),
            (std::vector<corvan::test::LogLine>{{spdlog::level::err, "backend", "No DxAdapters"}}));
}

TEST_F(DeviceCreationTest, FactoryFailure) {
  // The next CreateDXGIFactory call returns E_FAIL, so the throw happens before any factory
  // exists.
  testing_hooks::fail_next(testing_hooks::D3dCall::CreateDXGIFactory, E_FAIL);
  corvan::test::LogCapture backend_log(corvan::backend::logger());
  EXPECT_THROW(create_dxgi_factory(), excpt::ResourceAllocationError);
  EXPECT_EQ(backend_log.lines(),
            (std::vector<corvan::test::LogLine>{{spdlog::level::err, "backend", "Cannot Create DXGI Factory"}}));
}

// One parameter row. name becomes the test suffix. result is injected into D3D11CreateDevice.
// message is expected both as the exception text and on the backend logger. on_device_log says
// whether the device logger also gets it at error level. config_error selects InvalidConfigError
// over ResourceAllocationError.
struct ResultCase {
  const char* name;
  HRESULT result;
  const char* message;
  bool on_device_log;
  bool config_error;
};

class DeviceCreationResult : public DeviceCreationTest, public ::testing::WithParamInterface<ResultCase> {};

TEST_P(DeviceCreationResult, EachResultHasItsLogLinesAndException) {
  const ResultCase& c = GetParam();
  const auto factory = create_dxgi_factory();
  const auto adapter = choose_adapter(factory.get());
  // The failure is queued only after the factory and adapter exist, so it hits the device call and
  // not the setup.
  testing_hooks::fail_next(testing_hooks::D3dCall::D3D11CreateDevice, c.result);
  corvan::test::LogCapture device_log(corvan::backend::device_logger());
  corvan::test::LogCapture backend_log(corvan::backend::logger());
  try {
    create_d3d11_device(adapter.get());
    FAIL() << "the device was created";
  } catch (const excpt::InvalidConfigError& e) {
    EXPECT_TRUE(c.config_error);
    EXPECT_STREQ(e.what(), c.message);
  } catch (const excpt::ResourceAllocationError& e) {
    EXPECT_FALSE(c.config_error);
    EXPECT_STREQ(e.what(), c.message);
  }
  // For example, InvalidArg must appear exactly once on the device log, and Other (E_FAIL) zero
  // times.
  EXPECT_EQ(device_log.count(c.message, spdlog::level::err), c.on_device_log ? 1u : 0u);
  // In all three cases the backend log holds exactly this one error line.
  EXPECT_EQ(backend_log.lines(), (std::vector<corvan::test::LogLine>{{spdlog::level::err, "backend", c.message}}));
}

// The name lambda gives instances such as
// Results/DeviceCreationResult.EachResultHasItsLogLinesAndException/SdkMissing.
INSTANTIATE_TEST_SUITE_P(Results, DeviceCreationResult,
                         ::testing::Values(ResultCase{"InvalidArg", E_INVALIDARG, "Invalid Args during Device Creation",
                                                      true, true},
                                           ResultCase{"SdkMissing", DXGI_ERROR_SDK_COMPONENT_MISSING,
                                                      "Error SDK Component Missing", true, false},
                                           ResultCase{"Other", E_FAIL, "Failed to Create D3D11 Device", false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DeviceCreationTest, SuccessFillsTheGroupAndTheProcessWideDevice) {
  const auto factory = create_dxgi_factory();
  const auto adapter = choose_adapter(factory.get());
  const DevGroup group = create_d3d11_device(adapter.get());
  ASSERT_TRUE(group.device);
  ASSERT_TRUE(group.context);
  // Besides filling the group, create_d3d11_device publishes the device process-wide;
  // global_device returns the same raw pointer the group owns.
  EXPECT_EQ(global_device(), group.device.get());
}

TEST_F(DeviceCreationTest, ConstructionFailuresLeaveCreateDevice) {
  testing_hooks::fail_next(testing_hooks::D3dCall::D3D11CreateDevice, E_FAIL);
  // create_device lets the device-creation failure pass out with the same exception type.
  EXPECT_THROW(create_device(), excpt::ResourceAllocationError);
  // The adapter name contains a non-ASCII character; creating the device must then throw
  // std::range_error with "bad conversion" while the name is being turned into log text.
  testing_hooks::set_fake_adapters({{u"AMD Radeon \u00e9", 8 * GiB}});
  try {
    create_device();
    FAIL() << "an unconvertible adapter name was logged";
  } catch (const std::range_error& e) {
    EXPECT_STREQ(e.what(), "bad conversion");
  }
}

}  // namespace
