// A small X client that the capture tests drive: it opens windows with the
// titles, sizes and colours it is told and changes them on command, so the
// tests have another program's windows to list and capture.
//
// Commands, one per line on standard input (answers on standard output):
//   open NAME WIDTH HEIGHT TOP BOTTOM TITLE...  -> "opened NAME XID" once mapped
//   paint NAME TOP BOTTOM                       -> "ok" (upper half TOP, lower half BOTTOM, colours as RRGGBB)
//   title NAME TITLE...                         -> "ok" (empty TITLE: no title at all)
//   resize NAME WIDTH HEIGHT                    -> "ok" once the server reports the new size
//   animate NAME on|off                         -> "ok" (repaints every 10 ms while on)
//   unmap NAME / map NAME                       -> "ok" once done
//   close NAME                                  -> "ok" once destroyed
//   quit

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <sys/select.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

namespace {

struct TestWindow {
  ::Window id = 0;
  int width = 0;
  int height = 0;
  unsigned long top = 0;
  unsigned long bottom = 0;
  bool animate = false;
};

Display* display = nullptr;
GC gc;
std::map<std::string, TestWindow> windows;

unsigned long parse_colour(const std::string& text) { return std::strtoul(text.c_str(), nullptr, 16); }

void paint(const TestWindow& window) {
  XSetForeground(display, gc, window.top);
  XFillRectangle(display, window.id, gc, 0, 0, window.width, window.height / 2);
  XSetForeground(display, gc, window.bottom);
  XFillRectangle(display, window.id, gc, 0, window.height / 2, window.width, window.height - window.height / 2);
  XFlush(display);
}

void set_title(const TestWindow& window, const std::string& title) {
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  const Atom net_name = XInternAtom(display, "_NET_WM_NAME", False);
  if (title.empty()) {
    XDeleteProperty(display, window.id, net_name);
    XDeleteProperty(display, window.id, XA_WM_NAME);
    return;
  }
  const auto* bytes = reinterpret_cast<const unsigned char*>(title.data());
  XChangeProperty(display, window.id, net_name, utf8, 8, PropModeReplace, bytes, static_cast<int>(title.size()));
  XChangeProperty(display, window.id, XA_WM_NAME, utf8, 8, PropModeReplace, bytes, static_cast<int>(title.size()));
}

// Waits for an event of `type` on `window`, handling exposures meanwhile.
void wait_for(::Window window, int type) {
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == Expose) {
      for (auto& [name, w] : windows) {
        if (w.id == event.xexpose.window) paint(w);
      }
    }
    if (event.type == type && event.xany.window == window) return;
  }
}

std::string rest_of(std::istringstream& in) {
  std::string rest;
  std::getline(in, rest);
  if (!rest.empty() && rest.front() == ' ') rest.erase(0, 1);
  return rest;
}

void reply(const std::string& text) { std::cout << text << std::endl; }

bool handle(const std::string& line) {
  std::istringstream in(line);
  std::string command, name;
  in >> command >> name;
  if (command == "quit") return false;
  if (command == "open") {
    TestWindow window;
    std::string top, bottom;
    in >> window.width >> window.height >> top >> bottom;
    window.top = parse_colour(top);
    window.bottom = parse_colour(bottom);
    const std::string title = rest_of(in);
    XSetWindowAttributes attributes{};
    attributes.event_mask = StructureNotifyMask | ExposureMask;
    attributes.background_pixel = window.top;
    window.id = XCreateWindow(display, DefaultRootWindow(display), 0, 0, window.width, window.height, 0, CopyFromParent,
                              InputOutput, CopyFromParent, CWEventMask | CWBackPixel, &attributes);
    set_title(window, title);
    windows[name] = window;
    XMapWindow(display, window.id);
    wait_for(window.id, MapNotify);
    paint(window);
    XSync(display, False);
    reply("opened " + name + " " + std::to_string(window.id));
    return true;
  }
  auto found = windows.find(name);
  if (found == windows.end()) {
    reply("unknown " + name);
    return true;
  }
  TestWindow& window = found->second;
  if (command == "paint") {
    std::string top, bottom;
    in >> top >> bottom;
    window.top = parse_colour(top);
    window.bottom = parse_colour(bottom);
    paint(window);
    XSync(display, False);
  } else if (command == "title") {
    set_title(window, rest_of(in));
    XSync(display, False);
  } else if (command == "resize") {
    in >> window.width >> window.height;
    XResizeWindow(display, window.id, window.width, window.height);
    wait_for(window.id, ConfigureNotify);
    paint(window);
    XSync(display, False);
  } else if (command == "animate") {
    std::string on;
    in >> on;
    window.animate = on == "on";
  } else if (command == "unmap") {
    XUnmapWindow(display, window.id);
    wait_for(window.id, UnmapNotify);
  } else if (command == "map") {
    XMapWindow(display, window.id);
    wait_for(window.id, MapNotify);
    paint(window);
    XSync(display, False);
  } else if (command == "close") {
    XDestroyWindow(display, window.id);
    wait_for(window.id, DestroyNotify);
    windows.erase(found);
  }
  reply("ok");
  return true;
}

}  // namespace

int main() {
  display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::cerr << "no display\n";
    return 1;
  }
  gc = XCreateGC(display, DefaultRootWindow(display), 0, nullptr);
  std::string pending;
  auto last_animation = std::chrono::steady_clock::now();
  for (;;) {
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == Expose) {
        for (auto& [name, window] : windows) {
          if (window.id == event.xexpose.window) paint(window);
        }
      }
    }
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(0, &readable);
    FD_SET(ConnectionNumber(display), &readable);
    timeval timeout{0, 10'000};
    select(ConnectionNumber(display) + 1, &readable, nullptr, nullptr, &timeout);
    if (FD_ISSET(0, &readable)) {
      char buffer[4096];
      const ssize_t count = read(0, buffer, sizeof(buffer));
      if (count <= 0) break;
      pending.append(buffer, static_cast<std::size_t>(count));
      std::size_t end;
      bool running = true;
      while (running && (end = pending.find('\n')) != std::string::npos) {
        const std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        running = handle(line);
      }
      if (!running) break;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now - last_animation >= std::chrono::milliseconds(10)) {
      last_animation = now;
      for (auto& [name, window] : windows) {
        if (window.animate) paint(window);
      }
    }
  }
  XCloseDisplay(display);
  return 0;
}
