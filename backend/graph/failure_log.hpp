#pragma once
// Failures that nobody waits for (worker jobs, destructors) end up in the log.

#include <string_view>

namespace corvan::backend {

// Call inside a catch block: logs "<what_failed> <exception text>" at error
// level on the "device" logger.
void log_current_exception(std::string_view what_failed) noexcept;

}  // namespace corvan::backend
