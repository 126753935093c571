// The CLIPBOARD selection over its own X connection, on a thread of its own:
// it answers other clients' requests while we own the selection and fetches
// the owner's text when another client owns it.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <deque>
#include <future>
#include <mutex>
#include <thread>
#include <variant>
#include <vector>

#include "core/selection_backend.hpp"
#include "platform/utf.hpp"

namespace platform::clipboard {

namespace {

using Clock = std::chrono::steady_clock;
// How long another owner may take to hand over its text.
constexpr auto kOwnerReplyTime = std::chrono::milliseconds(1000);
// How long a caller waits for the selection thread at most.
constexpr auto kCallerWaitTime = std::chrono::milliseconds(3000);

// Errors on the clipboard connection (a requestor window that vanished) are
// expected and ignored; others go to whichever handler was installed before.
std::atomic<Display*> clipboard_display{nullptr};
// The handler installed before ours; errors from every other connection are passed to it.
XErrorHandler previous_error_handler = nullptr;

// Matches by connection, so only errors on the clipboard connection are dropped.
int on_x_error(Display* display, XErrorEvent* error) {
  if (display == clipboard_display.load()) return 0;
  return previous_error_handler ? previous_error_handler(display, error) : 0;
}

void install_error_handler() {
  static std::once_flag once;
  // Installed once per process, so a second backend does not chain our handler onto itself.
  std::call_once(once, [] { previous_error_handler = XSetErrorHandler(on_x_error); });
}

// Latin-1 bytes are the code points U+0000 to U+00FF, so each byte is encoded directly.
std::string latin1_to_utf8(const std::string& latin1) {
  std::string out;
  for (unsigned char c : latin1) utf::append_utf8(out, c);
  return out;
}

// A caller's read waiting for its answer; its promise is fulfilled on the selection thread.
struct ReadRequest {
  std::promise<SystemText> done;
};
struct PublishRequest {
  std::optional<std::string> text;
  std::promise<void> done;
};
using Request = std::variant<ReadRequest, PublishRequest>;

class X11Selection final : public SelectionBackend {
 public:
  // Everything the thread uses is set up before the thread starts, which happens last. The 1x1
  // input-only window never appears on screen; it owns the selection, receives conversions and
  // reports property changes for incremental transfers.
  X11Selection(Display* display, int wake_read, int wake_write)
      : display_(display), wake_read_(wake_read), wake_write_(wake_write) {
    clipboard_ = XInternAtom(display_, "CLIPBOARD", False);
    targets_ = XInternAtom(display_, "TARGETS", False);
    utf8_ = XInternAtom(display_, "UTF8_STRING", False);
    text_ = XInternAtom(display_, "TEXT", False);
    text_plain_ = XInternAtom(display_, "text/plain;charset=utf-8", False);
    incr_ = XInternAtom(display_, "INCR", False);
    property_ = XInternAtom(display_, "CORVAN_CLIPBOARD", False);
    XSetWindowAttributes attributes{};
    attributes.event_mask = PropertyChangeMask;
    window_ = XCreateWindow(display_, DefaultRootWindow(display_), -10, -10, 1, 1, 0, CopyFromParent, InputOnly,
                            CopyFromParent, CWEventMask, &attributes);
    const long max_request =
        XExtendedMaxRequestSize(display_) ? XExtendedMaxRequestSize(display_) : XMaxRequestSize(display_);
    // Request sizes are counted in 4-byte units, and 1024 bytes are kept for the request's own
    // fields, so a limit of 65535 units allows 261116 bytes of text.
    max_property_bytes_ = static_cast<std::size_t>(max_request) * 4 - 1024;
    XFlush(display_);
    thread_ = std::thread([this] { run(); });
  }

  ~X11Selection() override {
    // The thread still uses the display, so it is stopped and joined before the window and the
    // connection go. Clearing clipboard_display before closing stops the error handler from
    // treating that connection as ours.
    post(std::monostate{});
    thread_.join();
    XDestroyWindow(display_, window_);
    clipboard_display.store(nullptr);
    XCloseDisplay(display_);
    ::close(wake_read_);
    ::close(wake_write_);
  }

  // Times out after kCallerWaitTime with an empty answer; the thread may still fulfil the promise
  // later, with nobody waiting for it.
  SystemText read() override {
    ReadRequest request;
    auto result = request.done.get_future();
    post(std::move(request));
    if (result.wait_for(kCallerWaitTime) != std::future_status::ready) return {};
    return result.get();
  }

  void publish(std::optional<std::string> text) override {
    PublishRequest request{std::move(text), {}};
    auto done = request.done.get_future();
    post(std::move(request));
    // The outcome of the wait is ignored: after a timeout, the thread still takes the clipboard
    // once it reaches the request.
    done.wait_for(kCallerWaitTime);
  }

 private:
  // A fetch of another owner's text in progress.
  struct Fetch {
    ReadRequest request;
    // The target currently requested: UTF8_STRING first, then XA_STRING.
    Atom target;
    // Deadline for the owner's next reply; it is pushed back for each incremental piece.
    Clock::time_point deadline;
    bool incremental = false;
    std::string received;
  };

  // The monostate message only sets stopping_; the others are queued. The byte written to the
  // nonblocking pipe wakes poll; if the pipe is full, the bytes already in it still do.
  void post(std::variant<std::monostate, ReadRequest, PublishRequest> message) {
    {
      std::lock_guard lock(mutex_);
      if (std::holds_alternative<std::monostate>(message))
        stopping_ = true;
      else if (auto* read = std::get_if<ReadRequest>(&message))
        requests_.emplace_back(std::move(*read));
      else
        requests_.emplace_back(std::move(std::get<PublishRequest>(message)));
    }
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(wake_write_, &byte, 1);
  }

  // The thread's entry: nothing may escape it.
  void run() noexcept {
    try {
      loop();
    } catch (...) {
      // The clipboard then answers as if it were empty; callers time out.
    }
    // Answers every read the thread still holds with an empty result, so callers get a value
    // rather than the exception of a destroyed promise.
    if (fetch_) fetch_->request.done.set_value({});
    for (auto& read : waiting_reads_) read.done.set_value({});
  }

  void loop() {
    for (;;) {
      std::deque<Request> requests;
      bool stopping;
      {
        std::lock_guard lock(mutex_);
        // Swapping takes the whole queue under the lock, so requests are handled without holding
        // it.
        requests.swap(requests_);
        stopping = stopping_;
      }
      for (auto& request : requests) handle(request);
      while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        handle(event);
      }
      // The stop flag is acted on only after the requests and events, so a publish posted before
      // the stop is still carried out.
      if (stopping) return;
      if (fetch_ && Clock::now() >= fetch_->deadline) finish_fetch({});
      start_next_fetch();
      // Round trips since the loop above may have left events in Xlib's
      // buffers, which poll would not see.
      if (XEventsQueued(display_, QueuedAfterFlush) > 0) continue;

      int timeout = -1;
      if (fetch_) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(fetch_->deadline - Clock::now());
        // One millisecond is added so poll does not return just before the deadline: 0.4 ms left
        // truncates to 0 and waits 1.
        timeout = static_cast<int>(std::max<long long>(0, left.count()) + 1);
      }
      pollfd fds[2] = {{ConnectionNumber(display_), POLLIN, 0}, {wake_read_, POLLIN, 0}};
      ::poll(fds, 2, timeout);
      // The pipe is nonblocking, so draining ends once it is empty.
      char drain[64];
      while (::read(wake_read_, drain, sizeof drain) > 0) {
      }
    }
  }

  void handle(Request& request) {
    if (auto* read = std::get_if<ReadRequest>(&request)) {
      waiting_reads_.push_back(std::move(*read));
      return;
    }
    auto& publish = std::get<PublishRequest>(request);
    served_ = std::move(publish.text);
    // XSync makes the server record our ownership before the caller's wait ends.
    XSetSelectionOwner(display_, clipboard_, window_, CurrentTime);
    XSync(display_, False);
    publish.done.set_value();
  }

  void start_next_fetch() {
    // Only one fetch runs at a time. The owner is checked when each read is served, not when it
    // was posted, and our own window answers ours = true with no text.
    while (!fetch_ && !waiting_reads_.empty()) {
      ReadRequest read = std::move(waiting_reads_.front());
      waiting_reads_.pop_front();
      const Window owner = XGetSelectionOwner(display_, clipboard_);
      if (owner == window_) {
        read.done.set_value({true, std::nullopt});
      } else if (owner == None) {
        read.done.set_value({});
      } else {
        fetch_.emplace(Fetch{std::move(read), utf8_, Clock::now() + kOwnerReplyTime, false, {}});
        request_conversion(utf8_);
      }
    }
  }

  void request_conversion(Atom target) {
    fetch_->target = target;
    // Deleting the property first keeps stale data from an earlier transfer from being taken as
    // the answer.
    XDeleteProperty(display_, window_, property_);
    XConvertSelection(display_, clipboard_, target, property_, window_, CurrentTime);
  }

  void finish_fetch(std::optional<std::string> text) {
    // Only a STRING answer is Latin-1 and needs converting.
    if (text && fetch_->target == XA_STRING) text = latin1_to_utf8(*text);
    fetch_->request.done.set_value({false, std::move(text)});
    fetch_.reset();
  }

  // Reads and deletes our property; false when it is missing.
  bool take_property(Atom& type, std::string& bytes) {
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // LONG_MAX / 4 is counted in 32-bit units, so it asks for the whole property. True deletes the
    // property after reading, which in an incremental transfer asks the owner for the next piece.
    // Data not in 8-bit format is kept as empty text.
    if (XGetWindowProperty(display_, window_, property_, 0, LONG_MAX / 4, True, AnyPropertyType, &type, &format, &count,
                           &after, &data) != Success)
      return false;
    if (data != nullptr) {
      bytes.assign(reinterpret_cast<const char*>(data), format == 8 ? count : 0);
      XFree(data);
    }
    return type != None;
  }

  void handle(const XEvent& event) {
    switch (event.type) {
      case SelectionRequest:
        answer(event.xselectionrequest);
        break;
      case SelectionClear:
        // Another client has taken the clipboard, so our text is no longer offered.
        if (event.xselectionclear.selection == clipboard_) served_.reset();
        break;
      case SelectionNotify:
        if (fetch_ && event.xselection.selection == clipboard_ && event.xselection.requestor == window_)
          on_converted(event.xselection);
        break;
      case PropertyNotify:
        // Only new values count, because the deletion done by take_property also reports a
        // property change.
        if (fetch_ && fetch_->incremental && event.xproperty.window == window_ && event.xproperty.atom == property_ &&
            event.xproperty.state == PropertyNewValue)
          on_increment();
        break;
      default:
        break;
    }
  }

  void on_converted(const XSelectionEvent& notify) {
    // The fallback to STRING keeps the deadline set for the first request.
    if (notify.property == None) {
      // The owner refuses this target: fall back from UTF-8 to Latin-1 text.
      if (fetch_->target == utf8_)
        request_conversion(XA_STRING);
      else
        finish_fetch({});
      return;
    }
    Atom type = None;
    std::string bytes;
    if (!take_property(type, bytes)) {
      finish_fetch({});
    } else if (type == incr_) {
      // Large text comes in pieces; deleting the property asked for the first.
      fetch_->incremental = true;
      fetch_->deadline = Clock::now() + kOwnerReplyTime;
    } else {
      finish_fetch(std::move(bytes));
    }
  }

  void on_increment() {
    Atom type = None;
    std::string piece;
    if (!take_property(type, piece)) return;
    // A zero-length piece ends the transfer.
    if (piece.empty()) {
      finish_fetch(std::move(fetch_->received));
      return;
    }
    fetch_->received += piece;
    fetch_->deadline = Clock::now() + kOwnerReplyTime;
  }

  void answer(const XSelectionRequestEvent& request) {
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = request.display;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.time = request.time;
    reply.property = None;
    // Old clients name no property: the target's name is used then.
    const Atom property = request.property == None ? request.target : request.property;

    // TARGETS is always answered, listing itself and, while text is served, the three text
    // targets.
    if (request.selection == clipboard_ && request.target == targets_) {
      std::vector<Atom> offered{targets_};
      if (served_) offered.insert(offered.end(), {utf8_, text_, text_plain_});
      XChangeProperty(display_, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(offered.data()), static_cast<int>(offered.size()));
      reply.property = property;
    } else if (request.selection == clipboard_ && served_ && served_->size() <= max_property_bytes_ &&
               (request.target == utf8_ || request.target == text_ || request.target == text_plain_)) {
      // TEXT is answered with type UTF8_STRING; text larger than max_property_bytes_ is refused
      // rather than sent in pieces.
      const Atom type = request.target == text_plain_ ? text_plain_ : utf8_;
      XChangeProperty(display_, request.requestor, property, type, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(served_->data()), static_cast<int>(served_->size()));
      reply.property = property;
    }
    // A refusal is answered too, with property None, so the requestor does not wait for a reply.
    XSendEvent(display_, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
  }

  Display* display_;
  Window window_ = None;
  int wake_read_;
  int wake_write_;
  Atom clipboard_, targets_, utf8_, text_, text_plain_, incr_, property_;
  std::size_t max_property_bytes_ = 0;

  std::mutex mutex_;  // guards requests_ and stopping_
  std::deque<Request> requests_;
  bool stopping_ = false;

  // Touched only by the selection thread.
  std::optional<std::string> served_;
  std::deque<ReadRequest> waiting_reads_;
  std::optional<Fetch> fetch_;

  std::thread thread_;
};

}  // namespace

// Needs DISPLAY to be set and reachable, and a pipe to wake the thread; on either failure, nothing
// is left open.
std::unique_ptr<SelectionBackend> open_x11_selection() {
  const char* name = std::getenv("DISPLAY");
  if (name == nullptr || *name == '\0') return nullptr;
  Display* display = XOpenDisplay(name);
  if (display == nullptr) return nullptr;
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    XCloseDisplay(display);
    return nullptr;
  }
  install_error_handler();
  // Stored before the backend's constructor makes its first requests, so errors from those are
  // already dropped.
  clipboard_display.store(display);
  return std::make_unique<X11Selection>(display, wake[0], wake[1]);
}

}  // namespace platform::clipboard
