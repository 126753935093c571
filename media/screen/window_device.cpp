/*
 * A window the program draws images into. DeviceWindow owns a backend device, surface, swap chain
 * and copy pass; each write uploads the image into an intermediate texture, presents, then queues
 * a copy of that texture into the swap chain's back buffer. Window_RDevice keeps the DeviceWindow
 * shared, forwards the surface's close, toggles borderless on F or Enter, hands out writers that
 * hold it only weakly, and pumps the thread's messages in bounded batches.
 */
#include "media/screen/window_device.hpp"

#include "backend/device/surface_context.hpp"
#include "backend/device/swap_chain.hpp"
#include "backend/device/texture_manager.hpp"
#include "backend/graph/device.hpp"
#include "backend/graph/device_context.hpp"
#include "backend/graph/texture_copy_pass.hpp"
#include "platform/win32.hpp"

namespace corvan::screen {

namespace {
// A burst of messages (a drag, a key held down) is handled in one pass, but
// a flood cannot keep the writer from its next image.
constexpr int kMessagesPerPass = 256;
}  // namespace

DeviceWindow::DeviceWindow(std::string_view name, const utils::ImgSize& size) {
  device = backend::create_device();
  backend::SurfaceDesc desc;
  desc.title = std::string(name);
  desc.width = static_cast<std::uint32_t>(size.width);
  desc.height = static_cast<std::uint32_t>(size.height);
  surface = backend::create_surface_context(desc);
  swap_chain = device->create_swap_chain(surface.get());
  if (!swap_chain) throw std::runtime_error("Error in Creating SwapChain");
  copy_pass = backend::tex_utils::TextureCopyPass::create(*device);
}

DeviceWindow::~DeviceWindow() {
  // A queued copy may still read the intermediate texture and back buffer; after it finishes, the
  // objects are released in the reverse order of their creation, the device last.
  if (copy_pass) copy_pass->wait();
  inter_texture.reset();
  copy_pass.reset();
  swap_chain.reset();
  surface.reset();
  device.reset();
}

void DeviceWindow::write(const utils::Image<>& image) {
  // The copy of the previous image reads "Inter Tex": it must have run before
  // the new image goes there.
  copy_pass->wait();
  const auto context = device->create_immediate_context();
  // The texture is reused while the size stays the same; a change such as 1920 x 1080 to 1280 x
  // 720 makes a new one.
  const bool same_size =
      inter_texture && !inter_texture->levels.empty() && inter_texture->levels.front().meta.size == image.meta.size;
  if (!same_size) {
    backend::TextureDesc desc;
    desc.meta = image.meta;
    inter_texture = context->create_texture("Inter Tex", desc, false);
  }
  context->update_texture(inter_texture, image);
  swap_chain->present();
  // Queued after present; the next write's `wait` makes sure this copy ran before the texture is
  // overwritten.
  copy_pass->copy(inter_texture, swap_chain->back_buffer());
}

void WindowWriter_RDevice::write(const utils::Image<>& image) {
  // Once the window has been released, writes are dropped without error.
  if (const std::shared_ptr<DeviceWindow> target = window.lock()) target->write(image);
}

Window_RDevice::Window_RDevice(std::string_view name, const utils::ImgSize& size)
    : window_name(name), window_size(size), window(std::make_shared<DeviceWindow>(name, size)) {
  window->surface->set_close_callback([this] {
    if (close_callback) close_callback();
    return true;
  });
  backend::SurfaceInputcallbacks callbacks;
  callbacks.on_key = [this](input::Key_code key, input::Key_action action) {
    // Only presses count, so releasing the key does not toggle back.
    if (action == input::Key_action::Press && (key == input::Key_code::F || key == input::Key_code::Enter))
      toggle_borderless();
  };
  window->surface->add_input_callbacks(callbacks);
}

Window_RDevice::~Window_RDevice() {
  // The surface's callbacks point here: they go with the window, first.
  window.reset();
}

utils::ImgSize Window_RDevice::size() {
  // The current client area, which can differ from the size given at creation after a resize or a
  // toggle.
  const backend::SurfaceSize client = window->surface->client_size();
  return {client.width, client.height};
}

void Window_RDevice::set_key_callback(const std::function<void(input::Key_code, input::Key_action)>& callback) {
  key_callback = callback;
}

void Window_RDevice::set_close_callback(const std::function<void()>& callback) { close_callback = callback; }

std::shared_ptr<IScreenWriter> Window_RDevice::writer() { return std::make_shared<WindowWriter_RDevice>(window); }

void Window_RDevice::process_events() {
  MSG message;
  // A null window handle takes messages for every window of the calling thread; at most 256 per
  // call, the rest wait for the next call.
  for (int i = 0; i < kMessagesPerPass && PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE); ++i) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

// Full screen turns borderless off; otherwise it turns on.
void Window_RDevice::toggle_borderless() { window->surface->set_borderless(!window->surface->is_full_screen()); }

std::unique_ptr<IWindow> create_window_device(std::string_view name, const utils::ImgSize& size) {
  return std::make_unique<Window_RDevice>(name, size);
}

}  // namespace corvan::screen
