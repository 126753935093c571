#pragma once
// Code that must not let an exception through (a media task, a UI callback, a
// serializer declared not to throw) runs its work through run_guarded.

#include <exception>
#include <utility>

namespace corvan::utils {

// Runs `work` and returns true when it ends normally. An exception from it
// goes to `on_failure` (as std::exception_ptr) and false is returned; an
// exception from `on_failure` itself is dropped.
template <class Work, class OnFailure>
bool run_guarded(Work&& work, OnFailure&& on_failure) noexcept {
  try {
    std::forward<Work>(work)();
    return true;
  } catch (...) {
    try {
      std::forward<OnFailure>(on_failure)(std::current_exception());
    } catch (...) {
    }
  }
  return false;
}

}  // namespace corvan::utils
