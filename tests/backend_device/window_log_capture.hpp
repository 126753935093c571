/*
 * A test wraps a logger in LogCapture, runs the code under test, then checks lines() or count().
 * The sink is added to the logger on construction and removed on destruction.
 */
#pragma once
// Collects what one logger writes while the capture lives.

#include <spdlog/logger.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/log_capture.hpp"

namespace corvan::test {

class LogCapture {
 public:
  explicit LogCapture(std::shared_ptr<spdlog::logger> logger) : logger_(std::move(logger)) {
    // Appended to the logger's sink list, so the existing sinks still receive every line.
    logger_->sinks().push_back(sink_);
  }
  ~LogCapture() {
    auto& sinks = logger_->sinks();
    // Erases by pointer, removing only this capture's sink.
    sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<LogLine> lines() const { return sink_->lines(); }
  // Lines that read exactly `text` (at `level`, when given).
  std::size_t count(const std::string& text, std::optional<spdlog::level::level_enum> level = {}) const {
    // Counts from one snapshot of the lines.
    const auto all = lines();
    return static_cast<std::size_t>(std::count_if(all.begin(), all.end(), [&](const LogLine& line) {
      return line.text == text && (!level || line.level == *level);
    }));
  }

 private:
  std::shared_ptr<spdlog::logger> logger_;
  std::shared_ptr<CapturingSink> sink_ = std::make_shared<CapturingSink>();
};

}  // namespace corvan::test
