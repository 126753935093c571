#pragma once
// The JSON operations of the workspace are declared not to throw. Each runs
// its throwing form through run_guarded: a failure is logged and its reason
// kept for whoever asks, and nothing leaves the operation.

#include <exception>
#include <string>
#include <utility>

#include "foundation/run_guarded.hpp"

namespace corvan::k5 {

// Logs "<what>: <reason>" at error level and keeps the reason in `error`.
void note_failure(const char* what, const char* reason, std::string& error) noexcept;

// Notes the failure with the exception's what(), "unknown error" for an
// exception of another type.
void note_failure(const char* what, const std::exception_ptr& failure, std::string& error) noexcept;

template <class Work>
bool run_guarded(const char* what, std::string& error, Work&& work) noexcept {
  error.clear();
  return utils::run_guarded(std::forward<Work>(work),
                            [&](const std::exception_ptr& failure) { note_failure(what, failure, error); });
}

}  // namespace corvan::k5
