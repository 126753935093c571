#include "backend/graph/failure_log.hpp"

#include <spdlog/logger.h>

#include <exception>

#include "foundation/exception_text.hpp"
#include "foundation/loggers.hpp"

namespace corvan::backend {

void log_current_exception(std::string_view what_failed) noexcept {
  try {
    device_logger()->error("{} {}", what_failed, utils::exception_text(std::current_exception()));
  } catch (...) {
    // Logging itself failed: nothing more can be done here.
  }
}

}  // namespace corvan::backend
