/*
 * Routes the network client's and the presentation client's loggers into one in-memory sink,
 * created on first use. Tests can clear the sink and count lines containing a text. The pattern
 * writes each line as logger name, level and message separated by "|".
 */
#include "log_capture.hpp"

#include <spdlog/details/log_msg.h>
#include <spdlog/sinks/base_sink.h>

#include <memory>
#include <mutex>
#include <vector>

#include "remote/network_context.hpp"
#include "remote/present_client.hpp"

namespace corvan::testing {

namespace {

class CaptureSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  void clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
  }
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& message) override {
    spdlog::memory_buf_t formatted;
    formatter_->format(message, formatted);
    // base_sink holds `mutex_` while calling this, so appends are guarded like `clear` and
    // `lines`.
    lines_.emplace_back(formatted.data(), formatted.size());
  }
  void flush_() override {}

 private:
  std::vector<std::string> lines_;
};

std::shared_ptr<CaptureSink> capture_sink() {
  // A function-local static, so the loggers are set up only once and setup is thread-safe.
  static auto sink = [] {
    auto created = std::make_shared<CaptureSink>();
    created->set_pattern("%n|%l|%v");
    network::client::setup_logger({created});
    pres_client::setup_logger({created});
    return created;
  }();
  return sink;
}

}  // namespace

void restart_log_capture() { capture_sink()->clear(); }

std::size_t count_log_lines(const std::string& text) {
  std::size_t count = 0;
  for (const auto& line : capture_sink()->lines()) {
    if (line.find(text) != std::string::npos) ++count;
  }
  return count;
}

}  // namespace corvan::testing
