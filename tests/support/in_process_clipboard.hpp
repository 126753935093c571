#pragma once
// Runs a test against the clipboard inside the process, whatever the display.

#include <gtest/gtest.h>

#include "platform/testing_core.hpp"

namespace corvan::test {

class InProcessClipboard : public ::testing::Test {
 protected:
  void SetUp() override { platform::testing::use_clipboard_backend(platform::testing::ClipboardBackend::in_process); }
  void TearDown() override { platform::testing::use_clipboard_backend(platform::testing::ClipboardBackend::automatic); }
};

}  // namespace corvan::test
