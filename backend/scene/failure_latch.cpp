/*
 * Logs a renderer's failure only when its exception text differs from the text last stored for
 * that key.
 */
#include "backend/scene/failure_latch.hpp"

#include <spdlog/spdlog.h>

#include <exception>

#include "foundation/exception_text.hpp"
#include "foundation/loggers.hpp"

namespace corvan::backend {

void FailureLatch::report_current(const void* key, std::string_view where) noexcept {
  try {
    std::string text = utils::exception_text(std::current_exception());
    auto it = last.find(key);
    if (it != last.end() && it->second == text) return;
    logger()->error("{} failed: {}", where, text);
    // Stored after logging, so if the log call throws, the old text stays and the next report
    // tries again.
    last[key] = std::move(text);
  } catch (...) {
    // Logging itself failed: nothing more can be done here.
  }
}

}  // namespace corvan::backend
