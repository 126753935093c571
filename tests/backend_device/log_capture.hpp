/*
 * Adds a thread-safe ostream sink to the given logger for the object's lifetime, formatting each
 * record as level name, a bar and message, for example "error|No DxAdapters". While capturing, the
 * logger's level is lowered to trace so debug lines are kept. The destructor removes only this
 * sink and restores the earlier level. lines() splits the captured text at newlines, and count and
 * contains match whole lines exactly.
 */
#pragma once
// Collects the lines written to one named logger while a test runs.

#include <spdlog/logger.h>
#include <spdlog/sinks/ostream_sink.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/loggers.hpp"

class LogCapture {
 public:
  explicit LogCapture(corvan::LoggerPtr logger) : logger_(std::move(logger)) {
    sink_ = std::make_shared<spdlog::sinks::ostream_sink_mt>(stream_);
    sink_->set_pattern("%l|%v");
    previous_level_ = logger_->level();
    logger_->set_level(spdlog::level::trace);
    logger_->sinks().push_back(sink_);
  }
  ~LogCapture() {
    auto& sinks = logger_->sinks();
    // Removes by pointer, so sinks added by anyone else stay attached.
    sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
    logger_->set_level(previous_level_);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Lines as "level|message".
  std::vector<std::string> lines() const {
    std::vector<std::string> result;
    std::istringstream in(stream_.str());
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
  }
  // Matches whole lines only, so the caller passes "level|message"; "debug|Remove" does not match
  // "debug|Remove Mesh".
  std::size_t count(const std::string& line) const {
    const auto all = lines();
    return static_cast<std::size_t>(std::count(all.begin(), all.end(), line));
  }
  bool contains(const std::string& line) const { return count(line) > 0; }

 private:
  corvan::LoggerPtr logger_;
  // The sink writes into this stream by reference; the destructor detaches the sink from the
  // logger before the stream is destroyed.
  std::ostringstream stream_;
  std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
  spdlog::level::level_enum previous_level_;
};
