// Windows on an X11 server.
//
// Threads: the process keeps ONE connection to the server, opened after
// XInitThreads, and whichever thread calls PeekMessageA drains it and routes
// each event to the queue of the thread that owns the event's window. One
// connection rather than one per thread because the server reports a
// window's events only to the connection that made it: with one connection,
// any thread may still query, restyle or destroy-on-exit any window (window
// lookup, capture and the swap chain use the same Display), there is one
// place that turns events into messages, and a thread that never pumps holds
// nothing up. The drain is serialised by poll_mutex_; the window state it
// updates is guarded by windows_mutex(), taken after it.

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "d3d/window_surface.hpp"
#include "platform/win32_input.hpp"
#include "window/display_backend.hpp"
#include "window/gdi_object.hpp"
#include "window/keyboard.hpp"
#include "window/window.hpp"

namespace platform::window {

namespace {

// X errors on the windows' connection are answers (a refused window), not
// reasons to end the program; errors of other connections go to whichever
// handler was installed before.
std::atomic<int> last_x_error{0};
std::atomic<Display*> windows_display{nullptr};
XErrorHandler previous_error_handler = nullptr;

int record_x_error(Display* display, XErrorEvent* event) {
  if (display == windows_display.load()) {
    last_x_error.store(event->error_code);
    return 0;
  }
  return previous_error_handler ? previous_error_handler(display, event) : 0;
}

struct KeyName {
  KeySym symbol;
  WORD virtual_key;
  bool extended;
};

// X key symbols and the virtual keys the system reports for them. The
// modifiers come out generic (VK_SHIFT, VK_CONTROL, VK_MENU) as in key
// messages; the keypad follows Num Lock.
constexpr KeyName key_names[] = {
    {XK_space, VK_SPACE, false},
    {XK_Return, VK_RETURN, false},
    {XK_KP_Enter, VK_RETURN, true},
    {XK_BackSpace, VK_BACK, false},
    {XK_Tab, VK_TAB, false},
    {XK_ISO_Left_Tab, VK_TAB, false},
    {XK_Escape, VK_ESCAPE, false},
    {XK_Shift_L, VK_SHIFT, false},
    {XK_Shift_R, VK_SHIFT, false},
    {XK_Control_L, VK_CONTROL, false},
    {XK_Control_R, VK_CONTROL, true},
    {XK_Alt_L, VK_MENU, false},
    {XK_Meta_L, VK_MENU, false},
    {XK_Alt_R, VK_MENU, true},
    {XK_Meta_R, VK_MENU, true},
    {XK_ISO_Level3_Shift, VK_MENU, true},
    {XK_Prior, VK_PRIOR, true},
    {XK_Next, VK_NEXT, true},
    {XK_End, VK_END, true},
    {XK_Home, VK_HOME, true},
    {XK_Left, VK_LEFT, true},
    {XK_Up, VK_UP, true},
    {XK_Right, VK_RIGHT, true},
    {XK_Down, VK_DOWN, true},
    {XK_Insert, VK_INSERT, true},
    {XK_Delete, VK_DELETE, true},
    {XK_KP_Prior, VK_PRIOR, false},
    {XK_KP_Next, VK_NEXT, false},
    {XK_KP_End, VK_END, false},
    {XK_KP_Home, VK_HOME, false},
    {XK_KP_Left, VK_LEFT, false},
    {XK_KP_Up, VK_UP, false},
    {XK_KP_Right, VK_RIGHT, false},
    {XK_KP_Down, VK_DOWN, false},
    {XK_KP_Insert, VK_INSERT, false},
    {XK_KP_Delete, VK_DELETE, false},
    {XK_KP_Begin, VK_CLEAR, false},
    {XK_KP_Multiply, VK_MULTIPLY, false},
    {XK_KP_Add, VK_ADD, false},
    {XK_KP_Separator, VK_SEPARATOR, false},
    {XK_KP_Subtract, VK_SUBTRACT, false},
    {XK_KP_Decimal, VK_DECIMAL, false},
    {XK_KP_Divide, VK_DIVIDE, true},
    {XK_Caps_Lock, VK_CAPITAL, false},
    {XK_Num_Lock, VK_NUMLOCK, true},
    {XK_Scroll_Lock, VK_SCROLL, false},
    {XK_Pause, VK_PAUSE, false},
    {XK_Print, VK_SNAPSHOT, true},
    {XK_Super_L, VK_LWIN, true},
    {XK_Super_R, VK_RWIN, true},
    {XK_Menu, VK_APPS, true},
    {XK_semicolon, VK_OEM_1, false},
    {XK_equal, VK_OEM_PLUS, false},
    {XK_comma, VK_OEM_COMMA, false},
    {XK_minus, VK_OEM_MINUS, false},
    {XK_period, VK_OEM_PERIOD, false},
    {XK_slash, VK_OEM_2, false},
    {XK_grave, VK_OEM_3, false},
    {XK_bracketleft, VK_OEM_4, false},
    {XK_backslash, VK_OEM_5, false},
    {XK_bracketright, VK_OEM_6, false},
    {XK_apostrophe, VK_OEM_7, false},
    {XK_less, VK_OEM_102, false},
};

KeyName virtual_key_of(KeySym symbol) {
  if (symbol >= XK_a && symbol <= XK_z) return {symbol, static_cast<WORD>('A' + (symbol - XK_a)), false};
  if (symbol >= XK_A && symbol <= XK_Z) return {symbol, static_cast<WORD>('A' + (symbol - XK_A)), false};
  if (symbol >= XK_0 && symbol <= XK_9) return {symbol, static_cast<WORD>('0' + (symbol - XK_0)), false};
  if (symbol >= XK_KP_0 && symbol <= XK_KP_9)
    return {symbol, static_cast<WORD>(VK_NUMPAD0 + (symbol - XK_KP_0)), false};
  if (symbol >= XK_F1 && symbol <= XK_F24) return {symbol, static_cast<WORD>(VK_F1 + (symbol - XK_F1)), false};
  for (const KeyName& name : key_names) {
    if (name.symbol == symbol) return name;
  }
  return {symbol, 0, false};
}

KeySym symbol_of(WORD virtual_key) {
  if (virtual_key >= 'A' && virtual_key <= 'Z') return XK_a + (virtual_key - 'A');
  if (virtual_key >= '0' && virtual_key <= '9') return XK_0 + (virtual_key - '0');
  if (virtual_key >= VK_NUMPAD0 && virtual_key <= VK_NUMPAD9) return XK_KP_0 + (virtual_key - VK_NUMPAD0);
  if (virtual_key >= VK_F1 && virtual_key <= VK_F24) return XK_F1 + (virtual_key - VK_F1);
  switch (virtual_key) {
    case VK_LSHIFT:
      return XK_Shift_L;
    case VK_RSHIFT:
      return XK_Shift_R;
    case VK_LCONTROL:
      return XK_Control_L;
    case VK_RCONTROL:
      return XK_Control_R;
    case VK_LMENU:
      return XK_Alt_L;
    case VK_RMENU:
      return XK_Alt_R;
    default:
      break;
  }
  for (const KeyName& name : key_names) {
    if (name.virtual_key == virtual_key) return name.symbol;
  }
  return NoSymbol;
}

// The character of a key press: the Latin-1 byte X gives (control characters
// included), or the code point of a Unicode key symbol.
std::uint32_t character_of(int length, const char* text, KeySym symbol) {
  if (length == 1) return static_cast<unsigned char>(text[0]);
  if (symbol >= 0x01000100 && symbol <= 0x0110FFFF) return static_cast<std::uint32_t>(symbol - 0x01000000);
  return 0;
}

WPARAM mouse_key_state(unsigned int state) {
  WPARAM keys = 0;
  if (state & Button1Mask) keys |= MK_LBUTTON;
  if (state & Button2Mask) keys |= MK_MBUTTON;
  if (state & Button3Mask) keys |= MK_RBUTTON;
  if (state & ShiftMask) keys |= MK_SHIFT;
  if (state & ControlMask) keys |= MK_CONTROL;
  return keys;
}

// Window-manager states, as bits of WindowObject::native_states.
enum NativeState : unsigned {
  StateFullScreen = 1u << 0,
  StateMaximizedVert = 1u << 1,
  StateMaximizedHorz = 1u << 2,
  StateAbove = 1u << 3,
  StateCount = 4,
  Mapped = 1u << 8,
};

// WM_NAME in the types that every client reads (XFetchName, `xprop -name`,
// window managers without EWMH): Latin-1 STRING when the title fits, compound
// text otherwise. Characters beyond both are written as '?'.
std::string latin1_or_empty(const std::string& utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    if (lead < 0x80) {
      out.push_back(static_cast<char>(lead));
      ++i;
    } else if ((lead == 0xC2 || lead == 0xC3) && i + 1 < utf8.size() &&
               (static_cast<unsigned char>(utf8[i + 1]) & 0xC0) == 0x80) {
      out.push_back(static_cast<char>(((lead & 0x03) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3F)));
      i += 2;
    } else {
      return {};
    }
  }
  return out;
}

void write_wm_name(Display* display, ::Window native, const std::string& title) {
  XTextProperty property{};
  std::string text = title.substr(0, title.find('\0'));
  char* list[] = {text.data()};
  if (Xutf8TextListToTextProperty(display, list, 1, XStdICCTextStyle, &property) >= Success && property.value) {
    XSetWMName(display, native, &property);
    XFree(property.value);
    return;
  }
  // No converter in this locale: Latin-1 where it fits, '?' for the rest.
  std::string latin1 = latin1_or_empty(text);
  if (latin1.empty() && !text.empty()) {
    for (char c : text) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte < 0x80)
        latin1.push_back(c);
      else if ((byte & 0xC0) == 0xC0)
        latin1.push_back('?');
    }
  }
  XChangeProperty(display, native, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(latin1.data()), static_cast<int>(latin1.size()));
}

class X11Display final : public DisplayBackend {
 public:
  explicit X11Display(Display* display) : display_(display) {
    screen_ = DefaultScreen(display_);
    root_ = RootWindow(display_, screen_);
    windows_display.store(display_);
    static std::once_flag handler_once;
    std::call_once(handler_once, [] { previous_error_handler = XSetErrorHandler(record_x_error); });
    Bool supported = False;
    detectable_repeat_ = XkbSetDetectableAutoRepeat(display_, True, &supported) && supported;
    const char* names[] = {"WM_PROTOCOLS",
                           "WM_DELETE_WINDOW",
                           "WM_STATE",
                           "UTF8_STRING",
                           "_NET_WM_NAME",
                           "_NET_WM_ICON",
                           "_MOTIF_WM_HINTS",
                           "_NET_WM_STATE",
                           "_NET_WM_STATE_FULLSCREEN",
                           "_NET_WM_STATE_MAXIMIZED_VERT",
                           "_NET_WM_STATE_MAXIMIZED_HORZ",
                           "_NET_WM_STATE_ABOVE"};
    XInternAtoms(display_, const_cast<char**>(names), std::size(names), False, atoms_.data());
  }

  testing::DisplayBackendKind kind() const override { return testing::DisplayBackendKind::X11; }

  bool create(WindowObject& window) override {
    XSetWindowAttributes attributes{};
    attributes.event_mask = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                            StructureNotifyMask | FocusChangeMask | PropertyChangeMask | ExposureMask;
    attributes.background_pixel = BlackPixel(display_, screen_);
    last_x_error.store(0);
    ::Window native = XCreateWindow(display_, root_, window.rect.left, window.rect.top, extent(window.width()),
                                    extent(window.height()), 0, CopyFromParent, InputOutput, CopyFromParent,
                                    CWEventMask | CWBackPixel, &attributes);
    Atom protocols[] = {atom(WmDeleteWindow)};
    XSetWMProtocols(display_, native, protocols, 1);
    XClassHint class_hint{};
    std::string res_name = window.class_key;
    class_hint.res_name = res_name.data();
    class_hint.res_class = const_cast<char*>("Halvern");
    XSetClassHint(display_, native, &class_hint);
    XSizeHints size_hints{};
    size_hints.flags = USPosition | USSize;
    size_hints.x = window.rect.left;
    size_hints.y = window.rect.top;
    size_hints.width = extent(window.width());
    size_hints.height = extent(window.height());
    XSetWMNormalHints(display_, native, &size_hints);
    XSync(display_, False);
    if (last_x_error.load() != 0) {
      XDestroyWindow(display_, native);
      XFlush(display_);
      return false;
    }
    window.native_id = native;
    window.native_states = 0;
    sync(window, SyncFrame | SyncTitle);
    return true;
  }

  void destroy(WindowObject& window) override {
    if (window.native_id == 0) return;
    XDestroyWindow(display_, window.native_id);
    XFlush(display_);
    window.native_id = 0;
  }

  void sync(WindowObject& window, unsigned parts) override {
    const ::Window native = window.native_id;
    if (native == 0) return;
    if (parts & SyncFrame) sync_frame(window);
    if (parts & SyncTitle) {
      const auto* text = reinterpret_cast<const unsigned char*>(window.title.data());
      const int length = static_cast<int>(window.title.size());
      XChangeProperty(display_, native, atom(NetWmName), atom(Utf8String), 8, PropModeReplace, text, length);
      write_wm_name(display_, native, window.title);
    }
    if (parts & SyncIcon) sync_icon(window);
    if ((parts & SyncGeometry) && window.state != ShowState::Minimized) {
      XMoveResizeWindow(display_, native, window.rect.left, window.rect.top, extent(window.width()),
                        extent(window.height()));
    }
    if (parts & SyncVisibility) {
      const bool mapped = (window.native_states & Mapped) != 0;
      if (window.visible && window.state == ShowState::Minimized) {
        if (!mapped) XMapWindow(display_, native);
        XIconifyWindow(display_, native, screen_);
        window.native_states |= Mapped;
      } else if (window.visible) {
        XMapWindow(display_, native);  // also brings an iconified window back
        window.native_states |= Mapped;
      } else if (mapped) {
        XWithdrawWindow(display_, native, screen_);
        window.native_states &= ~Mapped;
      }
    }
    // A round trip, so that what the window now shows is what every other
    // client of the server sees next.
    XSync(display_, False);
  }

  RECT screen_rect() override { return RECT{0, 0, DisplayWidth(display_, screen_), DisplayHeight(display_, screen_)}; }

  void* native_display() override { return display_; }

  void poll() override {
    std::lock_guard drain(poll_mutex_);
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      route(event);
    }
  }

  bool inject_key(WORD virtual_key, bool key_up) override {
    const KeySym symbol = symbol_of(virtual_key);
    const KeyCode code = symbol == NoSymbol ? 0 : XKeysymToKeycode(display_, symbol);
    if (code == 0) return false;
    XTestFakeKeyEvent(display_, code, key_up ? False : True, CurrentTime);
    XFlush(display_);
    return true;
  }

 private:
  enum AtomName {
    WmProtocols,
    WmDeleteWindow,
    WmState,
    Utf8String,
    NetWmName,
    NetWmIcon,
    MotifWmHints,
    NetWmState,
    NetWmStateFullScreen,
    NetWmStateMaximizedVert,
    NetWmStateMaximizedHorz,
    NetWmStateAbove,
    AtomCount
  };
  Atom atom(AtomName name) const { return atoms_[name]; }
  static unsigned extent(int size) { return static_cast<unsigned>(std::clamp(size, 1, 32767)); }

  // Decorations through the Motif hints, the rest through _NET_WM_STATE: as
  // a property before the window is mapped, as requests to the window
  // manager after.
  void sync_frame(WindowObject& window) {
    const long motif_hints[5] = {2 /* decorations given */, 0, window.framed() ? 1 : 0, 0, 0};
    XChangeProperty(display_, window.native_id, atom(MotifWmHints), atom(MotifWmHints), 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(motif_hints), 5);
    unsigned wanted = 0;
    if (window.full_screen()) {
      wanted |= StateFullScreen;
    } else if (window.state == ShowState::Maximized) {
      wanted |= StateMaximizedVert | StateMaximizedHorz;
    }
    if (window.ex_style & WS_EX_TOPMOST) wanted |= StateAbove;
    const unsigned had = window.native_states & ((1u << StateCount) - 1);
    const AtomName state_atoms[StateCount] = {NetWmStateFullScreen, NetWmStateMaximizedVert, NetWmStateMaximizedHorz,
                                              NetWmStateAbove};
    if (window.native_states & Mapped) {
      for (unsigned bit = 0; bit < StateCount; ++bit) {
        const unsigned mask = 1u << bit;
        if ((wanted & mask) == (had & mask)) continue;
        XEvent request{};
        request.xclient.type = ClientMessage;
        request.xclient.window = window.native_id;
        request.xclient.message_type = atom(NetWmState);
        request.xclient.format = 32;
        request.xclient.data.l[0] = (wanted & mask) ? 1 : 0;  // add or remove
        request.xclient.data.l[1] = static_cast<long>(atom(state_atoms[bit]));
        request.xclient.data.l[3] = 1;  // from a normal application
        XSendEvent(display_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &request);
      }
    } else {
      std::vector<long> states;
      for (unsigned bit = 0; bit < StateCount; ++bit) {
        if (wanted & (1u << bit)) states.push_back(static_cast<long>(atom(state_atoms[bit])));
      }
      XChangeProperty(display_, window.native_id, atom(NetWmState), XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(states.data()), static_cast<int>(states.size()));
    }
    window.native_states = (window.native_states & ~((1u << StateCount) - 1)) | wanted;
  }

  void sync_icon(WindowObject& window) {
    std::vector<long> data;  // width, height, then ARGB pixels; the format-32 unit is long
    for (HICON icon : {window.icon_big, window.icon_small}) {
      testing::IconPixels pixels;
      if (icon == nullptr || !icon_argb(icon, &pixels)) continue;
      data.push_back(pixels.width);
      data.push_back(pixels.height);
      data.insert(data.end(), pixels.argb.begin(), pixels.argb.end());
    }
    if (data.empty()) {
      XDeleteProperty(display_, window.native_id, atom(NetWmIcon));
    } else {
      XChangeProperty(display_, window.native_id, atom(NetWmIcon), XA_CARDINAL, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
    }
  }

  void route(XEvent& event) {
    std::lock_guard lock(windows_mutex());
    WindowObject* window = find_native_window(event.xany.window);
    if (window == nullptr) return;
    switch (event.type) {
      case KeyPress:
      case KeyRelease:
        route_key(*window, event);
        break;
      case ButtonPress:
      case ButtonRelease:
        route_button(*window, event.xbutton);
        break;
      case MotionNotify:
        post(*window, WM_MOUSEMOVE, mouse_key_state(event.xmotion.state), MAKELPARAM(event.xmotion.x, event.xmotion.y),
             POINT{event.xmotion.x_root, event.xmotion.y_root});
        break;
      case ConfigureNotify:
        route_configure(*window, event.xconfigure);
        // A present asks the window's size again only after such a report.
        d3d::note_window_exposed();
        break;
      case ClientMessage:
        if (event.xclient.message_type == atom(WmProtocols) &&
            static_cast<Atom>(event.xclient.data.l[0]) == atom(WmDeleteWindow)) {
          post(*window, WM_CLOSE, 0, 0);
        }
        break;
      case PropertyNotify:
        if (event.xproperty.atom == atom(WmState)) route_wm_state(*window);
        break;
      case FocusOut:
        keys_down_.fill(false);
        break;
      case Expose:
        // What the server cleared is drawn again by the next present.
        d3d::note_window_exposed();
        break;
      default:
        break;
    }
  }

  void post(const WindowObject& window, UINT message, WPARAM wparam, LPARAM lparam, POINT cursor = {},
            DWORD lprivate = 0) {
    MSG queued = make_message(window.handle, message, wparam, lparam);
    queued.pt = cursor;
    queued.lPrivate = lprivate;
    window.queue->post(queued);
  }

  void route_key(WindowObject& window, XEvent& event) {
    XKeyEvent& key = event.xkey;
    const bool press = event.type == KeyPress;
    if (!press && !detectable_repeat_ && XEventsQueued(display_, QueuedAfterReading) > 0) {
      // Without detectable auto-repeat the server sends a release right
      // before each repeated press, with the same time: drop it.
      XEvent next;
      XPeekEvent(display_, &next);
      if (next.type == KeyPress && next.xkey.keycode == key.keycode && next.xkey.time == key.time) return;
    }
    char text[16];
    KeySym symbol = NoSymbol;
    const int length = XLookupString(&key, text, sizeof(text), &symbol, nullptr);
    const KeySym base = XkbKeycodeToKeysym(display_, static_cast<KeyCode>(key.keycode), 0, 0);
    const KeyName name = virtual_key_of(IsKeypadKey(base) ? symbol : base);
    const std::uint32_t character = press ? character_of(length, text, symbol) : 0;
    if (name.virtual_key == 0 && character == 0) return;

    bool& down = keys_down_[key.keycode & 0xFF];
    KeyStroke stroke;
    // A key without a virtual key still types its character.
    stroke.virtual_key = name.virtual_key != 0 ? name.virtual_key : 0xFF;
    stroke.scan_code = key.keycode >= 8 ? key.keycode - 8 : 0;
    stroke.extended = name.extended;
    stroke.alt_down = (key.state & Mod1Mask) != 0 || (press && name.virtual_key == VK_MENU);
    stroke.was_down = press && down;
    stroke.key_up = !press;
    down = press;
    const UINT message = key_message(stroke, (key.state & ControlMask) != 0);
    post(window, message, stroke.virtual_key, key_lparam(stroke), POINT{key.x_root, key.y_root},
         press ? key_private(character) : 0);
  }

  void route_button(WindowObject& window, const XButtonEvent& button) {
    const bool press = button.type == ButtonPress;
    const POINT cursor{button.x_root, button.y_root};
    const LPARAM client = MAKELPARAM(button.x, button.y);
    WPARAM keys = mouse_key_state(button.state);
    switch (button.button) {
      case Button1:
      case Button2:
      case Button3: {
        static constexpr UINT downs[] = {WM_LBUTTONDOWN, WM_MBUTTONDOWN, WM_RBUTTONDOWN};
        static constexpr WPARAM flags[] = {MK_LBUTTON, MK_MBUTTON, MK_RBUTTON};
        const unsigned index = button.button - Button1;
        keys = press ? (keys | flags[index]) : (keys & ~flags[index]);
        post(window, press ? downs[index] : downs[index] + 1, keys, client, cursor);
        break;
      }
      case Button4:
      case Button5:
      case 6:
      case 7: {
        if (!press) break;  // a wheel notch is one press and release
        const bool vertical = button.button == Button4 || button.button == Button5;
        // Away from the user and to the right are positive.
        const int delta = (button.button == Button4 || button.button == 7) ? WHEEL_DELTA : -WHEEL_DELTA;
        post(window, vertical ? WM_MOUSEWHEEL : WM_MOUSEHWHEEL, MAKEWPARAM(keys, delta),
             MAKELPARAM(button.x_root, button.y_root), cursor);
        break;
      }
      default:
        break;
    }
  }

  void route_configure(WindowObject& window, const XConfigureEvent& configure) {
    int x = configure.x;
    int y = configure.y;
    if (!configure.send_event) {
      // A real event is relative to the parent, which is the window
      // manager's frame when there is one.
      ::Window child;
      XTranslateCoordinates(display_, configure.window, root_, 0, 0, &x, &y, &child);
    }
    const RECT rect{x, y, x + configure.width, y + configure.height};
    if (window.state == ShowState::Minimized) return;
    apply_display_geometry(window, rect, window.state);
  }

  void route_wm_state(WindowObject& window) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display_, window.native_id, atom(WmState), 0, 2, False, atom(WmState), &type, &format,
                           &count, &after, &data) != Success ||
        data == nullptr) {
      return;
    }
    const long state = count > 0 ? reinterpret_cast<long*>(data)[0] : 0;
    XFree(data);
    if (state == IconicState && window.state != ShowState::Minimized) {
      apply_display_geometry(window, window.rect, ShowState::Minimized);
    } else if (state == NormalState && window.state == ShowState::Minimized) {
      apply_display_geometry(window, window.rect, ShowState::Normal);
    }
  }

  Display* display_;
  int screen_ = 0;
  ::Window root_ = 0;
  bool detectable_repeat_ = false;
  std::array<Atom, AtomCount> atoms_{};
  std::mutex poll_mutex_;
  std::array<bool, 256> keys_down_{};  // by key code; guarded by poll_mutex_
};

}  // namespace

std::unique_ptr<DisplayBackend> make_x11_display() {
  const char* name = std::getenv("DISPLAY");
  if (name == nullptr || *name == '\0') return nullptr;
  static std::once_flag threads_once;
  std::call_once(threads_once, [] { XInitThreads(); });
  // A busy server turns connections away for a moment (a full listen queue,
  // a reset): that is no reason to run without a display.
  Display* display = nullptr;
  for (int attempt = 0; attempt < 20 && display == nullptr; ++attempt) {
    errno = 0;
    display = XOpenDisplay(nullptr);
    if (display == nullptr && errno != EAGAIN && errno != ECONNRESET && errno != EINTR) break;
    if (display == nullptr) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (display == nullptr) return nullptr;
  return std::make_unique<X11Display>(display);
}

}  // namespace platform::window
