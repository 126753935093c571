#pragma once
// Tests against the X server: another program's windows (the test windows
// program) and the "screen" logger's lines.

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "media/screen/screen.hpp"
#include "media_capture/capture_wait.hpp"
#include "platform/testing.hpp"
#include "support/log_capture.hpp"
#include "support/test_windows_app.hpp"

namespace capture_test {

class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no DISPLAY";
    if (!platform::testing::use_display_backend(platform::testing::DisplayBackendKind::X11))
      GTEST_SKIP() << "X server unreachable";
  }

  // The listed window of that title.
  std::optional<corvan::screen::Window_pms> listed(const std::string& title) {
    for (const auto& window : corvan::screen::list_windows()) {
      if (window.title == title) return window;
    }
    return std::nullopt;
  }

  corvan::test::TestWindowsApp app;
  corvan::test::LogCapture log{corvan::screen::logger()};
};

}  // namespace capture_test
