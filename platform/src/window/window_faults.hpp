#pragma once
// Failures that tests ask the window and GDI functions to report.

#include "platform/testing_window.hpp"

namespace platform::window {
// True when this call of `call` is to fail; consumes one injected failure.
bool take_fault(testing::WindowCall call);
}  // namespace platform::window
