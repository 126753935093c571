#pragma once
// The named loggers of the foundation, back end, UI, importer and application
// areas. Every area's set-up takes the shared sinks made at start-up; its
// getter creates a fallback logger when used before that.

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace spdlog {
class logger;
namespace sinks {
class sink;
}
}  // namespace spdlog

namespace corvan {

using LoggerPtr = std::shared_ptr<spdlog::logger>;
using SinkPtr = std::shared_ptr<spdlog::sinks::sink>;
using SinkList = std::vector<SinkPtr>;

namespace logging {
// The scheme every area follows. `console_fallback`: an empty sink list gives a
// colour console logger; otherwise a null logger with level off.
LoggerPtr setup_named(const char* name, const SinkList& sinks, bool console_fallback);
// Returns the registered logger of that name, or sets it up with no sinks.
LoggerPtr get_or_setup(const char* name, bool console_fallback);
// A colour console sink on standard output (colours only on a terminal).
SinkPtr make_console_sink();
// A new logger over one single-threaded null sink, initialised from the
// registry's defaults and registered. The areas whose loggers stay silent
// without sinks ("utilities", "media") make them through this.
LoggerPtr make_null_logger(const std::string& name);
}  // namespace logging

namespace backend {
LoggerPtr setup_logger(SinkList sinks);
LoggerPtr logger();
LoggerPtr setup_device_logger(SinkList sinks);
void init_device_logger();
LoggerPtr device_logger();
}  // namespace backend

namespace utils {
LoggerPtr setup_logger(std::initializer_list<SinkPtr> sinks);
LoggerPtr logger();
}  // namespace utils

namespace modelIO {
LoggerPtr setup_logger(SinkList sinks);
}

namespace imgui {
LoggerPtr setup_logger(SinkList sinks);
LoggerPtr logger();
}  // namespace imgui

namespace k5 {
LoggerPtr setup_auth_logger(SinkList sinks);
// The application logger "K5"; spdlog's default logger until one is installed.
LoggerPtr app_logger();
LoggerPtr set_app_logger(const LoggerPtr& logger);
}  // namespace k5

}  // namespace corvan
