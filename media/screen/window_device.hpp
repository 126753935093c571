#pragma once
// Output windows: desktop windows of the program's own that show images one
// after another (the presentation window). Each has a device of its own, a
// window surface and swap chain, and a texture copy pass that draws each
// image into the back buffer. One thread makes the window, writes to it,
// pumps its messages and destroys it.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "media/screen/screen.hpp"

namespace corvan::backend {
class Device;
class SurfaceContext;
class ISwapChain;
class Texture;
namespace tex_utils {
class TextureCopyPass;
}
}  // namespace corvan::backend

namespace corvan::screen {

class DeviceWindow {
 public:
  // Makes the device, shows the window and makes its swap chain and copy pass;
  // the back end's errors pass to the caller.
  DeviceWindow(std::string_view name, const utils::ImgSize& size);
  ~DeviceWindow();
  DeviceWindow(const DeviceWindow&) = delete;
  DeviceWindow& operator=(const DeviceWindow&) = delete;

  // Uploads the image and presents the previous one: each write shows the
  // image of the write before it.
  void write(const utils::Image<>& image);

  std::unique_ptr<backend::Device> device;
  std::unique_ptr<backend::SurfaceContext> surface;
  std::shared_ptr<backend::ISwapChain> swap_chain;
  std::unique_ptr<backend::tex_utils::TextureCopyPass> copy_pass;
  std::shared_ptr<backend::Texture> inter_texture;  // "Inter Tex": the last image uploaded
};

class WindowWriter_RDevice : public IScreenWriter {
 public:
  explicit WindowWriter_RDevice(std::weak_ptr<DeviceWindow> window_) : window(std::move(window_)) {}
  void start() override { writing = true; }
  void stop() override { writing = false; }
  bool is_writing() override { return writing; }
  // Shows the image whatever `is_writing` says; nothing once the window is gone.
  void write(const utils::Image<>& image) override;
  std::int32_t reserved_query() override { return 0; }
  void reserved_operation() override {}

 private:
  std::weak_ptr<DeviceWindow> window;
  bool writing = false;
};

class Window_RDevice : public IWindow {
 public:
  Window_RDevice(std::string_view name, const utils::ImgSize& size);
  ~Window_RDevice() override;

  utils::ImgSize size() override;
  void set_key_callback(const std::function<void(input::Key_code, input::Key_action)>& callback) override;
  void set_close_callback(const std::function<void()>& callback) override;
  bool is_valid() override { return window != nullptr; }
  bool is_closed() override { return window == nullptr; }
  std::string title() override { return window_name; }
  std::shared_ptr<IScreenWriter> writer() override;
  // Handles every window message waiting for the calling thread.
  void process_events() override;
  std::string name() override { return window_name; }
  std::uint8_t status_code() override { return status; }
  void reserved_operation() override {}

  // Between the normal window and a frameless topmost one at its place.
  void toggle_borderless();

 private:
  std::string window_name;
  utils::ImgSize window_size;
  std::shared_ptr<DeviceWindow> window;
  std::uint8_t status = 0;
  std::function<void()> close_callback;
  std::function<void(input::Key_code, input::Key_action)> key_callback;
};

std::unique_ptr<IWindow> create_window_device(std::string_view name, const utils::ImgSize& size);

}  // namespace corvan::screen
