#pragma once
// Capture of another program's window: a capture session on a Direct3D 11
// device of the capture's own, whose frames are copied into a staging texture
// and read back into CPU images, queued (at most the 3 newest) until the
// window source takes them.
//
// Threads: frames arrive and the window's close is reported on the frame
// pool's capture thread. Nothing on that thread waits for a task that would
// in turn wait for it: the pool is re-created on the capture thread itself,
// and after a close the capture is destroyed on a task of its own, which the
// window object waits for when it goes.

#include <atomic>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "media/screen/screen.hpp"
#include "platform/capture.hpp"

namespace corvan::screen {

namespace wgc = winrt::Windows::Graphics::Capture;

// Spent pixel buffers kept for the next images, so that a steady capture
// neither allocates nor clears 8 MB an image.
class ImageBuffers {
 public:
  static constexpr std::size_t kKept = 4;
  void give_back(std::vector<std::uint8_t>&& pixels);
  // A buffer of exactly `bytes` bytes, contents undefined; empty when none is kept.
  std::vector<std::uint8_t> take(std::size_t bytes);

 private:
  std::mutex mutex;
  std::vector<std::vector<std::uint8_t>> kept;
};

// A CPU-readable copy of the captured frames' size.
class StagingTexture {
 public:
  // Throws the platform error when the texture cannot be made.
  StagingTexture(winrt::com_ptr<ID3D11Device>& device, winrt::com_ptr<ID3D11DeviceContext>& context, UINT width,
                 UINT height);
  // The texture's content as a tightly packed RGBA8 image, in `reuse` when
  // it is a buffer of the image's size.
  utils::Image<> read(std::vector<std::uint8_t>&& reuse = {});
  UINT width() const { return width_; }
  UINT height() const { return height_; }

  winrt::com_ptr<ID3D11Device>& device;
  winrt::com_ptr<ID3D11DeviceContext>& context;
  winrt::com_ptr<ID3D11Texture2D> texture;
  std::mutex mutex;  // held while the texture is made and while it is read

 private:
  UINT width_ = 0;
  UINT height_ = 0;
};

// GPU-to-CPU copy of delivered frames.
struct FrameReadback {
  winrt::com_ptr<ID3D11DeviceContext>& context;
  winrt::com_ptr<ID3D11Device>& device;
  std::unique_ptr<StagingTexture> staging;
  ImageBuffers* buffers = nullptr;  // where spent buffers wait for the next images
  // A frame whose buffer the CPU reads as it is, kept from copy_frame to
  // read_image (while the frame is held); its size.
  winrt::com_ptr<ID3D11Texture2D> direct;
  std::pair<UINT, UINT> direct_size{0, 0};

  // Copies the frame into the staging texture, made anew for a new frame
  // size; a frame the CPU can read as it is is only noted.
  void copy_frame(const wgc::Direct3D11CaptureFrame& frame);
  // The noted frame's or the staging texture's content, or 100 x 100 zeros
  // before the first frame.
  utils::Image<> read_image();
};

// The platform's window item for a handle; throws std::runtime_error
// "Window Handle NULL" for a null one and the platform error otherwise.
wgc::GraphicsCaptureItem capture_item_for_window(HWND window);

class DXCapture2 {
 public:
  explicit DXCapture2(const wgc::GraphicsCaptureItem& item);
  explicit DXCapture2(HWND window);
  ~DXCapture2();
  DXCapture2(const DXCapture2&) = delete;
  DXCapture2& operator=(const DXCapture2&) = delete;

  void start();
  void stop();
  // The oldest waiting image, or an empty 0 x 0 image.
  utils::Image<> grab();
  utils::ImgSize size();
  void set_close_callback(const std::function<void()>& callback);
  // Keeps at most the 3 newest images.
  void push_frame(utils::Image<>&& image);
  // A spent image's pixel buffer, for the next images.
  void give_back(std::vector<std::uint8_t>&& pixels) { buffers.give_back(std::move(pixels)); }

 private:
  void attach_frame_handler();
  void on_frame(const wgc::Direct3D11CaptureFramePool& sender, std::uint64_t& counter);
  // Makes a pool and session for the item's current size; on the capture thread.
  void reinitiate_frame_pool();
  // Closes the session and the pool taken out of the members.
  static void close(wgc::GraphicsCaptureSession& session, wgc::Direct3D11CaptureFramePool& pool);

  std::mutex queue_mutex;
  std::deque<utils::Image<>> frames;
  ImageBuffers buffers;  // before `readback`, which uses it
  winrt::com_ptr<ID3D11Device> d3d_device;
  winrt::com_ptr<ID3D11DeviceContext> d3d_context;
  winrt::Windows::Graphics::DirectX::Direct3D11::IDirect3DDevice device{nullptr};
  wgc::GraphicsCaptureItem item{nullptr};
  wgc::Direct3D11CaptureFramePool frame_pool{nullptr};
  wgc::GraphicsCaptureSession session{nullptr};
  FrameReadback readback;
  std::function<void()> close_callback;
  utils::ImgSize pool_size;
  bool running = false;

  // Guards the pool, the session, `running`, `pool_size`, `refused_size` and the handler
  // tokens, which the capture thread changes when it re-creates the pool.
  std::mutex pool_mutex;
  std::mutex callback_mutex;  // guards close_callback and window_closed
  bool window_closed = false;
  winrt::event_token frame_token;
  winrt::event_token closed_token;
  bool closing = false;  // destruction began: no new pool
  // The window size for which no pool could be made, until the size changes.
  std::optional<utils::ImgSize> refused_size;
  std::string last_frame_error;  // capture thread only
};

class WinCaptureDX : public IScreenCapture, public IImageRecycler {
 public:
  explicit WinCaptureDX(std::unique_ptr<DXCapture2> capture);
  ~WinCaptureDX() override;

  utils::ImgSize size() override;
  utils::Image<> grab() override;
  void start() override;
  void stop() override;
  bool is_capturing() override { return started.load(); }
  void give_back(std::vector<std::uint8_t>&& pixels) override;

  // The window closed: the capture is taken out now and destroyed on a task
  // of its own (the caller is the capture thread, which that destruction
  // waits for).
  void release_capture();
  // Stops the capture when started, destroys it and waits for a release
  // under way.
  void shut_down();

 private:
  std::shared_ptr<DXCapture2> current();

  std::mutex mutex;  // guards dx_capture and teardown
  // Shared, so that a grab or size under way keeps it until it returns.
  std::shared_ptr<DXCapture2> dx_capture;
  std::atomic<bool> started{false};
  std::future<void> teardown;
};

class WinScreenDX : public IScreen {
 public:
  explicit WinScreenDX(HWND hwnd);
  ~WinScreenDX() override;

  utils::ImgSize size() override;
  void set_key_callback(const std::function<void(input::Key_code, input::Key_action)>&) override {}
  void set_close_callback(const std::function<void()>& callback) override;
  bool is_valid() override { return valid.load(); }
  bool is_closed() override { return !valid.load(); }
  std::string title() override;
  std::shared_ptr<IScreenCapture> capture() override { return screen_capture; }

  // The window closed: reported once.
  void win_close_event();

 private:
  HWND hwnd;
  std::shared_ptr<WinCaptureDX> screen_capture;
  std::mutex callback_mutex;
  std::function<void()> close_callback;
  std::atomic<bool> valid{false};
};

// The first listed window with exactly this title, captured; empty (with the
// reason logged) when there is none or its capture cannot be made.
std::unique_ptr<WinScreenDX> find_window(const std::string& title);
// The listed window the record names: the very window when it is still
// listed under that title, else the first window of that title.
std::unique_ptr<WinScreenDX> find_window(const Window_pms& window);

}  // namespace corvan::screen
