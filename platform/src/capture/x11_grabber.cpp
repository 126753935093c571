// Grabbing another program's window from the X server: the window is
// redirected with Composite, so its full content stays in a pixmap of its own
// even where other windows cover it; the pixmap is read through MIT-SHM (the
// server writes into memory we share) or, without it, with XGetImage. Damage
// events say when the content changed.
//
// Each grabber has a connection of its own: Damage and structure events go
// only to the connection that asked for them, and the capture thread reads
// them without holding up the windows' event pump.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xdamage.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "capture/grabber.hpp"

namespace platform::capture {
namespace {

// Errors on the grabbers' connections are answers (a window that went away),
// not reasons to end the program; errors of other connections go to the
// handler installed before.
struct ErrorRegistry {
  std::mutex mutex;
  std::unordered_map<Display*, int> last_error;
  XErrorHandler previous = nullptr;
};

ErrorRegistry& errors() {
  static auto* instance = new ErrorRegistry;  // used by Xlib until the process ends
  return *instance;
}

int record_error(Display* display, XErrorEvent* event) {
  ErrorRegistry& registry = errors();
  XErrorHandler previous = nullptr;
  {
    std::lock_guard lock(registry.mutex);
    auto found = registry.last_error.find(display);
    if (found != registry.last_error.end()) {
      found->second = event->error_code;
      return 0;
    }
    previous = registry.previous;
  }
  return previous ? previous(display, event) : 0;
}

void register_display(Display* display) {
  static std::once_flag installed;
  std::call_once(installed, [] {
    XErrorHandler previous = XSetErrorHandler(record_error);
    std::lock_guard lock(errors().mutex);
    errors().previous = previous;
  });
  std::lock_guard lock(errors().mutex);
  errors().last_error[display] = Success;
}

void unregister_display(Display* display) {
  std::lock_guard lock(errors().mutex);
  errors().last_error.erase(display);
}

// Makes every request so far answered and returns the first error among them.
int sync_error(Display* display) {
  XSync(display, False);
  std::lock_guard lock(errors().mutex);
  return std::exchange(errors().last_error[display], Success);
}

// The grabbers' connections are opened (with their extensions set up) and
// closed one at a time. The extension library keeps process-wide lists of the
// connections that use an extension, and frees a list once its last
// connection closes: two capture threads closing at once both freed it.
std::mutex& connections_mutex() {
  static std::mutex mutex;
  return mutex;
}

Display* open_display() {
  for (int attempt = 0; attempt < 20; ++attempt) {
    errno = 0;
    if (Display* display = XOpenDisplay(nullptr)) return display;
    if (errno != EAGAIN && errno != ECONNRESET && errno != EINTR) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return nullptr;
}

class X11Grabber final : public WindowGrabber {
 public:
  X11Grabber(Display* display, ::Window window) : display_(display), window_(window) {}

  ~X11Grabber() override {
    drop_image();
    drop_pixmap();
    if (damage_) XDamageDestroy(display_, damage_);
    if (redirected_) XCompositeUnredirectWindow(display_, window_, CompositeRedirectAutomatic);
    sync_error(display_);  // a window that has gone refuses the clean-up: nothing to clean
    unregister_display(display_);
    std::lock_guard lock(connections_mutex());
    XCloseDisplay(display_);
  }

  HRESULT open() {
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    composite_ = XCompositeQueryExtension(display_, &event_base, &error_base) &&
                 XCompositeQueryVersion(display_, &major, &minor) && (major > 0 || minor >= 2);
    damage_supported_ = XDamageQueryExtension(display_, &damage_event_base_, &error_base);
    shm_supported_ = XShmQueryExtension(display_);

    XSelectInput(display_, window_, StructureNotifyMask);
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display_, window_, &attributes)) return E_INVALIDARG;
    width_ = attributes.width;
    height_ = attributes.height;
    mapped_ = attributes.map_state == IsViewable;
    visual_ = attributes.visual;
    depth_ = attributes.depth;
    if (composite_) {
      XCompositeRedirectWindow(display_, window_, CompositeRedirectAutomatic);
      // BadAccess: a compositing manager redirected it already, which is as good.
      const int error = sync_error(display_);
      if (error == BadWindow) return E_INVALIDARG;
      redirected_ = error == Success;
    }
    if (damage_supported_) damage_ = XDamageCreate(display_, window_, XDamageReportNonEmpty);
    if (sync_error(display_) == BadWindow) return E_INVALIDARG;
    return S_OK;
  }

  int event_fd() const override { return ConnectionNumber(display_); }
  bool reports_changes() const override { return damage_ != 0; }
  bool events_waiting() override { return XEventsQueued(display_, QueuedAlready) > 0; }

  void read_events(GrabEvents& events) override {
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      if (damage_ && event.type == damage_event_base_ + XDamageNotify) {
        events.changed = true;
        XDamageSubtract(display_, damage_, None, None);
        continue;
      }
      switch (event.type) {
        case ConfigureNotify:
          if (event.xconfigure.window != window_) break;
          if (event.xconfigure.width != width_ || event.xconfigure.height != height_) {
            width_ = event.xconfigure.width;
            height_ = event.xconfigure.height;
            drop_pixmap();  // a named pixmap keeps the size it had
            events.resized = true;
            events.size = {width_, height_};
            events.changed = true;
          }
          break;
        case MapNotify:
          if (event.xmap.window != window_) break;
          mapped_ = true;
          drop_pixmap();
          events.changed = true;
          break;
        case UnmapNotify:
          if (event.xunmap.window != window_) break;
          mapped_ = false;
          drop_pixmap();
          break;
        case DestroyNotify:
          if (event.xdestroywindow.window != window_) break;
          events.closed = true;
          gone_ = true;
          break;
        default:
          break;
      }
    }
  }

  bool grab(const PixelTarget& target, abi::SizeInt32* content) override {
    if (gone_ || !mapped_ || width_ <= 0 || height_ <= 0) return false;
    ::Drawable source = window_;
    if (composite_) {
      if (pixmap_ == 0) {
        pixmap_ = XCompositeNameWindowPixmap(display_, window_);
        if (sync_error(display_) != Success) {
          pixmap_ = 0;
          return false;
        }
      }
      source = pixmap_;
    }
    const std::uint8_t* pixels = nullptr;
    std::size_t stride = 0;
    XImage* fallback = nullptr;
    if (shm_supported_ && ensure_shm_image()) {
      if (!XShmGetImage(display_, source, image_, 0, 0, AllPlanes)) {
        sync_error(display_);
        drop_pixmap();
        return false;
      }
      pixels = reinterpret_cast<const std::uint8_t*>(image_->data);
      stride = static_cast<std::size_t>(image_->bytes_per_line);
    } else {
      fallback = XGetImage(display_, source, 0, 0, width_, height_, AllPlanes, ZPixmap);
      if (fallback == nullptr) {
        sync_error(display_);
        drop_pixmap();
        return false;
      }
      pixels = reinterpret_cast<const std::uint8_t*>(fallback->data);
      stride = static_cast<std::size_t>(fallback->bytes_per_line);
    }
    XImage* read = fallback ? fallback : image_;
    // Images of pixmaps do not always carry the masks: they are the window's visual's.
    read->red_mask = visual_->red_mask;
    read->green_mask = visual_->green_mask;
    read->blue_mask = visual_->blue_mask;
    if (read->bits_per_pixel == 32 && read->byte_order == LSBFirst && read->red_mask == 0xFF0000 &&
        read->green_mask == 0xFF00 && read->blue_mask == 0xFF) {
      copy_xrgb(pixels, stride, read->width, read->height, target);
    } else {
      copy_any(read, target);
    }
    *content = {read->width, read->height};
    if (fallback) XDestroyImage(fallback);
    return true;
  }

 private:
  // Other visuals, a pixel at a time through the image's masks.
  static void copy_any(XImage* image, const PixelTarget& target) {
    auto channel = [](unsigned long pixel, unsigned long mask) -> std::uint32_t {
      if (mask == 0) return 0;
      int shift = 0;
      while (((mask >> shift) & 1u) == 0) ++shift;
      const unsigned long bits = mask >> shift;
      return static_cast<std::uint32_t>(((pixel & mask) >> shift) * 255u / bits);
    };
    std::vector<std::uint32_t> row(static_cast<std::size_t>(image->width));
    PixelTarget line = target;
    for (int y = 0; y < std::min(image->height, target.height); ++y) {
      for (int x = 0; x < image->width; ++x) {
        const unsigned long pixel = XGetPixel(image, x, y);
        const std::uint32_t r = channel(pixel, image->red_mask), g = channel(pixel, image->green_mask),
                            b = channel(pixel, image->blue_mask);
        row[x] = (r << 16) | (g << 8) | b;
      }
      line.pixels = target.pixels + y * target.stride;
      line.height = 1;
      copy_xrgb(reinterpret_cast<const std::uint8_t*>(row.data()), 0, image->width, 1, line);
    }
    if (image->height < target.height) {
      line.pixels = target.pixels + image->height * target.stride;
      line.height = target.height - image->height;
      copy_xrgb(nullptr, 0, 0, 0, line);
    }
  }

  bool ensure_shm_image() {
    if (image_ && image_->width == width_ && image_->height == height_) return true;
    drop_image();
    image_ = XShmCreateImage(display_, visual_, static_cast<unsigned>(depth_), ZPixmap, nullptr, &shm_,
                             static_cast<unsigned>(width_), static_cast<unsigned>(height_));
    if (image_ == nullptr) return no_shm();
    shm_.shmid =
        shmget(IPC_PRIVATE, static_cast<std::size_t>(image_->bytes_per_line) * image_->height, IPC_CREAT | 0600);
    if (shm_.shmid < 0) return no_shm();
    shm_.shmaddr = image_->data = static_cast<char*>(shmat(shm_.shmid, nullptr, 0));
    if (shm_.shmaddr == reinterpret_cast<char*>(-1)) {
      shmctl(shm_.shmid, IPC_RMID, nullptr);
      shm_.shmaddr = image_->data = nullptr;
      return no_shm();
    }
    shm_.readOnly = False;
    XShmAttach(display_, &shm_);
    const bool attached = sync_error(display_) == Success;
    // Marked for removal now: it goes when both sides have let go of it.
    shmctl(shm_.shmid, IPC_RMID, nullptr);
    if (!attached) return no_shm();
    attached_ = true;
    return true;
  }

  // Shared memory refused (a server on another machine): XGetImage from now on.
  bool no_shm() {
    drop_image();
    shm_supported_ = false;
    return false;
  }

  void drop_image() {
    if (image_ == nullptr) return;
    if (attached_) XShmDetach(display_, &shm_);
    attached_ = false;
    if (shm_.shmaddr && shm_.shmaddr != reinterpret_cast<char*>(-1)) shmdt(shm_.shmaddr);
    shm_.shmaddr = nullptr;
    image_->data = nullptr;
    XDestroyImage(image_);
    image_ = nullptr;
  }

  void drop_pixmap() {
    if (pixmap_ == 0) return;
    XFreePixmap(display_, pixmap_);
    pixmap_ = 0;
  }

  Display* display_;
  ::Window window_;
  bool composite_ = false;
  bool redirected_ = false;
  bool damage_supported_ = false;
  bool shm_supported_ = false;
  int damage_event_base_ = 0;
  Damage damage_ = 0;
  Pixmap pixmap_ = 0;
  Visual* visual_ = nullptr;
  int depth_ = 24;
  int width_ = 0;
  int height_ = 0;
  bool mapped_ = false;
  bool gone_ = false;
  XShmSegmentInfo shm_{};
  XImage* image_ = nullptr;
  bool attached_ = false;
};

}  // namespace

std::unique_ptr<WindowGrabber> make_x11_grabber(unsigned long x_window, HRESULT* error) {
  std::unique_ptr<X11Grabber> grabber;
  HRESULT hr = E_FAIL;
  {
    std::lock_guard lock(connections_mutex());
    if (Display* display = open_display()) {
      register_display(display);
      grabber = std::make_unique<X11Grabber>(display, x_window);
      hr = grabber->open();
    }
  }
  *error = hr;
  // A grabber that failed closes its connection here, with the lock free.
  if (FAILED(hr)) return nullptr;
  return grabber;
}

}  // namespace platform::capture
