/*
 * Checks device-side HRESULT handling. hr_text turns a code into text, using the system message
 * when there is one and fixed fallbacks when not. check_hr passes success codes silently and logs
 * before throwing on failures. When the device has been removed, the removal reason is logged, and
 * the trace variant also writes a stack trace. Each log line is compared by level, the "device"
 * name and text through a capture on the device logger.
 */
#include <gtest/gtest.h>

#include <new>

#include "backend/device/adapter.hpp"
#include "backend/device/errors.hpp"
#include "backend/graph/device.hpp"
#include "device_fixture.hpp"
#include "platform/testing.hpp"
#include "platform/win32_error.hpp"
#include "support/log_capture.hpp"

using namespace corvan::backend;

namespace {

TEST(HrText, SystemTextOrTheFallbacks) {
  const std::string fail_text = hr_text(E_FAIL);
  EXPECT_FALSE(fail_text.empty());
  EXPECT_NE(fail_text.back(), '\n');
  EXPECT_NE(fail_text.back(), '\r');
  // Trace of the fallbacks: the IDispatch number is the low 16 bits less 512. 0x0205 is 517,
  // giving 5, and 0xFFFF is 65535, giving 65023. Codes fitting neither form print as "Unknown
  // error" with the hex code.
  EXPECT_EQ(hr_text(platform_hr(0x80040205u)), "IDispatch error #5");
  EXPECT_EQ(hr_text(platform_hr(0x8004FFFFu)), "IDispatch error #65023");
  EXPECT_EQ(hr_text(platform_hr(0x80001234u)), "Unknown error 0x80001234");
}

TEST(CheckHr, SuccessCodesPassSilently) {
  corvan::test::LogCapture device_log(corvan::backend::device_logger());
  // S_FALSE is a success code too, since HRESULT success is any non-negative value, so neither
  // variant logs or throws.
  EXPECT_NO_THROW(check_hr(S_OK));
  EXPECT_NO_THROW(check_hr(S_FALSE));
  EXPECT_NO_THROW(check_hr_with_trace(S_FALSE, "not logged"));
  EXPECT_TRUE(device_log.lines().empty());
}

TEST(CheckHr, FailuresAreLoggedThenThrown) {
  corvan::test::LogCapture device_log(corvan::backend::device_logger());
  try {
    check_hr(E_FAIL);
    FAIL() << "E_FAIL passed";
  } catch (const winrt::hresult_error& e) {
    EXPECT_EQ(e.code(), E_FAIL);
  }
  EXPECT_EQ(device_log.lines(),
            (std::vector<corvan::test::LogLine>{{spdlog::level::err, "device", "HR Error " + hr_text(E_FAIL)}}));

  // Some codes map to specific exception types: E_OUTOFMEMORY to std::bad_alloc and E_INVALIDARG
  // to hresult_invalid_argument. The error line is still logged first.
  EXPECT_THROW(check_hr(E_OUTOFMEMORY), std::bad_alloc);
  EXPECT_EQ(device_log.count("HR Error " + hr_text(E_OUTOFMEMORY), spdlog::level::err), 1u);
  EXPECT_THROW(check_hr(E_INVALIDARG), winrt::hresult_invalid_argument);
}

// A device of its own: it becomes the process-wide device and can be removed.
class RemovedDeviceTest : public ::testing::Test {
 protected:
  // Each test builds its own device; constructing it makes it the global device, which the removal
  // test checks first.
  std::unique_ptr<DeviceDX11> device = std::make_unique<DeviceDX11>();
};

TEST_F(RemovedDeviceTest, RemovalReasonIsAddedAndAStackTraceWritten) {
  ASSERT_EQ(global_device(), device->d3d_device());
  // After the device is marked removed with a hung reason, a DEVICE_REMOVED failure adds a second
  // line with that reason's text.
  platform::testing::remove_device(device->d3d_device(), DXGI_ERROR_DEVICE_HUNG);
  {
    corvan::test::LogCapture device_log(corvan::backend::device_logger());
    EXPECT_THROW(check_hr(DXGI_ERROR_DEVICE_REMOVED), winrt::hresult_error);
    EXPECT_EQ(device_log.lines(),
              (std::vector<corvan::test::LogLine>{
                  {spdlog::level::err, "device", "HR Error " + hr_text(DXGI_ERROR_DEVICE_REMOVED)},
                  {spdlog::level::err, "device", "Device Removed Reason " + hr_text(DXGI_ERROR_DEVICE_HUNG)}}));
  }
  {
    corvan::test::LogCapture device_log(corvan::backend::device_logger());
    ::testing::internal::CaptureStdout();
    // The trace variant logs its message first, then the HR line and the reason, then a stack
    // trace that goes both to stdout and to the device log.
    EXPECT_THROW(check_hr_with_trace(DXGI_ERROR_DEVICE_REMOVED, "Deferred Context Creation Error"),
                 winrt::hresult_error);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_FALSE(out.empty());
    EXPECT_EQ(out.back(), '\n');
    const auto lines = device_log.lines();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], (corvan::test::LogLine{spdlog::level::err, "device", "Deferred Context Creation Error"}));
    EXPECT_EQ(lines[1],
              (corvan::test::LogLine{spdlog::level::err, "device", "HR Error " + hr_text(DXGI_ERROR_DEVICE_REMOVED)}));
    EXPECT_EQ(lines[2], (corvan::test::LogLine{spdlog::level::err, "device",
                                               "Device Removed Reason " + hr_text(DXGI_ERROR_DEVICE_HUNG)}));
    EXPECT_EQ(lines[3].level, spdlog::level::err) << "the stack trace also goes to the device log";
  }
  corvan::test::LogCapture device_log(corvan::backend::device_logger());
  // Destroying a removed device logs the hung code once more and clears the global device.
  device.reset();
  EXPECT_TRUE(device_log.contains("HR Error " + hr_text(DXGI_ERROR_DEVICE_HUNG), spdlog::level::err))
      << "a removed device is reported once more when destroyed";
  EXPECT_EQ(global_device(), nullptr) << "the record never names a destroyed device";
}

// A device that was never removed has no reason to report, so only the HR line appears.
TEST_F(RemovedDeviceTest, DeviceThatReportsNoReasonAddsNoReasonLine) {
  corvan::test::LogCapture device_log(corvan::backend::device_logger());
  EXPECT_THROW(check_hr(DXGI_ERROR_DEVICE_REMOVED), winrt::hresult_error);
  EXPECT_EQ(device_log.lines(), (std::vector<corvan::test::LogLine>{
                                    {spdlog::level::err, "device", "HR Error " + hr_text(DXGI_ERROR_DEVICE_REMOVED)}}));
}

}  // namespace
