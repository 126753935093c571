#include "app/log_setup.hpp"

#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "engine/scene/logger.hpp"
#include "foundation/log.hpp"
#include "foundation/paths.hpp"
#include "media/media_logger.hpp"
#include "media/screen/screen.hpp"
#include "remote/network_context.hpp"
#include "remote/present_client.hpp"
#include "widgets/plugin_host/plugin_manager.hpp"

namespace corvan::k5 {

namespace {
constexpr std::size_t kLogFileBytes = 10485760;
constexpr std::size_t kLogFiles = 5;
}  // namespace

SinkPtr make_shared_sink(const std::optional<std::string>& path) {
  if (path) {
    try {
      return std::make_shared<spdlog::sinks::rotating_file_sink_mt>(*path, kLogFileBytes, kLogFiles, false);
    } catch (const spdlog::spdlog_ex&) {
      // A log file that cannot be opened leaves the console as the only sink.
    }
  }
  return logging::make_console_sink();
}

void setup_area_loggers(const SinkPtr& sink) {
  const SinkList sinks{sink};
  const LoggerPtr loggers[] = {
      engine::setup_logger(sinks),
      backend::setup_logger(sinks),
      imgui::setup_logger(sinks),
      modelIO::setup_logger(sinks),
      backend::setup_device_logger(sinks),
      media::setup_logger(sinks),
      network::client::setup_logger(sinks),
      setup_auth_logger(sinks),
      create_plugin_logger(sinks),
      utils::setup_logger({sink}),
      // The window lookup's and the presentation client's loggers would
      // otherwise be made on first use on the console alone, away from the
      // log file a user sends in.
      screen::setup_logger(sinks),
      pres_client::setup_logger(sinks),
  };
  for (const auto& logger : loggers) logger->set_level(spdlog::level::info);
}

void setup_app_logger(const SinkPtr& sink) {
  auto app = std::make_shared<spdlog::logger>("K5", sink);
  set_app_logger(app);
  app->set_level(spdlog::level::info);
}

void setup_logs() {
  std::optional<std::string> path;
  try {
    path = paths::log_file();
  } catch (const std::filesystem::filesystem_error&) {
    // A configuration folder that cannot be made leaves the console.
  }
  const SinkPtr sink = make_shared_sink(path);
  setup_area_loggers(sink);
  setup_app_logger(sink);
  // A file written in blocks would lose the last lines of a process that is
  // killed; once a second keeps it readable at little cost.
  spdlog::flush_every(std::chrono::seconds(1));
  log_info("Logs Setup Done");
}

}  // namespace corvan::k5
