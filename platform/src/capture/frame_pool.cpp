// Free-threaded capture frame pools, their sessions and frames.
//
// A pool owns its buffers: CPU-readable textures of the pool's device in
// the pool's format and size. Its capture thread starts with the session:
// it watches the item's window, grabs its content into a free buffer when it
// changed (at most every 25 ms, or every 33 ms on a timer when changes are
// not reported) while the session is started, queues the frame and raises
// FrameArrived. A frame gives its buffer back when it is closed or released;
// with every buffer handed out, new content waits for one.
//
// The pool object and its capture thread share the pool's state; the
// thread holds a reference to the pool object only while it raises an
// event, so a pool released by everyone else stops its thread (joined, or
// left to end by itself when released on that thread).

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "capture/capture_item.hpp"
#include "capture/d3d_interop.hpp"
#include "capture/grabber.hpp"
#include "d3d/device.hpp"
#include "d3d/gl_exec.hpp"
#include "d3d/texture.hpp"

namespace platform::capture {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// At most 40 frames a second: the window source takes one every 30 ms, and
// every frame it does not take is a full copy of the window for nothing.
constexpr auto kChangedFrameGap = 25ms;
constexpr auto kTimerFrameGap = 33ms;  // without change reports

struct Buffer {
  winrt::com_ptr<ID3D11Texture2D> texture;
  bool handed_out = false;
};

struct ReadyFrame {
  std::size_t buffer = 0;
  abi::SizeInt32 content;
};

class FramePool;

// What the pool object and its capture thread share.
struct PoolCore {
  winrt::com_ptr<ID3D11Device> device;
  DXGI_FORMAT format = DXGI_FORMAT_R8G8B8A8_UNORM;
  abi::SizeInt32 size;

  std::mutex mutex;
  std::vector<Buffer> buffers;
  std::deque<ReadyFrame> ready;
  bool closed = false;
  bool started = false;
  // A start asks for the window's content as it is now, changed or not.
  bool content_wanted = false;
  bool cursor = true;
  winrt::com_ptr<CaptureItem> item;  // of the session; empty before one is made
  FramePool* owner = nullptr;        // cleared when the pool object goes
  EventSource<abi::FrameArrivedHandler> frame_arrived;
  int wake_fd = -1;

  ~PoolCore() {
    if (wake_fd >= 0) close(wake_fd);
  }
  void wake() {
    if (wake_fd < 0) return;
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(wake_fd, &one, sizeof(one));
  }
  void give_back(std::size_t buffer) {
    {
      std::lock_guard lock(mutex);
      if (buffer < buffers.size()) buffers[buffer].handed_out = false;
    }
    wake();
  }
};

class CaptureFrame final : public platform::ComObject<abi::ICaptureFrame> {
 public:
  CaptureFrame(std::shared_ptr<PoolCore> core, std::size_t buffer, ID3D11Texture2D* texture, abi::SizeInt32 content)
      : core_(std::move(core)), buffer_(buffer), surface_(new SurfaceObject(texture)), content_(content) {}

  HRESULT GetSurface(abi::IDirect3DSurface** surface) override {
    if (surface == nullptr) return E_POINTER;
    std::lock_guard lock(mutex_);
    *surface = nullptr;
    if (!core_) return RO_E_CLOSED;
    surface_->AddRef();
    *surface = surface_;
    return S_OK;
  }
  HRESULT GetContentSize(abi::SizeInt32* size) override {
    if (size == nullptr) return E_POINTER;
    *size = content_;
    return S_OK;
  }
  HRESULT Close() override {
    std::shared_ptr<PoolCore> core;
    {
      std::lock_guard lock(mutex_);
      core = std::move(core_);
    }
    if (core) core->give_back(buffer_);
    return S_OK;
  }

 protected:
  ~CaptureFrame() override {
    Close();
    surface_->Release();
  }

 private:
  std::mutex mutex_;
  std::shared_ptr<PoolCore> core_;
  std::size_t buffer_;
  SurfaceObject* surface_;
  abi::SizeInt32 content_;
};

class CaptureSession final : public platform::ComObject<abi::ICaptureSession> {
 public:
  explicit CaptureSession(std::shared_ptr<PoolCore> core) : core_(std::move(core)) {}

  HRESULT StartCapture() override {
    std::shared_ptr<PoolCore> core = current();
    if (!core) return RO_E_CLOSED;
    {
      std::lock_guard lock(core->mutex);
      if (core->closed) return RO_E_CLOSED;
      core->started = true;
      core->content_wanted = true;
    }
    core->wake();
    return S_OK;
  }
  HRESULT GetIsCursorCaptureEnabled(bool* enabled) override {
    if (enabled == nullptr) return E_POINTER;
    std::shared_ptr<PoolCore> core = current();
    if (!core) return RO_E_CLOSED;
    std::lock_guard lock(core->mutex);
    *enabled = core->cursor;
    return S_OK;
  }
  // The pixels read from the server never hold the pointer: the flag is kept
  // for callers to read.
  HRESULT SetIsCursorCaptureEnabled(bool enabled) override {
    std::shared_ptr<PoolCore> core = current();
    if (!core) return RO_E_CLOSED;
    std::lock_guard lock(core->mutex);
    core->cursor = enabled;
    return S_OK;
  }
  HRESULT Close() override {
    std::shared_ptr<PoolCore> core;
    {
      std::lock_guard lock(mutex_);
      core = std::move(core_);
    }
    if (!core) return S_OK;
    {
      std::lock_guard lock(core->mutex);
      core->started = false;
    }
    core->wake();
    return S_OK;
  }

 protected:
  ~CaptureSession() override { Close(); }

 private:
  std::shared_ptr<PoolCore> current() {
    std::lock_guard lock(mutex_);
    return core_;
  }
  std::mutex mutex_;
  std::shared_ptr<PoolCore> core_;
};

class FramePool final : public abi::IFramePool {
 public:
  explicit FramePool(std::shared_ptr<PoolCore> core) : core_(std::move(core)) { core_->owner = this; }

  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (riid == __uuidof(IUnknown) || riid == __uuidof(IInspectable) || riid == __uuidof(abi::IClosable) ||
        riid == __uuidof(abi::IFramePool)) {
      *object = static_cast<abi::IFramePool*>(this);
      AddRef();
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  // A reference for the capture thread's raise, unless the pool is already going.
  bool try_add_ref() {
    ULONG count = refs_.load();
    while (count != 0) {
      if (refs_.compare_exchange_weak(count, count + 1)) return true;
    }
    return false;
  }

  HRESULT TryGetNextFrame(abi::ICaptureFrame** frame) override {
    if (frame == nullptr) return E_POINTER;
    *frame = nullptr;
    std::lock_guard lock(core_->mutex);
    if (core_->closed) return RO_E_CLOSED;
    if (core_->ready.empty()) return S_OK;
    const ReadyFrame next = core_->ready.front();
    core_->ready.pop_front();
    *frame = new CaptureFrame(core_, next.buffer, core_->buffers[next.buffer].texture.get(), next.content);
    return S_OK;
  }

  HRESULT AddFrameArrived(abi::FrameArrivedHandler handler, winrt::event_token* token) override {
    if (token == nullptr) return E_POINTER;
    *token = core_->frame_arrived.add(std::move(handler));
    return S_OK;
  }
  HRESULT RemoveFrameArrived(winrt::event_token token) override {
    core_->frame_arrived.remove(token);
    return S_OK;
  }

  HRESULT CreateCaptureSession(abi::IGraphicsCaptureItem* item, abi::ICaptureSession** session) override;

  HRESULT Close() override {
    {
      std::lock_guard lock(core_->mutex);
      if (core_->closed && !worker_.joinable()) return S_OK;
      core_->closed = true;
      core_->started = false;
      core_->owner = nullptr;
      core_->ready.clear();
    }
    core_->wake();
    if (worker_.joinable()) {
      if (worker_.get_id() == std::this_thread::get_id()) {
        worker_.detach();  // closed from one of its handlers: it ends once the handler returns
      } else {
        worker_.join();
      }
    }
    return S_OK;
  }

 private:
  ~FramePool() { Close(); }
  static void run(std::shared_ptr<PoolCore> core, std::unique_ptr<WindowGrabber> grabber);

  std::atomic<ULONG> refs_{1};
  std::shared_ptr<PoolCore> core_;
  std::thread worker_;
};

bool grab_into(PoolCore& core, WindowGrabber& grabber, std::size_t index, abi::SizeInt32* content) {
  auto* texture = static_cast<d3d::Texture*>(core.buffers[index].texture.get());
  d3d::GlTexture* gl = texture->gl();
  // The window's pixels are written into the buffer's memory here, not by a
  // call of the device: as a Map for writing does, wait for what the GL
  // thread has queued (copies out of this buffer that a handler queued must
  // have run before it is overwritten, and work held back that reads it is
  // carried out), and give the buffer a new version, so that a copy from it
  // queued afterwards is not taken for one already done.
  texture->device()->gl().call([gl](d3d::GlExec& e) { e.materialize(gl->stamp, true); });
  PixelTarget target;
  target.pixels = gl->cpu.get() + gl->offsets[0];
  target.stride = gl->row_pitch(0);
  target.width = static_cast<int>(gl->desc.Width);
  target.height = static_cast<int>(gl->desc.Height);
  target.bgra = core.format == DXGI_FORMAT_B8G8R8A8_UNORM;
  return grabber.grab(target, content);
}

void FramePool::run(std::shared_ptr<PoolCore> core, std::unique_ptr<WindowGrabber> grabber) {
  winrt::com_ptr<CaptureItem> item;
  {
    std::lock_guard lock(core->mutex);
    item = core->item;
  }
  item->begin_watch();
  bool changed = true;  // the first frame comes at once
  bool window_gone = false;
  Clock::time_point last_grab{};
  const bool timer_paced = !grabber->reports_changes();
  const int event_fd = grabber->event_fd();

  for (;;) {
    bool started = false;
    bool buffer_free = false;
    {
      std::lock_guard lock(core->mutex);
      if (core->closed) break;
      started = core->started;
      // Every start delivers the window's content as its first frame, also
      // that of a window that is not drawn again.
      if (started && core->content_wanted) changed = true;
      core->content_wanted = false;
      for (const Buffer& buffer : core->buffers) buffer_free = buffer_free || !buffer.handed_out;
    }

    // How long to wait for the window, a wake-up or the next frame's turn.
    int timeout_ms = -1;
    const auto now = Clock::now();
    const auto gap = timer_paced ? kTimerFrameGap : kChangedFrameGap;
    if (event_fd < 0) timeout_ms = static_cast<int>(kTimerFrameGap.count());
    if (started && !window_gone && buffer_free && (changed || timer_paced)) {
      const auto due = last_grab + gap;
      timeout_ms = due <= now ? 0 : static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(due - now).count());
    }
    if (grabber->events_waiting()) timeout_ms = 0;
    if (timeout_ms != 0) {
      pollfd waits[2] = {{core->wake_fd, POLLIN, 0}, {event_fd, POLLIN, 0}};
      poll(waits, event_fd >= 0 ? 2 : 1, timeout_ms);
      if (waits[0].revents & POLLIN) {
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t read_bytes = read(core->wake_fd, &count, sizeof(count));
      }
    }

    if (!window_gone) {
      GrabEvents events;
      grabber->read_events(events);
      if (events.resized) item->set_size(events.size);
      changed = changed || events.changed;
      if (events.closed) {
        window_gone = true;
        item->close();  // raises Closed on this thread, once per item
        continue;
      }
    }

    if (window_gone || Clock::now() < last_grab + gap || (!changed && !timer_paced)) continue;
    std::size_t index = 0;
    {
      std::lock_guard lock(core->mutex);
      if (core->closed || !core->started) continue;
      while (index < core->buffers.size() && core->buffers[index].handed_out) ++index;
      if (index == core->buffers.size()) continue;  // every buffer is out: the content waits
      core->buffers[index].handed_out = true;
    }
    abi::SizeInt32 content;
    if (!grab_into(*core, *grabber, index, &content)) {
      core->give_back(index);
      last_grab = Clock::now();
      continue;
    }
    last_grab = Clock::now();
    changed = false;

    FramePool* sender = nullptr;
    {
      std::lock_guard lock(core->mutex);
      if (core->closed) {
        core->buffers[index].handed_out = false;
        continue;
      }
      core->ready.push_back({index, content});
      if (core->owner && core->owner->try_add_ref()) sender = core->owner;
    }
    if (sender) {
      core->frame_arrived.raise(static_cast<abi::IFramePool*>(sender));
      sender->Release();  // may end the pool, on this thread
    }
  }
  item->end_watch();
  // The grabber's connection closes here, on the thread that used it.
}

HRESULT FramePool::CreateCaptureSession(abi::IGraphicsCaptureItem* item, abi::ICaptureSession** session) {
  if (session == nullptr) return E_POINTER;
  *session = nullptr;
  if (item == nullptr) return E_INVALIDARG;
  winrt::com_ptr<CaptureItem> capture_item;
  capture_item.copy_from(static_cast<CaptureItem*>(item));
  {
    std::lock_guard lock(core_->mutex);
    if (core_->closed) return RO_E_CLOSED;
    if (core_->item) return E_ILLEGAL_METHOD_CALL;  // one session per pool
  }
  HRESULT error = S_OK;
  std::unique_ptr<WindowGrabber> grabber = capture_item->x_window() != 0
                                               ? make_x11_grabber(capture_item->x_window(), &error)
                                               : make_headless_grabber(capture_item->window());
  if (!grabber) return FAILED(error) ? error : E_FAIL;
  {
    std::lock_guard lock(core_->mutex);
    core_->item = capture_item;
  }
  worker_ = std::thread(run, core_, std::move(grabber));
  *session = new CaptureSession(core_);
  return S_OK;
}

}  // namespace

namespace abi {

HRESULT CreateFreeThreadedFramePool(IDirect3DDevice* device, DirectXPixelFormat format, std::int32_t buffers,
                                    SizeInt32 size, IFramePool** pool) {
  if (pool == nullptr) return E_POINTER;
  *pool = nullptr;
  if (device == nullptr || buffers <= 0 || size.Width <= 0 || size.Height <= 0) return E_INVALIDARG;
  DXGI_FORMAT dxgi_format = DXGI_FORMAT_UNKNOWN;
  if (format == DirectXPixelFormat::R8G8B8A8UIntNormalized) dxgi_format = DXGI_FORMAT_R8G8B8A8_UNORM;
  if (format == DirectXPixelFormat::B8G8R8A8UIntNormalized) dxgi_format = DXGI_FORMAT_B8G8R8A8_UNORM;
  if (dxgi_format == DXGI_FORMAT_UNKNOWN) return E_INVALIDARG;

  auto core = std::make_shared<PoolCore>();
  core->device.attach(device_of(device));
  if (!core->device) return RO_E_CLOSED;
  core->format = dxgi_format;
  core->size = size;
  D3D11_TEXTURE2D_DESC desc{};
  desc.Width = static_cast<UINT>(size.Width);
  desc.Height = static_cast<UINT>(size.Height);
  desc.MipLevels = 1;
  desc.ArraySize = 1;
  desc.Format = dxgi_format;
  desc.SampleDesc.Count = 1;
  desc.Usage = D3D11_USAGE_STAGING;
  desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ | D3D11_CPU_ACCESS_WRITE;
  for (std::int32_t i = 0; i < buffers; ++i) {
    Buffer buffer;
    if (const HRESULT hr = core->device->CreateTexture2D(&desc, nullptr, buffer.texture.put()); FAILED(hr)) return hr;
    core->buffers.push_back(std::move(buffer));
  }
  core->wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (core->wake_fd < 0) return E_OUTOFMEMORY;
  *pool = new FramePool(std::move(core));
  return S_OK;
}

}  // namespace abi

}  // namespace platform::capture
