#pragma once
// One screen's per-frame work: in window mode (type 1) its own desktop window
// with a swap chain, presented every frame and fed the pipe's picture scaled
// to the window; in texture mode (type 0) the screen's output texture, into
// which the pipe's picture is copied.

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>

#include "backend/scene/failure_latch.hpp"

namespace corvan::backend {

class Device;
class ISwapChain;
class PipeFilterPass;
class Screen;
class SurfaceContext;
class Texture;
template <int N>
class IDeviceContext;
namespace screen {
class ImplRef;
}
namespace tex_utils {
class TextureCopyPass;
}

using PipeLookup = std::function<std::shared_ptr<PipeFilterPass>()>;

// The future of one submitted copy. `wait` rethrows what the copy raised;
// dropping it waits too, and only logs a failure.
class PendingCopy {
 public:
  explicit PendingCopy(std::future<void>&& future_) : future(std::move(future_)) {}
  ~PendingCopy();
  PendingCopy(const PendingCopy&) = delete;
  PendingCopy& operator=(const PendingCopy&) = delete;
  void wait() {
    if (future.valid()) future.get();
  }

 private:
  std::future<void> future;
};

class BackBufferCopier {
 public:
  explicit BackBufferCopier(Device& device);
  ~BackBufferCopier();

  void wait();
  // Copies last frame's scaled picture into the back buffer and schedules the
  // scaling of the pipe's current output to the back buffer's size.
  void copy_pipe_output(PipeFilterPass& pipe, ISwapChain& swap_chain);
  // Records a whole-texture copy; differing sizes throw std::invalid_argument.
  static void deferred_copy(IDeviceContext<1>& context, const std::shared_ptr<Texture>& source,
                            const std::shared_ptr<Texture>& destination);
  // The same copy on a deferred context of its own, submitted.
  static std::future<void> submit_copy(Device& device, const std::shared_ptr<Texture>& source,
                                       const std::shared_ptr<Texture>& destination);

 private:
  Device* device;
  std::optional<PendingCopy> pending_copy;
  std::unique_ptr<tex_utils::TextureCopyPass> copy_pass;
};

class ScreenRenderer {
 public:
  ScreenRenderer(Screen& screen, screen::ImplRef& state, Device& device);
  ~ScreenRenderer();

  void set_pumps_messages(bool pumps) { pumps_messages = pumps; }
  void ensure_window();
  void render(const PipeLookup& pipe_lookup);

  Screen& screen_record() { return *screen; }

 private:
  void render_window(const PipeLookup& pipe_lookup);
  void render_texture(const PipeLookup& pipe_lookup);

  Screen* screen;
  Device* device;
  std::unique_ptr<SurfaceContext> surface;
  std::shared_ptr<ISwapChain> swap_chain;
  bool pumps_messages = false;
  screen::ImplRef* screen_ref;
  std::atomic<bool> running{true};
  std::optional<PendingCopy> pending_copy;
  BackBufferCopier back_buffer_copier;
  // Texture mode: the texture this renderer made (re-made when the screen's
  // size changes) and the scaling copy for pictures of another size.
  std::shared_ptr<Texture> own_texture;
  std::unique_ptr<tex_utils::TextureCopyPass> scaler;
  bool pipe_missing = false;
};

}  // namespace corvan::backend
