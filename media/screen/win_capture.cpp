#include "media/screen/win_capture.hpp"

#include <spdlog/spdlog.h>

#include <cstring>
#include <stdexcept>

#include "foundation/exception_text.hpp"
#include "media/screen/screen_logger.hpp"
#include "media/screen/window_lookup.hpp"
#include "platform/win32.hpp"

namespace corvan::screen {

namespace {

using winrt::Windows::Graphics::SizeInt32;
using winrt::Windows::Graphics::DirectX::DirectXPixelFormat;
namespace d3d11 = winrt::Windows::Graphics::DirectX::Direct3D11;

constexpr std::size_t kQueuedImages = 3;
constexpr std::uint64_t kSizeCheckPeriod = 5;

// Capture sizes are the platform's signed 32-bit sizes, widened with sign.
utils::ImgSize widened(SizeInt32 size) {
  return {static_cast<std::uint64_t>(static_cast<std::int64_t>(size.Width)),
          static_cast<std::uint64_t>(static_cast<std::int64_t>(size.Height))};
}

utils::Image<> empty_image() { return utils::Image<>({0, 0}, utils::pix::RGBA8); }

}  // namespace

// ---------------------------------------------------------------------------
// Staging texture and read-back

StagingTexture::StagingTexture(winrt::com_ptr<ID3D11Device>& device_, winrt::com_ptr<ID3D11DeviceContext>& context_,
                               UINT width, UINT height)
    : device(device_), context(context_), width_(width), height_(height) {
  std::lock_guard lock(mutex);
  D3D11_TEXTURE2D_DESC desc{};
  desc.Width = width;
  desc.Height = height;
  desc.MipLevels = 1;
  desc.ArraySize = 1;
  desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  desc.SampleDesc = {1, 0};
  desc.Usage = D3D11_USAGE_STAGING;
  desc.BindFlags = 0;
  desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ | D3D11_CPU_ACCESS_WRITE;
  desc.MiscFlags = 0;
  winrt::check_hresult(device->CreateTexture2D(&desc, nullptr, texture.put()));
}

void ImageBuffers::give_back(std::vector<std::uint8_t>&& pixels) {
  std::lock_guard lock(mutex);
  if (kept.size() < kKept) kept.push_back(std::move(pixels));
}

std::vector<std::uint8_t> ImageBuffers::take(std::size_t bytes) {
  std::lock_guard lock(mutex);
  for (auto it = kept.begin(); it != kept.end(); ++it) {
    if (it->size() != bytes) continue;
    std::vector<std::uint8_t> found = std::move(*it);
    kept.erase(it);
    return found;
  }
  kept.clear();  // another size: the window was resized, these will not fit again
  return {};
}

namespace {

// A mappable RGBA8 texture's content as a tightly packed image, in `reuse`
// when it is a buffer of the image's size.
utils::Image<> read_texture(ID3D11DeviceContext& context, ID3D11Texture2D* texture, UINT width, UINT height,
                            std::vector<std::uint8_t>&& reuse) {
  const utils::ImageMetaData meta({width, height}, utils::pix::RGBA8);
  const std::size_t step = static_cast<std::size_t>(meta.row_step);
  const std::size_t bytes = static_cast<std::size_t>(meta.buffer_length());
  D3D11_MAPPED_SUBRESOURCE mapped{};
  winrt::check_hresult(context.Map(texture, 0, D3D11_MAP_READ, 0, &mapped));
  const auto* source = static_cast<const std::uint8_t*>(mapped.pData);
  std::vector<std::uint8_t> pixels;
  if (reuse.size() == bytes) {
    pixels = std::move(reuse);
    if (mapped.RowPitch == step) {
      std::memcpy(pixels.data(), source, bytes);
    } else {
      for (UINT row = 0; row < height; ++row)
        std::memcpy(pixels.data() + row * step, source + std::size_t{row} * mapped.RowPitch, step);
    }
  } else if (mapped.RowPitch == step) {
    pixels.assign(source, source + bytes);  // one pass: no clearing first
  } else {
    pixels.reserve(bytes);
    for (UINT row = 0; row < height; ++row) {
      const std::uint8_t* line = source + std::size_t{row} * mapped.RowPitch;
      pixels.insert(pixels.end(), line, line + step);
    }
  }
  context.Unmap(texture, 0);
  return utils::Image<>(std::move(pixels), meta);
}

// A frame the CPU can read as it is: single-level RGBA8 with read access.
bool readable_as_is(const D3D11_TEXTURE2D_DESC& desc) {
  return desc.Usage == D3D11_USAGE_STAGING && (desc.CPUAccessFlags & D3D11_CPU_ACCESS_READ) != 0 &&
         desc.Format == DXGI_FORMAT_R8G8B8A8_UNORM && desc.MipLevels == 1 && desc.ArraySize == 1 &&
         desc.SampleDesc.Count == 1;
}

}  // namespace

utils::Image<> StagingTexture::read(std::vector<std::uint8_t>&& reuse) {
  std::lock_guard lock(mutex);
  return read_texture(*context, texture.get(), width_, height_, std::move(reuse));
}

void FrameReadback::copy_frame(const wgc::Direct3D11CaptureFrame& frame) {
  auto access = frame.Surface().as<::Windows::Graphics::DirectX::Direct3D11::IDirect3DDxgiInterfaceAccess>();
  winrt::com_ptr<ID3D11Texture2D> texture;
  winrt::check_hresult(access->GetInterface(__uuidof(ID3D11Texture2D), texture.put_void()));
  D3D11_TEXTURE2D_DESC desc{};
  texture->GetDesc(&desc);
  // Where the frame's own buffer is CPU memory already, it is read from
  // there: a full copy of the window less per frame.
  if (readable_as_is(desc)) {
    direct = std::move(texture);
    direct_size = {desc.Width, desc.Height};
    return;
  }
  direct = nullptr;
  if (!staging || staging->width() != desc.Width || staging->height() != desc.Height)
    staging = std::make_unique<StagingTexture>(device, context, desc.Width, desc.Height);
  context->CopyResource(staging->texture.get(), texture.get());
}

utils::Image<> FrameReadback::read_image() {
  if (direct) {
    const winrt::com_ptr<ID3D11Texture2D> frame = std::exchange(direct, nullptr);
    std::vector<std::uint8_t> reuse;
    if (buffers) reuse = buffers->take(std::size_t{direct_size.first} * direct_size.second * 4);
    return read_texture(*context, frame.get(), direct_size.first, direct_size.second, std::move(reuse));
  }
  if (!staging) return utils::Image<>({100, 100}, utils::pix::RGBA8);
  std::vector<std::uint8_t> reuse;
  if (buffers) reuse = buffers->take(std::size_t{staging->width()} * staging->height() * 4);
  return staging->read(std::move(reuse));
}

// ---------------------------------------------------------------------------
// The capture session

wgc::GraphicsCaptureItem capture_item_for_window(HWND window) {
  if (window == nullptr) {
    log_error(std::string("Window Handle NULL"));
    throw std::runtime_error("Window Handle NULL");
  }
  auto interop = winrt::get_activation_factory<wgc::GraphicsCaptureItem, IGraphicsCaptureItemInterop>();
  wgc::GraphicsCaptureItem item{nullptr};
  winrt::check_hresult(
      interop->CreateForWindow(window, winrt::guid_of<wgc::GraphicsCaptureItem>(), winrt::put_abi(item)));
  return item;
}

DXCapture2::DXCapture2(HWND window) : DXCapture2(capture_item_for_window(window)) {}

DXCapture2::DXCapture2(const wgc::GraphicsCaptureItem& capture_item)
    : readback{d3d_context, d3d_device, nullptr, &buffers, nullptr, {0, 0}} {
  const D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0;
  winrt::check_hresult(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, &level, 1, D3D11_SDK_VERSION,
                                         d3d_device.put(), nullptr, d3d_context.put()));
  winrt::com_ptr<::IInspectable> inspectable;
  winrt::check_hresult(CreateDirect3D11DeviceFromDXGIDevice(d3d_device.as<IDXGIDevice>().get(), inspectable.put()));
  device = winrt::Windows::Foundation::IInspectable(inspectable.detach(), winrt::take_ownership_from_abi)
               .as<d3d11::IDirect3DDevice>();
  item = capture_item;
  const SizeInt32 size = item.Size();
  frame_pool =
      wgc::Direct3D11CaptureFramePool::CreateFreeThreaded(device, DirectXPixelFormat::R8G8B8A8UIntNormalized, 2, size);
  session = frame_pool.CreateCaptureSession(item);
  pool_size = widened(item.Size());
  running = false;
  session.IsCursorCaptureEnabled(false);
  attach_frame_handler();
  closed_token = item.Closed([this](const auto&, const auto&) {
    std::function<void()> callback;
    {
      std::lock_guard lock(callback_mutex);
      window_closed = true;
      callback = close_callback;
    }
    if (callback) callback();
  });
}

DXCapture2::~DXCapture2() {
  // No handler may run into this object once it goes: revoke them, waiting
  // for one under way (a pool re-created meanwhile is revoked in turn).
  wgc::Direct3D11CaptureFramePool revoked{nullptr};
  for (;;) {
    wgc::Direct3D11CaptureFramePool pool{nullptr};
    winrt::event_token token;
    {
      std::lock_guard lock(pool_mutex);
      closing = true;
      pool = frame_pool;
      token = frame_token;
    }
    if (!pool || pool == revoked) break;
    try {
      pool.FrameArrived(token);
    } catch (const winrt::hresult_error&) {
    }
    revoked = pool;
  }
  try {
    item.Closed(closed_token);
  } catch (const winrt::hresult_error&) {
  }
  try {
    stop();
  } catch (const std::exception& error) {
    log_error("{}", std::string(error.what()));
  } catch (const winrt::hresult_error& error) {
    log_error("{}", error.message_utf8());
  }
}

void DXCapture2::attach_frame_handler() {
  frame_token = frame_pool.FrameArrived([this, counter = std::uint64_t{0}](const auto& sender, const auto&) mutable {
    try {
      on_frame(sender, counter);
    } catch (...) {
      // The pool would swallow it; a failure that repeats is logged once.
      std::string text = utils::exception_text(std::current_exception());
      if (text == last_frame_error) return;
      logger()->error("Screen Capture Frame Failed: {}", text);
      last_frame_error = std::move(text);
    }
  });
}

void DXCapture2::on_frame(const wgc::Direct3D11CaptureFramePool& sender, std::uint64_t& counter) {
  wgc::Direct3D11CaptureFrame frame = sender.TryGetNextFrame();
  if (!frame) return;
  readback.copy_frame(frame);
  push_frame(readback.read_image());
  if (counter % kSizeCheckPeriod == kSizeCheckPeriod - 1) {
    utils::ImgSize known;
    {
      std::lock_guard lock(pool_mutex);
      known = pool_size;
    }
    if (!(widened(item.Size()) == known)) reinitiate_frame_pool();
  }
  ++counter;
  frame.Close();
}

void DXCapture2::reinitiate_frame_pool() {
  const utils::ImgSize wanted = widened(item.Size());
  bool was_running = false;
  {
    std::lock_guard lock(pool_mutex);
    if (closing || !frame_pool) return;
    // A size the pool could not be made for is not tried on every check.
    if (refused_size && *refused_size == wanted) return;
    was_running = running;
  }
  // The new pool and session are made before the old ones close: when they
  // cannot be made (a window grown past the texture limit), the capture
  // carries on at its old size rather than stopping without a word.
  wgc::Direct3D11CaptureFramePool new_pool{nullptr};
  wgc::GraphicsCaptureSession new_session{nullptr};
  try {
    new_pool = wgc::Direct3D11CaptureFramePool::CreateFreeThreaded(device, DirectXPixelFormat::R8G8B8A8UIntNormalized,
                                                                   2, item.Size());
    new_session = new_pool.CreateCaptureSession(item);
    new_session.IsCursorCaptureEnabled(false);
    if (was_running) new_session.StartCapture();
  } catch (...) {
    const std::string text = utils::exception_text(std::current_exception());
    close(new_session, new_pool);
    {
      std::lock_guard lock(pool_mutex);
      refused_size = wanted;
    }
    logger()->error("Screen Capture Resize Failed {} x {}: {}", wanted.width, wanted.height, text);
    return;
  }
  wgc::GraphicsCaptureSession old_session{nullptr};
  wgc::Direct3D11CaptureFramePool old_pool{nullptr};
  {
    std::lock_guard lock(pool_mutex);
    if (closing || !frame_pool) {
      close(new_session, new_pool);
      return;
    }
    // Told before the new pool's handler is attached: no frame of the new
    // size reaches a reader ahead of the line that says the size changed.
    logger()->info("Screen Capture Resize");
    old_session = session;
    old_pool = frame_pool;
    frame_pool.FrameArrived(frame_token);  // from its own handler: does not wait
    frame_pool = new_pool;
    session = new_session;
    attach_frame_handler();
    pool_size = wanted;
    refused_size.reset();
    if (running && !was_running) session.StartCapture();
    if (was_running) old_session.Close();
    old_pool.Close();  // on its capture thread: that thread ends once this handler returns
  }
}

void DXCapture2::start() {
  {
    std::lock_guard lock(pool_mutex);
    if (!session) winrt::throw_hresult(RO_E_CLOSED);
    // Also a session already started is started again: each start brings
    // the window's content as it is now, which a window source played again
    // after a stop shows before the window is next drawn.
    session.StartCapture();
    running = true;
  }
  logger()->info("DX Capture Session Start");
}

void DXCapture2::stop() {
  wgc::GraphicsCaptureSession old_session{nullptr};
  wgc::Direct3D11CaptureFramePool old_pool{nullptr};
  {
    std::lock_guard lock(pool_mutex);
    old_session = std::exchange(session, nullptr);
    old_pool = std::exchange(frame_pool, nullptr);
    running = false;
  }
  // Outside the lock: closing the pool waits for a handler under way, which
  // may want the lock.
  close(old_session, old_pool);
  logger()->info("DX Capture Session Close");
}

void DXCapture2::close(wgc::GraphicsCaptureSession& old_session, wgc::Direct3D11CaptureFramePool& old_pool) {
  if (old_session) old_session.as<winrt::Windows::Foundation::IClosable>().Close();
  if (old_pool) old_pool.as<winrt::Windows::Foundation::IClosable>().Close();
}

utils::Image<> DXCapture2::grab() {
  std::lock_guard lock(queue_mutex);
  if (frames.empty()) return empty_image();
  utils::Image<> oldest = std::move(frames.front());
  frames.pop_front();
  return oldest;
}

utils::ImgSize DXCapture2::size() { return widened(item.Size()); }

void DXCapture2::set_close_callback(const std::function<void()>& callback) {
  bool closed = false;
  {
    std::lock_guard lock(callback_mutex);
    close_callback = callback;
    closed = window_closed;
  }
  // A window that closed before anyone listened is reported to the first listener.
  if (closed && callback) callback();
}

void DXCapture2::push_frame(utils::Image<>&& image) {
  std::vector<std::uint8_t> dropped;
  {
    std::lock_guard lock(queue_mutex);
    if (frames.size() >= kQueuedImages) {
      dropped = std::move(frames.front().data);
      frames.pop_front();
    }
    frames.push_back(std::move(image));
  }
  // An image nobody took in time leaves its buffer for the next one.
  if (!dropped.empty()) buffers.give_back(std::move(dropped));
}

// ---------------------------------------------------------------------------
// The capture as a screen capture

WinCaptureDX::WinCaptureDX(std::unique_ptr<DXCapture2> capture) : dx_capture(std::move(capture)) {}

WinCaptureDX::~WinCaptureDX() { shut_down(); }

std::shared_ptr<DXCapture2> WinCaptureDX::current() {
  std::lock_guard lock(mutex);
  return dx_capture;
}

utils::ImgSize WinCaptureDX::size() {
  const auto capture = current();
  return capture ? capture->size() : utils::ImgSize{0, 0};
}

utils::Image<> WinCaptureDX::grab() {
  const auto capture = current();
  return capture ? capture->grab() : empty_image();
}

void WinCaptureDX::give_back(std::vector<std::uint8_t>&& pixels) {
  if (const auto capture = current()) capture->give_back(std::move(pixels));
}

void WinCaptureDX::start() {
  const auto capture = current();
  if (!capture) return;
  capture->start();
  started = true;
}

void WinCaptureDX::stop() {
  const auto capture = current();
  if (!capture) return;
  capture->stop();
  started = false;
}

void WinCaptureDX::release_capture() {
  std::lock_guard lock(mutex);
  if (!dx_capture) return;
  teardown = std::async(std::launch::async, [capture = std::move(dx_capture)]() mutable { capture.reset(); });
}

void WinCaptureDX::shut_down() {
  std::shared_ptr<DXCapture2> capture;
  std::future<void> pending;
  {
    std::lock_guard lock(mutex);
    capture = std::move(dx_capture);
    pending = std::move(teardown);
  }
  if (capture && started.load()) {
    try {
      capture->stop();
    } catch (const std::exception& error) {
      log_error("{}", std::string(error.what()));
    } catch (const winrt::hresult_error& error) {
      log_error("{}", error.message_utf8());
    }
  }
  capture.reset();
  if (pending.valid()) pending.wait();
}

// ---------------------------------------------------------------------------
// The captured window

WinScreenDX::WinScreenDX(HWND window) : hwnd(window) {
  auto capture = std::make_unique<DXCapture2>(hwnd);
  DXCapture2* raw = capture.get();
  screen_capture = std::make_shared<WinCaptureDX>(std::move(capture));
  valid = true;
  raw->set_close_callback([this] { win_close_event(); });
}

WinScreenDX::~WinScreenDX() {
  // Ends the capture before this object's members go: its handlers call into it.
  screen_capture->shut_down();
}

utils::ImgSize WinScreenDX::size() {
  if (!is_valid()) return {0, 0};
  return widened(capture_item_for_window(hwnd).Size());
}

void WinScreenDX::set_close_callback(const std::function<void()>& callback) {
  std::lock_guard lock(callback_mutex);
  close_callback = callback;
}

std::string WinScreenDX::title() {
  if (!is_valid()) return {};
  std::string text(static_cast<std::size_t>(GetWindowTextLengthA(hwnd)) + 1, '\0');
  text.resize(static_cast<std::size_t>(GetWindowTextA(hwnd, text.data(), static_cast<int>(text.size()))));
  return text;
}

void WinScreenDX::win_close_event() {
  if (!valid.exchange(false)) return;
  std::function<void()> callback;
  {
    std::lock_guard lock(callback_mutex);
    callback = close_callback;
  }
  if (callback) callback();
  screen_capture->release_capture();
}

// ---------------------------------------------------------------------------
// Lookup

namespace {
std::unique_ptr<WinScreenDX> capture_window(std::uint64_t id) {
  try {
    return std::make_unique<WinScreenDX>(reinterpret_cast<HWND>(static_cast<std::uintptr_t>(id)));
  } catch (const winrt::hresult_error& error) {
    log_error("{}", error.message_utf8());
  } catch (const std::exception& error) {
    log_error("{}", std::string(error.what()));
  }
  return nullptr;
}
}  // namespace

std::unique_ptr<WinScreenDX> find_window(const std::string& title) { return find_window(Window_pms{title, 0, 0, 0}); }

std::unique_ptr<WinScreenDX> find_window(const Window_pms& window) {
  const std::uint64_t id = find_listed_window(window.title, window.id);
  if (id == 0) {
    log_error("Window {} not present", window.title);
    return nullptr;
  }
  return capture_window(id);
}

}  // namespace corvan::screen
