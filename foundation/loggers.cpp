/*
 * Makes and finds the named spdlog loggers of each part of the program. setup_named builds a
 * logger over the given sinks and registers it under its name. With no sinks it falls back to a
 * console logger, or to a silenced null logger where the caller asks for no console. The device
 * logger is made on first request, and the application logger lives in a slot of its own that
 * falls back to spdlog's default logger.
 */
#include "foundation/loggers.hpp"

#include <spdlog/sinks/null_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <mutex>

namespace corvan {

namespace logging {

SinkPtr make_console_sink() { return std::make_shared<spdlog::sinks::stdout_color_sink_mt>(); }

LoggerPtr make_null_logger(const std::string& name) { return spdlog::null_logger_st(name); }

LoggerPtr setup_named(const char* name, const SinkList& sinks, bool console_fallback) {
  // A name already registered wins: the sinks and fallback passed in are then ignored, so a later
  // setup cannot swap sinks.
  if (auto existing = spdlog::get(name)) return existing;
  if (sinks.empty()) {
    if (console_fallback) return spdlog::stdout_color_mt(name);
    // Level off drops every message before any sink sees it.
    auto quiet = make_null_logger(name);
    quiet->set_level(spdlog::level::off);
    return quiet;
  }
  auto created = std::make_shared<spdlog::logger>(name, sinks.begin(), sinks.end());
  spdlog::register_logger(created);
  return created;
}

LoggerPtr get_or_setup(const char* name, bool console_fallback) {
  if (auto existing = spdlog::get(name)) return existing;
  return setup_named(name, {}, console_fallback);
}

}  // namespace logging

namespace backend {
LoggerPtr setup_logger(SinkList sinks) { return logging::setup_named("backend", sinks, true); }
LoggerPtr logger() { return logging::get_or_setup("backend", true); }
LoggerPtr setup_device_logger(SinkList sinks) { return logging::setup_named("device", sinks, true); }

void init_device_logger() {
  if (!spdlog::get("device")) setup_device_logger({logging::make_console_sink()});
}

LoggerPtr device_logger() {
  static std::once_flag once;
  // call_once keeps concurrent first calls from building two device loggers; one set up earlier
  // stays as it is.
  std::call_once(once, init_device_logger);
  return spdlog::get("device");
}
}  // namespace backend

namespace utils {
LoggerPtr setup_logger(std::initializer_list<SinkPtr> sinks) {
  return logging::setup_named("utilities", SinkList(sinks), false);
}
LoggerPtr logger() { return logging::get_or_setup("utilities", false); }
}  // namespace utils

namespace modelIO {
LoggerPtr setup_logger(SinkList sinks) { return logging::setup_named("importer", sinks, true); }
}  // namespace modelIO

namespace imgui {
LoggerPtr setup_logger(SinkList sinks) { return logging::setup_named("imui", sinks, true); }
LoggerPtr logger() { return logging::get_or_setup("imui", true); }
}  // namespace imgui

namespace k5 {
namespace {
// Written once by start-up before other threads run; read without a lock after.
LoggerPtr app_logger_slot;
}  // namespace

LoggerPtr setup_auth_logger(SinkList sinks) { return logging::setup_named("K5 Auth", sinks, true); }

// Until set_app_logger runs, messages from the log_* facade reach spdlog's default logger.
LoggerPtr app_logger() { return app_logger_slot ? app_logger_slot : spdlog::default_logger(); }

LoggerPtr set_app_logger(const LoggerPtr& logger) {
  app_logger_slot = logger;
  spdlog::register_logger(logger);
  return logger;
}
}  // namespace k5

}  // namespace corvan
