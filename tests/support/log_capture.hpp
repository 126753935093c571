#pragma once
// Keeps what spdlog loggers write, so tests can see what was logged.

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "foundation/loggers.hpp"

namespace corvan::test {

struct LogLine {
  spdlog::level::level_enum level;
  std::string logger;
  std::string text;

  bool operator==(const LogLine&) const = default;
};

// Readable failure messages from GoogleTest.
inline void PrintTo(const LogLine& line, std::ostream* out) {
  const auto level = spdlog::level::to_string_view(line.level);
  *out << line.logger << '|' << std::string(level.begin(), level.end()) << '|' << line.text;
}

using OptionalLevel = std::optional<spdlog::level::level_enum>;

class CapturingSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  std::vector<LogLine> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
  }
  // Lines that read exactly `text` (at `level`, when given).
  std::size_t count(const std::string& text, OptionalLevel level = {}) {
    return count_if([&](const LogLine& line) { return line.text == text && at(line, level); });
  }
  // Lines that hold `part` somewhere (at `level`, when given).
  std::size_t count_containing(const std::string& part, OptionalLevel level = {}) {
    return count_if([&](const LogLine& line) { return line.text.find(part) != std::string::npos && at(line, level); });
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    lines_.push_back({msg.level, std::string(msg.logger_name.begin(), msg.logger_name.end()),
                      std::string(msg.payload.begin(), msg.payload.end())});
  }
  void flush_() override {}

 private:
  static bool at(const LogLine& line, OptionalLevel level) { return !level || line.level == *level; }
  template <class Predicate>
  std::size_t count_if(Predicate predicate) {
    const auto all = lines();
    return static_cast<std::size_t>(std::count_if(all.begin(), all.end(), predicate));
  }

  std::vector<LogLine> lines_;
};

// Collects every line one logger writes while the capture lives: the logger
// is opened to all levels meanwhile, and gets its sinks and level back after.
class LogCapture {
 public:
  explicit LogCapture(LoggerPtr logger) : logger_(std::move(logger)), previous_level_(logger_->level()) {
    logger_->set_level(spdlog::level::trace);
    logger_->sinks().push_back(sink_);
  }
  ~LogCapture() {
    auto& sinks = logger_->sinks();
    sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
    logger_->set_level(previous_level_);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<LogLine> lines() const { return sink_->lines(); }
  std::size_t count(const std::string& text, OptionalLevel level = {}) const { return sink_->count(text, level); }
  std::size_t count_containing(const std::string& part, OptionalLevel level = {}) const {
    return sink_->count_containing(part, level);
  }
  bool contains(const std::string& text, OptionalLevel level = {}) const { return count(text, level) > 0; }

 private:
  LoggerPtr logger_;
  spdlog::level::level_enum previous_level_;
  std::shared_ptr<CapturingSink> sink_ = std::make_shared<CapturingSink>();
};

// Installs a fresh application logger "K5" at level debug over a capturing sink.
inline std::shared_ptr<CapturingSink> install_capturing_app_logger() {
  spdlog::drop("K5");
  auto sink = std::make_shared<CapturingSink>();
  auto logger = std::make_shared<spdlog::logger>("K5", sink);
  logger->set_level(spdlog::level::debug);
  corvan::k5::set_app_logger(logger);
  return sink;
}

}  // namespace corvan::test
