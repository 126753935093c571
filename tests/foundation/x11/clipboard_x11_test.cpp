// The clipboard through the X11 CLIPBOARD selection, talking to other X
// clients that this test plays itself.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <thread>

#include "foundation/clipboard.hpp"
#include "platform/testing_core.hpp"

// Xlib's macros (None, Bool, Status) must come after the test framework.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace clipboard = corvan::utils::clipboard;
using Clock = std::chrono::steady_clock;

namespace {

// Bounds every wait on another X client, so a missing reply fails the test instead of hanging it.
constexpr auto kReplyTime = std::chrono::seconds(3);

// Waits for the next event of `window` of `type`, serving nothing else.
bool wait_for_event(Display* display, Window window, int type, XEvent& event) {
  const auto deadline = Clock::now() + kReplyTime;
  while (Clock::now() < deadline) {
    // Takes only an event of this window and type, and leaves other queued events alone.
    if (XCheckTypedWindowEvent(display, window, type, &event)) return true;
    // Waits up to 50 ms for data on the connection, so the deadline is checked again at least that
    // often.
    pollfd fd{ConnectionNumber(display), POLLIN, 0};
    ::poll(&fd, 1, 50);
  }
  return false;
}

// Another client that asks the selection owner for its content.
class Requestor {
 public:
  Requestor() : display_(XOpenDisplay(nullptr)) {
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
  }
  ~Requestor() {
    XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
  }

  Atom atom(const char* name) { return XInternAtom(display_, name, False); }

  // The owner's answer for `target`: its type and bytes, or none when refused.
  std::optional<std::pair<Atom, std::string>> request(Atom target) {
    const Atom property = atom("TEST_RESULT");
    // Asks the CLIPBOARD owner to write `target` into TEST_RESULT on this window; the owner
    // answers with a SelectionNotify.
    XConvertSelection(display_, atom("CLIPBOARD"), target, property, window_, CurrentTime);
    XFlush(display_);
    XEvent event;
    if (!wait_for_event(display_, window_, SelectionNotify, event)) {
      ADD_FAILURE() << "the selection owner did not answer";
      return std::nullopt;
    }
    // The owner sets the property to None when it refuses the target.
    if (event.xselection.property == None) return std::nullopt;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // The True argument deletes the property as it is read, so the next request starts from an
    // empty property.
    XGetWindowProperty(display_, window_, property, 0, 1 << 20, True, AnyPropertyType, &type, &format, &count, &after,
                       &data);
    std::string bytes(reinterpret_cast<const char*>(data), count * (format / 8));
    XFree(data);
    return std::make_pair(type, bytes);
  }

 private:
  Display* display_;
  Window window_;
};

// Another client that owns the selection and serves fixed content per target;
// content longer than `piece_bytes` (when not 0) goes in pieces (INCR).
class Owner {
 public:
  // Interns each target name, takes CLIPBOARD ownership and syncs so the ownership check sees the
  // server's state. The pipe is made before the thread starts, because the serving thread polls
  // its read end.
  explicit Owner(std::map<std::string, std::string> content, std::size_t piece_bytes = 0)
      : display_(XOpenDisplay(nullptr)), piece_bytes_(piece_bytes) {
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
    for (auto& [target, bytes] : content) content_[XInternAtom(display_, target.c_str(), False)] = bytes;
    clipboard_ = XInternAtom(display_, "CLIPBOARD", False);
    XSetSelectionOwner(display_, clipboard_, window_, CurrentTime);
    XSync(display_, False);
    EXPECT_EQ(XGetSelectionOwner(display_, clipboard_), window_);
    if (::pipe(stop_) != 0) ADD_FAILURE() << "no pipe";
    thread_ = std::thread([this] { serve(); });
  }
  ~Owner() {
    // A byte on the pipe wakes the poll in serve(), which then returns, so join() does not wait
    // forever.
    [[maybe_unused]] auto written = ::write(stop_[1], "x", 1);
    thread_.join();
    ::close(stop_[0]);
    ::close(stop_[1]);
    XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
  }

  // Waits until another client has taken the selection away.
  bool lost_selection() {
    // lost_ is set by the serving thread when a SelectionClear arrives; it is atomic because this
    // test thread reads it.
    const auto deadline = Clock::now() + kReplyTime;
    while (!lost_ && Clock::now() < deadline) std::this_thread::yield();
    return lost_;
  }

 private:
  void serve() {
    for (;;) {
      // Drains the events Xlib has already buffered, since poll only wakes for new data on the
      // socket.
      while (XPending(display_)) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == SelectionClear) lost_ = true;
        if (event.type == SelectionRequest) answer(event.xselectionrequest);
        if (event.type == PropertyNotify) send_next_piece(event.xproperty);
      }
      pollfd fds[2] = {{ConnectionNumber(display_), POLLIN, 0}, {stop_[0], POLLIN, 0}};
      ::poll(fds, 2, -1);
      // The stop pipe becoming readable is the only way out of the loop.
      if (fds[1].revents) return;
    }
  }

  void answer(const XSelectionRequestEvent& request) {
    // The reply keeps property None unless a branch below stores content, so an unknown target is
    // refused.
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.time = request.time;
    reply.property = None;
    const auto found = content_.find(request.target);
    // Content longer than a piece goes by INCR. With 10000 bytes and 4096-byte pieces, the
    // property first holds the total as one 32-bit item, then pieces of 4096, 4096 and 1808 bytes,
    // then an empty piece.
    if (found != content_.end() && piece_bytes_ > 0 && found->second.size() > piece_bytes_) {
      // The requestor's deletion of each piece asks for the next one.
      XSelectInput(display_, request.requestor, PropertyChangeMask);
      const long total = static_cast<long>(found->second.size());
      XChangeProperty(display_, request.requestor, request.property, XInternAtom(display_, "INCR", False), 32,
                      PropModeReplace, reinterpret_cast<const unsigned char*>(&total), 1);
      // Only one INCR transfer is tracked, and a new one replaces it.
      transfer_ = Transfer{request.requestor, request.property, request.target, found->second, 0};
      reply.property = request.property;
    } else if (found != content_.end()) {
      // Small content goes at once as 8-bit data whose type is the requested target.
      XChangeProperty(display_, request.requestor, request.property, request.target, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(found->second.data()),
                      static_cast<int>(found->second.size()));
      reply.property = request.property;
    }
    XSendEvent(display_, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
    XFlush(display_);
  }

  void send_next_piece(const XPropertyEvent& event) {
    // Reacts only to the deletion of the transfer's own property on the requestor's window.
    if (!transfer_ || event.window != transfer_->requestor || event.atom != transfer_->property ||
        event.state != PropertyDelete)
      return;
    // Once everything has been sent, the remaining size is 0, and that empty piece goes out as the
    // end marker.
    const std::size_t size = std::min(piece_bytes_, transfer_->bytes.size() - transfer_->sent);
    XChangeProperty(display_, transfer_->requestor, transfer_->property, transfer_->type, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(transfer_->bytes.data() + transfer_->sent),
                    static_cast<int>(size));
    transfer_->sent += size;
    if (size == 0) {  // the empty piece ends the transfer
      // Stops listening to the requestor's window once the transfer is over.
      XSelectInput(display_, transfer_->requestor, NoEventMask);
      transfer_.reset();
    }
    XFlush(display_);
  }

  struct Transfer {
    Window requestor;
    Atom property;
    Atom type;
    std::string bytes;
    std::size_t sent;
  };

  // The serving thread alone uses display_ after construction. The test thread reads only lost_.
  Display* display_;
  std::size_t piece_bytes_;
  Window window_;
  Atom clipboard_;
  std::map<Atom, std::string> content_;
  std::optional<Transfer> transfer_;
  std::atomic<bool> lost_{false};
  int stop_[2] = {-1, -1};
  std::thread thread_;
};

// An X server without -noreset resets when its last client leaves and drops
// connections made meanwhile; one connection held for the whole program keeps
// the clients of one case from meeting a reset left by the case before.
class KeepServerUp : public ::testing::Environment {
 public:
  // Without a display, nothing is held and the fixture skips each test. Otherwise opening is
  // retried every 20 ms until kReplyTime has passed.
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') return;
    // A reset left by the previous test program may still be under way.
    const auto deadline = Clock::now() + kReplyTime;
    while ((display_ = XOpenDisplay(nullptr)) == nullptr && Clock::now() < deadline) ::poll(nullptr, 0, 20);
  }
  void TearDown() override {
    if (display_ != nullptr) XCloseDisplay(display_);
  }

 private:
  Display* display_ = nullptr;
};
// Registered during static initialisation, so the connection is open before the first test; the
// test framework owns the environment.
[[maybe_unused]] const auto* const keep_server_up = ::testing::AddGlobalTestEnvironment(new KeepServerUp);

class X11Clipboard : public ::testing::Test {
 protected:
  // Forces the X11 clipboard backend and fails at once if that backend cannot reach the server.
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') GTEST_SKIP() << "no X display";
    platform::testing::use_clipboard_backend(platform::testing::ClipboardBackend::x11);
    ASSERT_TRUE(platform::testing::clipboard_uses_x11()) << "cannot reach the X server " << display;
  }
  // Puts back the automatic backend so later tests choose their own.
  void TearDown() override { platform::testing::use_clipboard_backend(platform::testing::ClipboardBackend::automatic); }
};

// After set_text this process owns CLIPBOARD. A separate client reads the text, finds UTF8_STRING
// among the TARGETS, and gets a refusal for a target that is not offered.
TEST_F(X11Clipboard, OurTextIsServedToOtherClients) {
  // The bytes include two-byte and four-byte UTF-8 sequences, so the text must pass through
  // unchanged byte for byte.
  const std::string text = "h\xC3\xA9llo \xF0\x9F\x98\x80";
  ASSERT_TRUE(clipboard::set_text(text));

  Requestor other;
  const auto utf8 = other.request(other.atom("UTF8_STRING"));
  ASSERT_TRUE(utf8);
  EXPECT_EQ(utf8->first, other.atom("UTF8_STRING"));
  EXPECT_EQ(utf8->second, text);

  const auto targets = other.request(other.atom("TARGETS"));
  ASSERT_TRUE(targets);
  const auto* atoms = reinterpret_cast<const long*>(targets->second.data());
  const std::vector<long> offered(atoms, atoms + targets->second.size() / sizeof(long));
  EXPECT_NE(std::find(offered.begin(), offered.end(), static_cast<long>(other.atom("UTF8_STRING"))), offered.end());

  // A refused target comes back as nullopt from request().
  EXPECT_FALSE(other.request(other.atom("image/png"))) << "a target we do not have was answered";

  std::string read;
  // Reading while this process owns the selection gives back the text just set.
  EXPECT_TRUE(clipboard::get_text(read));
  EXPECT_EQ(read, text);
}

TEST_F(X11Clipboard, ReadsTheTextOfAnotherOwner) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> offered;
    bool has_text;
    std::string read;
  };
  // A STRING-only owner is read as Latin-1, so its single high byte comes back as a two-byte UTF-8
  // sequence. An owner with only an image makes get_text fail and leaves `read` as it was.
  const std::vector<Case> cases{
      {"utf8", {{"UTF8_STRING", "from elsewhere \xC3\xA9"}}, true, "from elsewhere \xC3\xA9"},
      {"latin1_only", {{"STRING", "caf\xE9"}}, true, "caf\xC3\xA9"},
      {"empty_text", {{"UTF8_STRING", ""}}, true, ""},
      {"image_only", {{"image/png", "\x89PNG"}}, false, "kept"},
  };
  for (const Case& c : cases) {
    // Each owner is destroyed at the end of its iteration, before the next case's owner takes the
    // selection.
    Owner owner(c.offered);
    std::string read = "kept";
    EXPECT_EQ(clipboard::get_text(read), c.has_text) << c.name;
    EXPECT_EQ(read, c.read) << c.name;
    EXPECT_EQ(clipboard::has_format(clipboard::text_format), c.has_text) << c.name;
  }
}

TEST_F(X11Clipboard, LargeTextArrivesInPieces) {
  std::string large;
  // Builds at least 100000 bytes, so with 4096-byte pieces the transfer takes about 25 pieces.
  for (int i = 0; large.size() < 100'000; ++i) large += "line " + std::to_string(i) + " \xC3\xA9\n";
  Owner owner(std::map<std::string, std::string>{{"UTF8_STRING", large}}, 4096);
  std::string read;
  ASSERT_TRUE(clipboard::get_text(read));
  EXPECT_EQ(read.size(), large.size());
  // Compared as a bool so that a mismatch does not print both 100 KB strings.
  EXPECT_TRUE(read == large) << "the pieces were not joined in order";
}

TEST_F(X11Clipboard, SettingTextTakesTheSelectionBack) {
  Owner owner(std::map<std::string, std::string>{{"UTF8_STRING", "theirs"}});
  std::string read;
  ASSERT_TRUE(clipboard::get_text(read));
  EXPECT_EQ(read, "theirs");

  // Taking the selection back sends the other owner a SelectionClear, which lost_selection() waits
  // for.
  ASSERT_TRUE(clipboard::set_text("ours"));
  EXPECT_TRUE(owner.lost_selection()) << "the other owner kept the selection";
  Requestor other;
  const auto served = other.request(other.atom("UTF8_STRING"));
  ASSERT_TRUE(served);
  EXPECT_EQ(served->second, "ours");
}

}  // namespace
