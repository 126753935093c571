#pragma once
// Formatted lines on the "screen" logger.

#include <spdlog/logger.h>

#include "media/screen/screen.hpp"

namespace corvan::screen {

template <class Arg>
void log_error(fmt::format_string<Arg> format, Arg&& arg) {
  logger()->error(format, std::forward<Arg>(arg));
}

}  // namespace corvan::screen
