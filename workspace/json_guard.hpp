#pragma once
// The JSON operations of the workspace are declared not to throw. Each runs
// its throwing form through run_guarded: a failure is logged and its reason
// kept for whoever asks, and nothing leaves the operation.

#include <exception>
#include <string>

namespace corvan::k5 {

// Logs "<what>: <reason>" at error level and keeps the reason in `error`.
void note_failure(const char* what, const char* reason, std::string& error) noexcept;

template <class Work>
bool run_guarded(const char* what, std::string& error, Work&& work) noexcept {
  try {
    error.clear();
    work();
    return true;
  } catch (const std::exception& failure) {
    note_failure(what, failure.what(), error);
  } catch (...) {
    note_failure(what, "unknown error", error);
  }
  return false;
}

}  // namespace corvan::k5
