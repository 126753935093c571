#pragma once
// The back end's handle on one desktop window: what a swap chain presents
// into, and where consumers register for the window's input, resize and
// close events.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backend/device/input.hpp"
#include "backend/device/window.hpp"
#include "foundation/image.hpp"

namespace corvan::backend {

struct SurfaceDesc {
  std::string title;  // also names the window class
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::optional<utils::Image<>> icon;  // 8-bit RGBA in one plane; none for the default icon
};

struct SurfaceSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const SurfaceSize&, const SurfaceSize&) = default;
};

// One consumer's input callbacks; empty members are skipped.
class SurfaceInputcallbacks {
 public:
  std::function<void(input::Key_code, input::Key_action)> on_key;
  std::function<void(double, double)> on_cursor;
  std::function<void(input::Mouse_Code, input::Key_action)> on_mouse_button;
  std::function<void(double, double)> on_scroll;
  std::function<void(std::uint32_t)> on_char;
};

class ISurfaceContext {
 public:
  virtual ~ISurfaceContext() = default;
  virtual void reserved_a() = 0;
  // Reports a close request (when the window lives), then marks the surface closed.
  virtual void request_close() = 0;
  virtual void reserved_b() = 0;
  virtual void reserved_c() = 0;
  virtual bool is_closed() const = 0;
  virtual void add_input_callbacks(const SurfaceInputcallbacks& callbacks) = 0;
  // The id is the set's position: removing an earlier set moves it forward.
  virtual std::uint32_t add_input_callbacks_id(const SurfaceInputcallbacks& callbacks) = 0;
  virtual void remove_input_callbacks(const std::uint32_t& id) = 0;
  virtual void set_resize_callback(const std::function<void(SurfaceSize)>& callback) = 0;
  // The callback's result is not used; the window is never closed by it.
  virtual void set_close_callback(const std::function<bool()>& callback) = 0;
  virtual SurfaceSize client_size() const = 0;
  virtual void set_full_screen(bool full) = 0;
  virtual bool is_full_screen() const = 0;
  virtual void set_borderless(bool full) = 0;
  // Both full-screen modes share one flag.
  virtual bool is_borderless() const = 0;
  virtual void notify_resize(const SurfaceSize& size) = 0;
};

class SurfaceContext final : public ISurfaceContext {
 public:
  // Shares the window and installs its seven callbacks.
  explicit SurfaceContext(const std::shared_ptr<Window>& window);
  ~SurfaceContext() override;
  SurfaceContext(const SurfaceContext&) = delete;
  SurfaceContext& operator=(const SurfaceContext&) = delete;

  void reserved_a() override {}
  void request_close() override;
  void reserved_b() override {}
  void reserved_c() override {}
  bool is_closed() const override { return closed != 0; }
  void add_input_callbacks(const SurfaceInputcallbacks& callbacks) override;
  std::uint32_t add_input_callbacks_id(const SurfaceInputcallbacks& callbacks) override;
  void remove_input_callbacks(const std::uint32_t& id) override;
  void set_resize_callback(const std::function<void(SurfaceSize)>& callback) override;
  void set_close_callback(const std::function<bool()>& callback) override;
  SurfaceSize client_size() const override;
  void set_full_screen(bool full) override;
  bool is_full_screen() const override;
  void set_borderless(bool full) override;
  bool is_borderless() const override;
  void notify_resize(const SurfaceSize& size) override;

  // The window the swap chain presents into.
  HWND native_handle() const;

 private:
  template <class Member, class... Args>
  void fan_out(Member member, Args... args);

  std::shared_ptr<Window> window;
  std::int32_t closed = 0;
  std::vector<SurfaceInputcallbacks> input_callbacks;
  std::function<void(SurfaceSize)> on_resize;
  std::function<bool()> on_close;
};

// A shown window of the description's size, its class named after the title
// with "_class" appended, with the icon set when one is given. Throws
// std::runtime_error for the window's and the icon's failures.
std::unique_ptr<SurfaceContext> create_surface_context(const SurfaceDesc& desc);

}  // namespace corvan::backend
