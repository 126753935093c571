#include "backend/graph/failure_log.hpp"

#include <spdlog/logger.h>

#include <exception>

#include "foundation/loggers.hpp"

namespace corvan::backend {

void log_current_exception(std::string_view what_failed) noexcept {
  try {
    try {
      throw;
    } catch (const std::exception& e) {
      device_logger()->error("{} {}", what_failed, e.what());
    } catch (...) {
      device_logger()->error("{} {}", what_failed, "unknown exception");
    }
  } catch (...) {
    // Logging itself failed: nothing more can be done here.
  }
}

}  // namespace corvan::backend
