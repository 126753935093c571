#pragma once
// Failures of a per-frame renderer are logged once when they start, not in
// every frame they go on; a renderer that works again is watched afresh.

#include <map>
#include <string>
#include <string_view>

namespace corvan::backend {

class FailureLatch {
 public:
  // Call inside a catch block: logs "<where> failed: <exception text>" at
  // error level on the "backend" logger unless the renderer `key` failed with
  // the same text last time.
  void report_current(const void* key, std::string_view where) noexcept;
  // The renderer `key` works again, or is gone: a later renderer at its
  // address is watched afresh.
  void clear(const void* key) noexcept {
    if (!last.empty()) last.erase(key);
  }

 private:
  std::map<const void*, std::string> last;
};

}  // namespace corvan::backend
