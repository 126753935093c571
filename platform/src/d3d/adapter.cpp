/*
 * Starts a GL thread once per process to read and cache the renderer name.
 */
#include "d3d/adapter.hpp"

#include "d3d/gl_thread.hpp"

namespace platform::d3d {

const std::string& renderer_name() {
  static const std::string name = [] {
    auto thread = GlThread::start();
    return thread ? thread->renderer() : std::string();
  }();
  return name;
}

}  // namespace platform::d3d
