/*
 * Holds the process-wide test registry behind forced_result and fake_adapters, and the testing
 * hooks that fill it or reach into a device. Forced failures are queued entries, matched by call
 * and consumed one per hit. An atomic flag lets forced_result return S_OK without locking when
 * nothing is queued. The device hooks run their work on the device's GL thread through gl(), which
 * first hands over what the immediate context has pending.
 */
#include "d3d/fault_injection.hpp"

#include <X11/Xlib.h>

#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "d3d/device.hpp"
#include "d3d/gl_exec.hpp"
#include "d3d/gl_thread.hpp"
#include "d3d/immediate_context.hpp"
#include "d3d/window_surface.hpp"

namespace platform::d3d {
namespace {

struct Forced {
  testing::D3dCall call;
  HRESULT result;
  // How many more calls fail. The entry is erased only after the decrement, so a count of 1 or
  // less still fails once.
  int count;
};

struct Registry {
  std::mutex mutex;
  std::vector<Forced> forced;
  std::optional<std::vector<testing::FakeAdapter>> adapters;
  // Mirrors !forced.empty(), so that the common case skips the mutex.
  std::atomic<bool> any{false};
};

Registry& registry() {
  static Registry instance;
  return instance;
}

}  // namespace

HRESULT forced_result(testing::D3dCall call) {
  Registry& r = registry();
  if (!r.any.load(std::memory_order_relaxed)) return S_OK;
  std::lock_guard lock(r.mutex);
  // When several entries match a call, the earliest one queued is served first.
  for (auto it = r.forced.begin(); it != r.forced.end(); ++it)
    if (it->call == call) {
      const HRESULT result = it->result;
      if (--it->count <= 0) r.forced.erase(it);
      r.any = !r.forced.empty();
      return result;
    }
  return S_OK;
}

bool fake_adapters(std::vector<testing::FakeAdapter>& adapters) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  // An empty optional means no fake list. An installed empty list is different: EnumAdapters then
  // finds no adapter.
  if (!r.adapters) return false;
  adapters = *r.adapters;
  return true;
}

}  // namespace platform::d3d

namespace platform::testing {

void fail_next(D3dCall call, HRESULT result, int count) {
  auto& r = d3d::registry();
  std::lock_guard lock(r.mutex);
  r.forced.push_back({call, result, count});
  r.any = true;
}

void clear_failures() {
  auto& r = d3d::registry();
  std::lock_guard lock(r.mutex);
  r.forced.clear();
  r.any = false;
}

void set_fake_adapters(std::vector<FakeAdapter> adapters) {
  auto& r = d3d::registry();
  std::lock_guard lock(r.mutex);
  r.adapters = std::move(adapters);
}

void clear_fake_adapters() {
  auto& r = d3d::registry();
  std::lock_guard lock(r.mutex);
  r.adapters.reset();
}

// From then on, the device reports reason from GetDeviceRemovedReason and removed() is true.
void remove_device(ID3D11Device* device, HRESULT reason) { static_cast<d3d::Device*>(device)->remove(reason); }

void finish_device(ID3D11Device* device) {
  // Also wait until the X server has what the GL thread sent it (presented frames).
  static_cast<d3d::Device*>(device)->gl().call([](d3d::GlExec&) {
    if (const auto& platform = d3d::egl_platform(); platform.x11)
      XSync(static_cast<Display*>(platform.x_display), False);
  });
}

void finish_driver(ID3D11Device* device) {
  static_cast<d3d::Device*>(device)->gl().call([](d3d::GlExec& e) { e.finish_driver_work(); });
}

WorkCounts work_counts(ID3D11Device* device) {
  WorkCounts counts;
  // counts belongs to GlExec, which lives on the GL thread, so it is copied there.
  static_cast<d3d::Device*>(device)->gl().call([&counts](d3d::GlExec& e) { counts = e.counts; });
  return counts;
}

std::uint64_t recording_bytes(ID3D11Device* device) {
  auto* d = static_cast<d3d::Device*>(device);
  // The batches run and destroyed are back in their pools first.
  d->gl();
  d->queue().drain();
  std::uint64_t bytes = 0;
  // queue_bytes is read on the GL thread, after the drain above.
  d->queue().call([&bytes, d](d3d::GlExec&) { bytes = d->queue().queue_bytes(); });
  return bytes + d->immediate().batch_bytes() + d->kept_recording_bytes();
}

void set_skip_unchanged_work(bool skip) { d3d::set_skip_unchanged_work(skip); }
bool skip_unchanged_work() { return d3d::skip_unchanged_work(); }
void set_driver_pacing(std::uint32_t draws) { d3d::set_driver_pacing(draws); }
void set_work_skipping_limits(std::size_t held_back, std::uint64_t known_window) {
  d3d::set_work_skipping_limits(held_back, known_window);
}
void note_window_exposed() { d3d::note_window_exposed(); }
std::uint64_t window_exposures() { return d3d::window_exposures(); }

std::function<void()> hold_device(ID3D11Device* device) {
  // The recorded command blocks the GL thread on the shared future until the returned function
  // sets the promise. Call that function only once: a second set_value throws std::future_error.
  auto released = std::make_shared<std::promise<void>>();
  static_cast<d3d::Device*>(device)->gl().record(
      [held = released->get_future().share()](d3d::GlExec&) { held.wait(); });
  return [released] { released->set_value(); };
}

}  // namespace platform::testing
