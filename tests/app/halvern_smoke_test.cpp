// The built program as a user starts it: from a fresh working folder with a
// fresh home, on the test X server. The test plays the window manager and the
// user: it finds the main window, reads its size and icon, looks at it, asks
// it to close and answers the question with a mouse click.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_folder.hpp"

// Xlib's macros (None, Bool, ...) would break GoogleTest's headers: last.
// clang-format off
#include "x11_test_peer.hpp"
#include <X11/extensions/XTest.h>
// clang-format on

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The program beside this test.
fs::path program() { return fs::read_symlink("/proc/self/exe").parent_path() / "Halvern"; }

class Process {
 public:
  Process(const fs::path& working_folder, const fs::path& home, const std::string& x_display = {}) {
    pid_ = fork();
    if (pid_ == 0) {
      if (chdir(working_folder.c_str()) != 0) _exit(120);
      setenv("HOME", home.c_str(), 1);
      setenv("SDL_AUDIODRIVER", "dummy", 1);
      if (!x_display.empty()) setenv("DISPLAY", x_display.c_str(), 1);
      const std::string path = program().string();
      execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
      _exit(121);
    }
  }
  ~Process() {
    if (pid_ > 0 && !status_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  // The exit status once the process ended within the time; empty otherwise.
  std::optional<int> wait_exit(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!status_ && std::chrono::steady_clock::now() < end) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        signal_ = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        break;
      }
      std::this_thread::sleep_for(50ms);
    }
    return status_;
  }
  bool running() { return !wait_exit(0ms); }
  // The signal that ended the process, 0 when it exited by itself.
  int end_signal() const { return signal_; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
  int signal_ = 0;
};

// An X server of the test's own, which the test may end under a client.
class OwnXServer {
 public:
  OwnXServer() {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(pipe_ends[0]);
      const std::string fd = std::to_string(pipe_ends[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
             static_cast<char*>(nullptr));
      _exit(121);
    }
    close(pipe_ends[1]);
    // Xvfb writes its display number once it accepts clients.
    std::string number;
    char c = 0;
    while (read(pipe_ends[0], &c, 1) == 1 && c != '\n') number.push_back(c);
    close(pipe_ends[0]);
    if (!number.empty()) name_ = ":" + number;
  }
  ~OwnXServer() { end(); }
  const std::string& name() const { return name_; }
  void end() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  std::string name_;
};

// The top-level window that XFetchName (as `xprop -name` and window managers
// without EWMH do) finds by that name, searched for up to the time given.
::Window fetch_window(Display* display, const char* name, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    ::Window root_return, parent;
    ::Window* children = nullptr;
    unsigned count = 0;
    ::Window found = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root_return, &parent, &children, &count)) {
      for (unsigned i = 0; i < count && !found; ++i) {
        char* fetched = nullptr;
        if (XFetchName(display, children[i], &fetched) && fetched != nullptr && std::string(fetched) == name)
          found = children[i];
        if (fetched != nullptr) XFree(fetched);
      }
      if (children) XFree(children);
    }
    if (found) return found;
    std::this_thread::sleep_for(100ms);
  }
  return 0;
}

// The program's log file under a home folder, as it stands on disk.
std::string log_text(const fs::path& home) {
  std::ifstream in(home / ".config" / ".k5editor" / ".k5editorlog" / ".k5editor.log");
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Rgb {
  int r, g, b;
};

class Screenshot {
 public:
  Screenshot(Display* display, ::Window window, unsigned width, unsigned height) : width(width), height(height) {
    XImage* image = XGetImage(display, window, 0, 0, width, height, AllPlanes, ZPixmap);
    if (image == nullptr) return;
    pixels.reserve(std::size_t(width) * height);
    for (unsigned y = 0; y < height; ++y)
      for (unsigned x = 0; x < width; ++x) {
        const unsigned long p = XGetPixel(image, int(x), int(y));
        pixels.push_back({int((p >> 16) & 0xff), int((p >> 8) & 0xff), int(p & 0xff)});
      }
    XDestroyImage(image);
  }
  const Rgb& at(unsigned x, unsigned y) const { return pixels[std::size_t(y) * width + x]; }
  template <class Test>
  std::size_t count(Test test) const {
    std::size_t n = 0;
    for (const auto& p : pixels) n += test(p) ? 1 : 0;
    return n;
  }
  // Writes a binary PPM picture, for a person to look at.
  void save(const fs::path& file) const {
    std::ofstream out(file, std::ios::binary);
    out << "P6\n" << width << ' ' << height << "\n255\n";
    for (const auto& p : pixels) out.put(char(p.r)).put(char(p.g)).put(char(p.b));
  }

  unsigned width, height;
  std::vector<Rgb> pixels;
};

class HalvernSmoke : public testing::Test {
 protected:
  void SetUp() override {
    display = corvan::testing::open_test_display();
    if (display == nullptr) GTEST_SKIP() << "no X server";
    fs::create_directories(folder / "home");
    fs::create_directories(folder / "work");
  }
  void TearDown() override {
    if (display) XCloseDisplay(display);
  }

  // The top-level window of that name, searched for up to the time given.
  ::Window find_window(const char* name, std::chrono::seconds limit) { return fetch_window(display, name, limit); }
  // What a window manager sends when the user clicks the close box.
  void request_close(::Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
  }
  void click(::Window window, int x, int y) {
    int root_x = 0, root_y = 0;
    ::Window child;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), x, y, &root_x, &root_y, &child);
    XTestFakeMotionEvent(display, -1, root_x, root_y, CurrentTime);
    XFlush(display);
    std::this_thread::sleep_for(150ms);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XFlush(display);
    std::this_thread::sleep_for(150ms);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XFlush(display);
    std::this_thread::sleep_for(150ms);
  }
  // Screenshots until one satisfies the test, up to the time given.
  template <class Test>
  std::optional<Screenshot> look_until(::Window window, Test test, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    std::optional<Screenshot> last;
    while (std::chrono::steady_clock::now() < end) {
      last.emplace(display, window, 800, 600);
      if (test(*last)) return last;
      std::this_thread::sleep_for(200ms);
    }
    if (last) last->save(fs::temp_directory_path() / "halvern_smoke_last.ppm");
    return std::nullopt;
  }

  Display* display = nullptr;
  corvan::test::TempFolder folder;
};

// The notification's buttons: the question box stands in the middle of the
// window and its buttons share Dear ImGui's button colour; "Yes" is the
// leftmost, "No" the one right of it.
struct Buttons {
  int yes_x = -1, no_x = -1, y = -1;
};

bool is_button(const Rgb& p) { return p.b > 70 && p.b > p.r + 35 && p.b > p.g + 30; }

Buttons find_buttons(const Screenshot& shot) {
  // Rows in the middle band; the first row holding two separate runs of
  // button colour is the row of the two buttons.
  for (unsigned y = 200; y < 420; ++y) {
    std::vector<std::pair<int, int>> runs;
    int start = -1;
    for (unsigned x = 150; x < 650; ++x) {
      const bool button = is_button(shot.at(x, y));
      if (button && start < 0) start = int(x);
      if (!button && start >= 0) {
        if (int(x) - start >= 12) runs.emplace_back(start, int(x));
        start = -1;
      }
    }
    if (runs.size() >= 2)
      return {(runs[0].first + runs[0].second) / 2, (runs[1].first + runs[1].second) / 2, int(y) + 6};
  }
  return {};
}

TEST_F(HalvernSmoke, OpensItsWindowShowsTheSceneAndClosesOnYes) {
  Process halvern(folder / "work", folder / "home");
  const ::Window window = find_window("K5 Editor", 90s);
  ASSERT_NE(window, 0u) << "the main window appears";

  XWindowAttributes attributes{};
  XGetWindowAttributes(display, window, &attributes);
  EXPECT_EQ(attributes.width, 800);
  EXPECT_EQ(attributes.height, 600);
  // The icon is set right after the window is made.
  auto icon = corvan::testing::read_property(display, window, "_NET_WM_ICON");
  for (int i = 0; i < 100 && icon.empty(); ++i) {
    std::this_thread::sleep_for(100ms);
    icon = corvan::testing::read_property(display, window, "_NET_WM_ICON");
  }
  ASSERT_GE(icon.size(), 2 * sizeof(long));
  const auto* icon_values = reinterpret_cast<const long*>(icon.data());
  EXPECT_EQ(icon_values[0], 538);
  EXPECT_EQ(icon_values[1], 461);
  EXPECT_GE(icon.size() / sizeof(long), 2u + 538u * 461u) << "the whole picture follows its size";

  // The widgets' grey fills most of the window, and the lit cube shows red in
  // the screen display on the left.
  const auto shown = look_until(
      window,
      [](const Screenshot& shot) {
        const std::size_t grey =
            shot.count([](const Rgb& p) { return p.r > 20 && p.r < 60 && std::abs(p.r - p.b) < 8; });
        std::size_t red = 0;
        for (unsigned y = 60; y < 560; ++y)
          for (unsigned x = 20; x < 520; ++x) {
            const Rgb& p = shot.at(x, y);
            red += (p.r > 120 && p.r > p.g + 60) ? 1 : 0;
          }
        return grey > 800u * 600u / 2 && red > 50;
      },
      60s);
  ASSERT_TRUE(shown) << "the scene and the widgets are on screen (last picture in halvern_smoke_last.ppm)";
  if (const char* keep = std::getenv("HALVERN_SMOKE_PICTURES")) shown->save(fs::path(keep) / "halvern_main.ppm");

  // The window manager's close request asks first; "No" keeps the program.
  request_close(window);
  auto question = look_until(
      window, [](const Screenshot& shot) { return find_buttons(shot).y >= 0; }, 30s);
  ASSERT_TRUE(question) << "the close question is shown";
  if (const char* keep = std::getenv("HALVERN_SMOKE_PICTURES")) question->save(fs::path(keep) / "halvern_close.ppm");
  Buttons buttons = find_buttons(*question);
  click(window, buttons.no_x, buttons.y);
  EXPECT_FALSE(halvern.wait_exit(1500ms)) << "No keeps the editor running";

  request_close(window);
  question = look_until(
      window, [](const Screenshot& shot) { return find_buttons(shot).y >= 0; }, 30s);
  ASSERT_TRUE(question);
  buttons = find_buttons(*question);
  click(window, buttons.yes_x, buttons.y);
  const auto status = halvern.wait_exit(60s);
  ASSERT_TRUE(status) << "Yes ends the program";
  EXPECT_EQ(*status, 0);
}

// The X server ends under the running program: it logs the loss, leaves its
// log flushed and exits with a failure status, not by a signal.
TEST_F(HalvernSmoke, ALostDisplayEndsTheProgramWithAFlushedLogAndNoSignal) {
  OwnXServer server;
  if (server.name().empty()) GTEST_SKIP() << "Xvfb cannot be started";
  Process halvern(folder / "work", folder / "home", server.name());
  {
    Display* own = XOpenDisplay(server.name().c_str());
    ASSERT_NE(own, nullptr);
    const ::Window window = fetch_window(own, "K5 Editor", 90s);
    // Our own connection goes first: Xlib would end this test too.
    XCloseDisplay(own);
    ASSERT_NE(window, 0u) << "the main window appears";
  }
  // The worker threads are under way once the log tells of the scene.
  const auto settled = std::chrono::steady_clock::now() + 30s;
  while (log_text(folder / "home").find("Swap Chain") == std::string::npos &&
         std::chrono::steady_clock::now() < settled)
    std::this_thread::sleep_for(100ms);
  server.end();
  const auto status = halvern.wait_exit(60s);
  ASSERT_TRUE(status) << "the program ends";
  EXPECT_EQ(halvern.end_signal(), 0) << "ended by signal " << halvern.end_signal();
  EXPECT_NE(*status, 0);
  EXPECT_NE(log_text(folder / "home").find("Display Connection Lost"), std::string::npos) << log_text(folder / "home");
}

// SIGTERM ends the program by that signal, after its log was written out.
TEST_F(HalvernSmoke, SigtermFlushesTheLogBeforeTheProgramEnds) {
  Process halvern(folder / "work", folder / "home");
  ASSERT_NE(find_window("K5 Editor", 90s), 0u) << "the main window appears";
  kill(halvern.pid(), SIGTERM);
  const auto status = halvern.wait_exit(30s);
  ASSERT_TRUE(status) << "the program ends";
  EXPECT_EQ(halvern.end_signal(), SIGTERM);
  const std::string log = log_text(folder / "home");
  EXPECT_NE(log.find("Logs Setup Done"), std::string::npos);
  EXPECT_NE(log.find("Ended by SIGTERM"), std::string::npos) << log;
}

}  // namespace
