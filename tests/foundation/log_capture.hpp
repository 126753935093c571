#pragma once
// A log sink that keeps every message, so tests can see what was logged.

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/loggers.hpp"

namespace corvan::test {

struct LogLine {
  spdlog::level::level_enum level;
  std::string logger;
  std::string text;
};

class CapturingSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  std::vector<LogLine> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  std::size_t count_containing(const std::string& part) {
    const auto all = lines();
    return static_cast<std::size_t>(std::count_if(
        all.begin(), all.end(), [&](const LogLine& l) { return l.text.find(part) != std::string::npos; }));
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    lines_.push_back({msg.level, std::string(msg.logger_name.begin(), msg.logger_name.end()),
                      std::string(msg.payload.begin(), msg.payload.end())});
  }
  void flush_() override {}

 private:
  std::vector<LogLine> lines_;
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
