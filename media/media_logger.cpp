/*
 * Provides the process-wide "media" spdlog logger, which is set up silent on first use and set up
 * again if the registry lost it, plus a helper that makes named null-sink loggers.
 */
#include "media/media_logger.hpp"

#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

#include <mutex>

namespace corvan::media {

namespace {
constexpr const char* kName = "media";
}

LoggerPtr setup_logger(const SinkList& sinks) { return logging::setup_named(kName, sinks, false); }

LoggerPtr make_logger(const std::string& name) {
  auto created = std::make_shared<spdlog::logger>(name, std::make_shared<spdlog::sinks::null_sink_st>());
  spdlog::initialize_logger(created);
  return created;
}

void init_logger() {
  if (!spdlog::get(kName)) setup_logger({});
}

LoggerPtr logger() {
  static std::once_flag once;
  // call_once keeps concurrent first callers from racing to register the same name.
  std::call_once(once, init_logger);
  if (auto found = spdlog::get(kName)) return found;
  // Someone dropped the registry (tests do): set the silent logger up again.
  return logging::get_or_setup(kName, false);
}

}  // namespace corvan::media
