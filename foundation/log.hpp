#pragma once
// The logging facade over the application logger.

#include <spdlog/logger.h>

#include <string>
#include <string_view>

#include "foundation/loggers.hpp"

namespace corvan::k5 {

namespace detail {
template <class... Args>
void log_at(spdlog::level::level_enum level, fmt::format_string<Args...> format, Args&&... args) {
  app_logger()->log(level, format, std::forward<Args>(args)...);
}
inline void log_plain(spdlog::level::level_enum level, std::string_view message) {
  app_logger()->log(level, spdlog::string_view_t(message.data(), message.size()));
}
}  // namespace detail

// Each level has a formatted form ("Sink {} Removed", name) and a plain form
// whose braces are written as they stand.
#define CORVAN_LOG_FACADE(name, level)                                                    \
  template <class... Args>                                                               \
  void name(fmt::format_string<Args...> format, Args&&... args) {                        \
    detail::log_at(level, format, std::forward<Args>(args)...);                          \
  }                                                                                      \
  inline void name(std::string_view message) { detail::log_plain(level, message); }      \
  inline void name(const std::string& message) { detail::log_plain(level, message); }    \
  inline void name(const char* message) { detail::log_plain(level, message); }

CORVAN_LOG_FACADE(log_debug, spdlog::level::debug)
CORVAN_LOG_FACADE(log_info, spdlog::level::info)
CORVAN_LOG_FACADE(log_warn, spdlog::level::warn)
CORVAN_LOG_FACADE(log_error, spdlog::level::err)
#undef CORVAN_LOG_FACADE

}  // namespace corvan::k5
