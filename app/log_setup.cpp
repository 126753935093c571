#include "app/log_setup.hpp"

#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/spdlog.h>

#include <filesystem>
#include <optional>
#include <string>

#include "foundation/loggers.hpp"
#include "foundation/paths.hpp"
#include "media/media_logger.hpp"
#include "remote/network_context.hpp"

namespace corvan::k5 {

namespace {
constexpr std::size_t kLogFileBytes = 10 * 1024 * 1024;
constexpr std::size_t kLogFiles = 5;

SinkPtr make_shared_sink() {
  try {
    if (auto path = paths::log_file())
      return std::make_shared<spdlog::sinks::rotating_file_sink_mt>(*path, kLogFileBytes, kLogFiles, false);
  } catch (const spdlog::spdlog_ex&) {
    // An unwritable log file leaves the console as the only sink.
  } catch (const std::filesystem::filesystem_error&) {
    // So does a configuration folder that cannot be made.
  }
  return logging::make_console_sink();
}
}  // namespace

void setup_logging() {
  const SinkList sinks{make_shared_sink()};
  // Areas whose code is not part of this build yet still get their logger, so
  // their output lands in the shared sink once they arrive.
  const auto generic = [&](const char* name) { return logging::setup_named(name, sinks, true); };
  const LoggerPtr loggers[] = {
      generic("engine"),
      backend::setup_logger(sinks),
      imgui::setup_logger(sinks),
      modelIO::setup_logger(sinks),
      backend::setup_device_logger(sinks),
      media::setup_logger(sinks),
      network::client::setup_logger(sinks),
      setup_auth_logger(sinks),
      generic("TBasePlugin"),
      utils::setup_logger({sinks.front()}),
  };
  for (const auto& logger : loggers) logger->set_level(spdlog::level::info);

  auto app = std::make_shared<spdlog::logger>("K5", sinks.begin(), sinks.end());
  set_app_logger(app);
  app->set_level(spdlog::level::info);
}

}  // namespace corvan::k5
