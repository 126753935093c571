/*
 * These are queries about other programs' top-level windows, made on the window system's X
 * connection. Enumeration walks the root's children from the top and maps each window manager
 * frame to the client inside it, found by its WM_STATE property. A title is read from _NET_WM_NAME
 * in UTF-8, or else from WM_NAME in whatever encoding it uses, and always comes out as valid
 * UTF-8. Rectangles come from window attributes: the outer one from the top-level ancestor plus
 * its border, the client one from the window itself.
 */
#include "capture/foreign_window.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstring>
#include <deque>

#include "platform/utf.hpp"
#include "window/display_backend.hpp"

namespace platform::capture {

namespace {

// None until atoms() interns them.
struct Atoms {
  Atom wm_state = None;
  Atom net_wm_name = None;
  Atom utf8_string = None;
};

// Interned once: the windows' connection lives as long as the process.
const Atoms& atoms(Display* display) {
  // The lambda runs on the first call only, with that call's display. Every later call gets the
  // same atoms whatever display it passes.
  static const Atoms interned = [display] {
    Atoms a;
    a.wm_state = XInternAtom(display, "WM_STATE", False);
    a.net_wm_name = XInternAtom(display, "_NET_WM_NAME", False);
    a.utf8_string = XInternAtom(display, "UTF8_STRING", False);
    return a;
  }();
  return interned;
}

Display* windows_display() { return static_cast<Display*>(x11_windows_display()); }

// A request of zero length reads no data; it only asks whether the property exists, which a type
// other than None shows.
bool has_wm_state(Display* display, ::Window window) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const int status = XGetWindowProperty(display, window, atoms(display).wm_state, 0, 0, False, AnyPropertyType, &type,
                                        &format, &count, &after, &data);
  if (data) XFree(data);
  return status == Success && type != None;
}

// WithdrawnState is the answer when the property is missing, empty or not 32-bit. Otherwise it is
// the first item, which Xlib hands over as a long.
long wm_state(Display* display, ::Window window) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const Atom state = atoms(display).wm_state;
  long value = WithdrawnState;
  if (XGetWindowProperty(display, window, state, 0, 2, False, state, &type, &format, &count, &after, &data) ==
          Success &&
      data != nullptr && count > 0 && format == 32) {
    value = reinterpret_cast<long*>(data)[0];
  }
  if (data) XFree(data);
  return value;
}

// A framed client lies a few levels below the frame the window manager made.
::Window find_client_below(Display* display, ::Window frame) {
  // The search is breadth-first, so the shallowest client wins. Queuing stops at depth 3, so
  // descendants up to four levels below the frame are checked.
  std::deque<std::pair<::Window, int>> pending{{frame, 0}};
  while (!pending.empty()) {
    auto [window, depth] = pending.front();
    pending.pop_front();
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    // A window that has gone meanwhile is skipped.
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) continue;
    for (unsigned int i = 0; i < count; ++i) {
      if (has_wm_state(display, children[i])) {
        const ::Window found = children[i];
        XFree(children);
        return found;
      }
      if (depth < 3) pending.push_back({children[i], depth + 1});
    }
    if (children) XFree(children);
  }
  return 0;
}

// Each byte is taken as a code point from U+0000 to U+00FF, so a byte of 0x80 or above becomes two
// bytes of UTF-8.
std::string latin1_to_utf8(const unsigned char* text, std::size_t length) {
  std::string out;
  out.reserve(length);
  for (std::size_t i = 0; i < length; ++i) utf::append_utf8(out, text[i]);
  return out;
}

// Valid UTF-8 whatever the client wrote: broken sequences become U+FFFD.
std::string sanitized(std::string text) {
  bool valid = true;
  // Valid input is returned unchanged. Otherwise the UTF-16 form, with its replacement characters,
  // is converted back.
  std::u16string wide = utf::to_utf16(text, &valid);
  return valid ? text : utf::to_utf8(wide);
}

bool read_title(Display* display, ::Window window, std::string* title) {
  const Atoms& a = atoms(display);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // At most 1 << 20 four-byte units are read. Only a UTF8_STRING value of 8-bit format is taken;
  // anything else falls back to WM_NAME.
  if (XGetWindowProperty(display, window, a.net_wm_name, 0, 1 << 20, False, a.utf8_string, &type, &format, &count,
                         &after, &data) == Success &&
      type == a.utf8_string && format == 8) {
    *title = sanitized(std::string(reinterpret_cast<char*>(data), count));
    XFree(data);
    return true;
  }
  if (data) XFree(data);
  XTextProperty property{};
  // XGetWMName fails when there is no WM_NAME. The attribute query then tells a live, unnamed
  // window from one that has gone.
  if (!XGetWMName(display, window, &property)) {
    // A live window without a name has an empty title.
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes)) return false;
    title->clear();
    return true;
  }
  if (property.value == nullptr || property.nitems == 0) {
    title->clear();
  } else if (property.encoding == a.utf8_string && property.format == 8) {
    *title = sanitized(std::string(reinterpret_cast<char*>(property.value), property.nitems));
  } else if (property.encoding == XA_STRING && property.format == 8) {
    *title = latin1_to_utf8(property.value, property.nitems);
  } else {
    char** list = nullptr;
    int parts = 0;
    title->clear();
    // Xlib converts other encodings, such as compound text. A negative result is an error and
    // leaves the title empty; the converted parts are joined into one string.
    if (Xutf8TextPropertyToTextList(display, &property, &list, &parts) >= Success && list != nullptr) {
      for (int i = 0; i < parts; ++i) title->append(list[i]);
      XFreeStringList(list);
    }
    *title = sanitized(*title);
  }
  if (property.value) XFree(property.value);
  return true;
}

// The child of the root that holds the window: the window manager's frame,
// or the window itself when it is not framed.
::Window top_level_ancestor(Display* display, ::Window window) {
  ::Window current = window;
  // At most 16 steps upward; the search ends as soon as the parent is the root.
  for (int depth = 0; depth < 16; ++depth) {
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    // 0 means the window, or an ancestor, has gone.
    if (!XQueryTree(display, current, &root, &parent, &children, &count)) return 0;
    if (children) XFree(children);
    if (parent == root || parent == 0) return current;
    current = parent;
  }
  return current;
}

}  // namespace

void* x11_windows_display() {
  window::DisplayBackend& backend = window::display();
  // Null for any backend other than X11, which headless mode gives.
  if (backend.kind() != testing::DisplayBackendKind::X11) return nullptr;
  return backend.native_display();
}

std::vector<unsigned long> x11_top_level_clients() {
  std::vector<unsigned long> clients;
  Display* display = windows_display();
  if (display == nullptr) return clients;
  ::Window root = 0, parent = 0, *children = nullptr;
  unsigned int count = 0;
  // No window can be listed when the root cannot be queried.
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return clients;
  // XQueryTree lists the bottom-most first.
  for (unsigned int i = count; i-- > 0;) {
    const ::Window child = children[i];
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, child, &attributes)) continue;  // gone meanwhile
    // Input-only windows and override-redirect ones, such as menus and tooltips, are not clients.
    if (attributes.c_class == InputOnly || attributes.override_redirect) continue;
    if (has_wm_state(display, child)) {
      clients.push_back(child);
    } else if (::Window client = find_client_below(display, child)) {
      clients.push_back(client);
    } else {
      clients.push_back(child);  // no window manager: the root's children are the clients
    }
  }
  if (children) XFree(children);
  return clients;
}

bool foreign_is_window(HWND handle) {
  Display* display = windows_display();
  XWindowAttributes attributes;
  // A window counts as existing as long as its attributes can be read.
  return display != nullptr && XGetWindowAttributes(display, foreign_x_window(handle), &attributes) != 0;
}

bool foreign_is_visible(HWND handle) {
  Display* display = windows_display();
  if (display == nullptr) return false;
  const ::Window window = foreign_x_window(handle);
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes)) return false;
  // An iconified window is unmapped but still counts as visible.
  return attributes.map_state == IsViewable || wm_state(display, window) == IconicState;
}

bool foreign_window_rect(HWND handle, RECT* rect) {
  Display* display = windows_display();
  if (display == nullptr || rect == nullptr) return false;
  const ::Window outer = top_level_ancestor(display, foreign_x_window(handle));
  XWindowAttributes attributes;
  if (outer == 0 || !XGetWindowAttributes(display, outer, &attributes)) return false;
  // The size excludes the border, which lies on each side. For x = 10, width = 800 and border = 1,
  // left is 10 and right is 812.
  const int border = attributes.border_width;
  *rect = RECT{attributes.x, attributes.y, attributes.x + attributes.width + 2 * border,
               attributes.y + attributes.height + 2 * border};
  return true;
}

bool foreign_client_rect(HWND handle, RECT* rect) {
  Display* display = windows_display();
  if (display == nullptr || rect == nullptr) return false;
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, foreign_x_window(handle), &attributes)) return false;
  *rect = RECT{0, 0, attributes.width, attributes.height};
  return true;
}

bool foreign_title(HWND handle, std::string* title) {
  Display* display = windows_display();
  return display != nullptr && read_title(display, foreign_x_window(handle), title);
}

int foreign_window_text(HWND handle, char* text, int size) {
  if (text == nullptr || size <= 0) return 0;
  std::string title;
  if (!foreign_title(handle, &title)) {
    text[0] = '\0';
    return 0;
  }
  // The copy is cut to size - 1 bytes. For size 5 and a title of "Terminal", 4 bytes, "Term", are
  // copied and 4 is returned.
  const std::size_t length = std::min(title.size(), static_cast<std::size_t>(size - 1));
  std::memcpy(text, title.data(), length);
  text[length] = '\0';
  return static_cast<int>(length);
}

bool foreign_class(HWND handle, std::string* name, std::string* window_class) {
  Display* display = windows_display();
  if (display == nullptr) return false;
  XClassHint hint{};
  // False when there is no WM_CLASS. Both strings are copied out before Xlib's copies are freed.
  if (!XGetClassHint(display, foreign_x_window(handle), &hint)) return false;
  *name = hint.res_name ? hint.res_name : "";
  *window_class = hint.res_class ? hint.res_class : "";
  if (hint.res_name) XFree(hint.res_name);
  if (hint.res_class) XFree(hint.res_class);
  return true;
}

}  // namespace platform::capture
