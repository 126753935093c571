#pragma once
// Tests that need the X server skip themselves where there is none.

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/testing_window.hpp"

namespace corvan::testing {

// Why a test that needs the X server cannot run here (no display, or the
// layer cannot reach it); nothing when it can. The layer is switched to X11.
inline std::optional<std::string> x11_unavailable() {
  if (std::getenv("DISPLAY") == nullptr) return "no DISPLAY";
  if (!platform::testing::use_display_backend(platform::testing::DisplayBackendKind::X11))
    return "X server unreachable";
  return std::nullopt;
}

}  // namespace corvan::testing
