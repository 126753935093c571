// The platform side of the UI back end: keys, mouse, wheel, characters,
// clock and clipboard into the UI's own context, and the context guard.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cfloat>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/clipboard.hpp"
#include "foundation/steady_clock.hpp"
#include "platform/testing_core.hpp"
#include "support/imgui_context.hpp"
#include "support/log_capture.hpp"
#include "support/temp_folder.hpp"
#include "support/unprivileged_user.hpp"
#include "ui/backend/im_filter_parts.hpp"
#include "ui/backend/layout_files.hpp"

namespace corvan::imgui {
namespace {

using input::Key_action;
using input::Key_code;
using input::Mouse_Code;

class Platform : public testing::Test {
 protected:
  Platform() {
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
  }
  void frame() {
    ImGui::SetCurrentContext(guard.context());
    platform.start_frame(640, 480);
    guard.new_frame();
    ImGui::Render();
  }
  ImGuiIO& io() { return guard.context()->IO; }

  // The context writes its layout file there as it ends.
  test::WorkingFolder working_folder;
  ContextGuard guard;
  PlatformData platform{guard.context()};
  backend::SurfaceInputcallbacks callbacks = platform.callbacks();
};

TEST_F(Platform, AnnouncesItselfAndMapsTheKeys) {
  EXPECT_STREQ(io().BackendPlatformName, "imgui_impl_glfw");
  EXPECT_EQ(io().KeyMap[ImGuiKey_Tab], 49);
  EXPECT_EQ(io().KeyMap[ImGuiKey_KeyPadEnter], 47);
  EXPECT_EQ(io().KeyMap[ImGuiKey_Escape], 56);
  EXPECT_EQ(io().KeyMap[ImGuiKey_Z], 25);
}

TEST_F(Platform, KeysSetTheirStateAndTheModifiers) {
  callbacks.on_key(Key_code::A, Key_action::Press);
  EXPECT_TRUE(io().KeysDown[0]);
  callbacks.on_key(Key_code::A, Key_action::Repeat);
  EXPECT_TRUE(io().KeysDown[0]);
  callbacks.on_key(Key_code::A, Key_action::Release);
  EXPECT_FALSE(io().KeysDown[0]);
  callbacks.on_key(Key_code::A, Key_action::Repeat);
  EXPECT_FALSE(io().KeysDown[0]) << "a repeat changes nothing";

  callbacks.on_key(Key_code::RightControl, Key_action::Press);
  EXPECT_TRUE(io().KeyCtrl);
  callbacks.on_key(Key_code::LeftControl, Key_action::Press);
  callbacks.on_key(Key_code::RightControl, Key_action::Release);
  EXPECT_TRUE(io().KeyCtrl) << "left Control is still down";
  callbacks.on_key(Key_code::LeftControl, Key_action::Release);
  EXPECT_FALSE(io().KeyCtrl);
  callbacks.on_key(Key_code::LeftShift, Key_action::Press);
  callbacks.on_key(Key_code::RightAlt, Key_action::Press);
  EXPECT_TRUE(io().KeyShift);
  EXPECT_TRUE(io().KeyAlt);
  EXPECT_FALSE(io().KeySuper);
}

TEST_F(Platform, MouseButtonsAndCursorReachTheLibraryAtTheNextFrame) {
  callbacks.on_cursor(12.0, 40.0);
  callbacks.on_mouse_button(Mouse_Code::Left, Key_action::Press);
  EXPECT_FALSE(io().MouseDown[0]) << "copied at the frame start";
  frame();
  EXPECT_TRUE(io().MouseDown[0]);
  EXPECT_EQ(io().MousePos.x, 12.0f);
  EXPECT_EQ(io().MousePos.y, 40.0f);
  callbacks.on_mouse_button(Mouse_Code::Left, Key_action::Repeat);
  callbacks.on_mouse_button(Mouse_Code::Right, Key_action::Press);
  callbacks.on_mouse_button(static_cast<Mouse_Code>(2), Key_action::Press);
  frame();
  EXPECT_TRUE(io().MouseDown[0]) << "a repeat keeps the button down";
  EXPECT_TRUE(io().MouseDown[1]);
  EXPECT_FALSE(io().MouseDown[2]) << "other buttons change nothing";
  callbacks.on_mouse_button(Mouse_Code::Left, Key_action::Release);
  frame();
  EXPECT_FALSE(io().MouseDown[0]);
}

TEST_F(Platform, WheelEventsAddUpAndCharactersAreQueued) {
  callbacks.on_scroll(0.5, 1.0);
  callbacks.on_scroll(-1.0, 2.0);
  EXPECT_EQ(io().MouseWheel, 3.0f);
  EXPECT_EQ(io().MouseWheelH, -0.5f);
  callbacks.on_char('h');
  callbacks.on_char(0xE9);  // é
  ASSERT_EQ(io().InputQueueCharacters.Size, 2);
  EXPECT_EQ(io().InputQueueCharacters[1], 0xE9);
}

TEST_F(Platform, TheFrameTimeComesFromTheIntegerClock) {
  const std::int64_t first_before = utils::steady_now_ns();
  frame();
  const std::int64_t first_after = utils::steady_now_ns();
  // Longer than the 1/60 s a frame without a measured time gets.
  while (utils::steady_now_ns() - first_after < 20'000'000) {
  }
  const std::int64_t before = utils::steady_now_ns();
  frame();
  const std::int64_t after = utils::steady_now_ns();
  // The time between the two frames' clock readings.
  EXPECT_GE(io().DeltaTime, static_cast<float>((before - first_after) / 1e9) - 1e-6f);
  EXPECT_LE(io().DeltaTime, static_cast<float>((after - first_before) / 1e9) + 1e-6f);
  EXPECT_EQ(io().DisplaySize.x, 640.0f);
  EXPECT_EQ(io().DisplayFramebufferScale.x, 1.0f);
  // Nanoseconds keep their resolution far beyond what a float of
  // milliseconds since boot could hold.
  EXPECT_GT(utils::steady_now_ns(), before);
}

TEST_F(Platform, AskingToMoveTheMouseIsRefusedWithAWarning) {
  test::LogCapture log(logger());
  callbacks.on_cursor(5, 5);
  io().WantSetMousePos = true;
  platform.start_frame(640, 480);
  EXPECT_EQ(io().MousePos.x, -FLT_MAX);
  EXPECT_EQ(log.count("ImGui Set Mouse Pos Not implemented", spdlog::level::warn), 1u);
}

TEST_F(Platform, ClipboardTextGoesBothWays) {
  platform::testing::use_clipboard_backend(platform::testing::ClipboardBackend::in_process);
  struct Restore {
    ~Restore() { platform::testing::use_clipboard_backend(platform::testing::ClipboardBackend::automatic); }
  } restore;
  test::LogCapture log(logger());
  io().SetClipboardTextFn(io().ClipboardUserData, "copied text");
  EXPECT_EQ(log.count("Data set to clipboard successfully"), 1u);
  std::string text;
  ASSERT_TRUE(utils::clipboard::get_text(text));
  EXPECT_EQ(text, "copied text");
  EXPECT_STREQ(io().GetClipboardTextFn(io().ClipboardUserData), "copied text");
  EXPECT_EQ(log.count("Data read from clipboard successfully"), 1u);

  utils::clipboard::set_text("");
  EXPECT_STREQ(io().GetClipboardTextFn(io().ClipboardUserData), "");
  EXPECT_EQ(log.count("Clipboard empty", spdlog::level::warn), 1u);
}

TEST(ContextGuard, DestroysItsOwnContextNotTheCurrentOne) {
  ImGuiContext* other = ImGui::CreateContext();
  {
    ContextGuard guard;
    EXPECT_EQ(ImGui::GetCurrentContext(), guard.context());
    ImGui::SetCurrentContext(other);
  }
  EXPECT_EQ(ImGui::GetCurrentContext(), other) << "the guard left the current context alone";
  ImGui::DestroyContext(other);
}

// A context made the way the program makes it, its font built and its
// display sized, so that frames begin.
void prepare(ContextGuard& guard) {
  ImGuiIO& io = guard.context()->IO;
  unsigned char* pixels = nullptr;
  int width = 0;
  int height = 0;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
  io.DisplaySize = ImVec2(640, 480);
  io.DeltaTime = 0.02f;
}

// The library's layout file is read and written when the library itself
// would: before the first frame, some time after a change, and as the
// context ends, though never by a context that began no frame, nor once a
// caller took its name away.
TEST(ContextGuard, KeepsTheLayoutFileWhenTheLibraryWould) {
  namespace fs = std::filesystem;
  const test::WorkingFolder folder;
  const fs::path file = folder.path() / "imgui.ini";
  { const ContextGuard unused; }
  EXPECT_FALSE(fs::exists(file));

  std::ofstream(file) << "[Window][Form]\nPos=70,80\nSize=300,200\nCollapsed=0\n";
  auto guard = std::make_unique<ContextGuard>();
  prepare(*guard);
  ImGuiIO& io = guard->context()->IO;
  io.IniSavingRate = 0.05f;
  const auto frame = [&] {
    guard->new_frame();
    ImGui::Begin("Form");
    ImGui::End();
    ImGui::Render();
  };
  frame();
  ImGuiWindow* form = ImGui::FindWindowByName("Form");
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->Pos.x, 70.0f);
  EXPECT_EQ(form->Pos.y, 80.0f);

  fs::remove(file);
  frame();
  EXPECT_FALSE(fs::exists(file)) << "nothing changed";
  ImGui::SetWindowPos("Form", ImVec2(150, 160));
  ImGui::MarkIniSettingsDirty();
  frame();
  frame();
  EXPECT_FALSE(fs::exists(file)) << "saved before the library's delay ran out";
  frame();
  EXPECT_NE(test::read_text(file).find("[Window][Form]\nPos=150,160\n"), std::string::npos) << test::read_text(file);
  EXPECT_FALSE(io.WantSaveIniSettings);
  fs::remove(file);
  frame();
  EXPECT_FALSE(fs::exists(file)) << "saved once for one change";

  ImGui::SetWindowPos("Form", ImVec2(200, 210));
  guard.reset();
  EXPECT_NE(test::read_text(file).find("[Window][Form]\nPos=200,210\n"), std::string::npos) << test::read_text(file);

  fs::remove(file);
  guard = std::make_unique<ContextGuard>();
  guard->context()->IO.IniFilename = nullptr;
  prepare(*guard);
  guard->new_frame();
  ImGui::Render();
  guard.reset();
  EXPECT_FALSE(fs::exists(file)) << "written without a name";
}

// `bytes` as the file's whole content, zero bytes too.
void write_bytes(const std::filesystem::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios_base::binary) << bytes;
}

void frame(ContextGuard& guard) {
  guard.new_frame();
  ImGui::Begin("Form");
  ImGui::End();
  ImGui::Render();
}

// Starts a context over the working folder's layout file and draws two
// frames: expects the window "Form" at (70, 80), where the test's layout
// files put it, exactly when the file was `expected` to be taken.
void expect_form_at_saved_place(bool expected) {
  ContextGuard guard;
  prepare(guard);
  EXPECT_NO_THROW(frame(guard));
  EXPECT_NO_THROW(frame(guard));
  const ImGuiWindow* form = ImGui::FindWindowByName("Form");
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->Pos.x == 70.0f && form->Pos.y == 80.0f, expected) << form->Pos.x << "," << form->Pos.y;
}

// A file far larger than any layout (as large as the disk allows, and more)
// is not read, as if it were not there, and told of; the UI's frames go on.
// The library's next save puts a layout in its place.
TEST(ContextGuard, LeavesALayoutFileTooLargeToBeOneUnread) {
  namespace fs = std::filesystem;
  struct Case {
    const char* name;
    std::uint64_t size;  // of a file made sparse past a layout
    const char* linked;  // or else a link to this file of the kernel's
    bool read;
    std::string said;  // why not, as the log tells
  };
  const Case cases[] = {
      {"at the limit", kMaxLayoutFileBytes, nullptr, true, ""},
      {"a byte over", kMaxLayoutFileBytes + 1, nullptr, false,
       "it is 1048577 bytes, more than the 1048576 bytes a layout may have"},
      {"64 GiB", std::uint64_t{64} << 30, nullptr, false,
       "it is 68719476736 bytes, more than the 1048576 bytes a layout may have"},
      // Its size says 0 bytes; it holds 8 for each page the process may address.
      {"a file of the kernel's that says it is empty", 0, "/proc/self/pagemap", false,
       "it holds more than the 1048576 bytes a layout may have"},
  };
  std::string skipped;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const test::WorkingFolder folder;
    const fs::path file = folder.path() / "imgui.ini";
    if (c.linked) {
      fs::create_symlink(c.linked, file);
    } else {
      // Sparse past the layout: the bytes after it are zeros.
      std::ofstream(file) << "[Window][Form]\nPos=70,80\nSize=300,200\nCollapsed=0\n";
      if (::truncate(file.c_str(), static_cast<off_t>(c.size)) != 0) {
        skipped += std::string("the file system takes no file of ") + c.name + "; ";
        continue;
      }
    }
    const test::LogCapture log(logger());
    expect_form_at_saved_place(c.read);
    const std::vector<test::LogLine> told = {
        {spdlog::level::warn, logger()->name(), "Layout file imgui.ini is not read: " + c.said}};
    EXPECT_EQ(log.lines(), c.read ? std::vector<test::LogLine>() : told);
    EXPECT_LT(fs::file_size(file), 1000u) << "no layout put in its place";
  }
  if (!skipped.empty()) GTEST_SKIP() << skipped;
}

// A layout file the user may not write (made read-only to keep a layout)
// stays as it is; in a folder the user may not write, the file there is
// written in place.
TEST(ContextGuard, WritesTheLayoutFileOnlyWhereTheUserMay) {
  namespace fs = std::filesystem;
  const auto perms = [](unsigned mode) { return static_cast<fs::perms>(mode); };
  struct Case {
    const char* name;
    fs::perms file;
    fs::perms folder;
    bool written;
  };
  const Case cases[] = {
      {"read-only file", perms(0444), perms(0755), false},
      {"file in a read-only folder", perms(0644), perms(0555), true},
      {"read-only file in a read-only folder", perms(0444), perms(0555), false},
  };
  const test::TempFolder folder;
  // Root may write anything: the cases run as a user whom permissions bind.
  const auto outcome = test::run_unprivileged(folder.path(), [&] {
    std::string wrong;
    for (const Case& c : cases) {
      const fs::path inside = folder / c.name;
      fs::create_directory(inside);
      const fs::path file = inside / "imgui.ini";
      const std::string kept = "[Window][Form]\nPos=70,80\nSize=300,200\nCollapsed=0\n\n";
      std::ofstream(file) << kept;
      fs::permissions(file, c.file);
      const std::string name = file.string();
      {
        const test::ScopedPermissions mode(inside, c.folder);
        ContextGuard guard;
        guard.context()->IO.IniFilename = name.c_str();
        prepare(guard);
        frame(guard);
        ImGui::SetWindowPos("Form", ImVec2(150, 160));
      }
      const std::string after = test::read_text(file);
      const bool written = after.find("[Window][Form]\nPos=150,160\n") != std::string::npos;
      if (written != c.written || (!c.written && after != kept))
        wrong += std::string(c.name) + ": the file holds " + after + "\n";
      const auto entries = std::distance(fs::directory_iterator(inside), fs::directory_iterator());
      if (entries != 1) wrong += std::string(c.name) + ": " + std::to_string(entries) + " entries\n";
    }
    return wrong;
  });
  if (!outcome.ran) GTEST_SKIP() << outcome.said;
  EXPECT_EQ(outcome.said, "");
}

// A layout the UI library cannot take (one that would crash it at every
// start, or whose values it could not write back) is not loaded, as if
// there were no file, and told of once; the frames go on, and the library's
// next save puts a layout in its place. The library's own layouts, up to
// the limits it writes, and text it passes over are taken. The text is read
// as the library reads it: a type name up to its zero byte and by its hash,
// a count as its format reads it, lines under a line it passes over as part
// of the entry before.
TEST(ContextGuard, LeavesALayoutTheLibraryCannotTakeUnused) {
  namespace fs = std::filesystem;
  // A type name of another spelling that the library's hash takes for "Table".
  const std::string table_by_hash = "Tab6Cb'o";
  ASSERT_EQ(ImHashStr(table_by_hash.c_str()), ImHashStr("Table"));
  const std::string form = "[Window][Form]\nPos=70,80\nSize=300,200\nCollapsed=0\n";
  struct Case {
    const char* name;
    std::string text;  // after a layout of the window "Form"
    std::string why;   // empty: taken
  };
  const auto count = [](int line, const std::string& columns) {
    return "line " + std::to_string(line) + " names a table of " + columns +
           " columns, and the UI library takes 0 to 64";
  };
  const auto width = [](int line, const std::string& value) {
    return "line " + std::to_string(line) + " gives column 0 of a table a width of " + value +
           ", which the UI library cannot write back";
  };
  const Case cases[] = {
      {"a negative count", "[Table][0x00000001,-5]\nColumn 0 Width=10\n", count(5, "-5")},
      {"a count past the storage", "[Table][0x00000001,178956971]\n", count(5, "178956971")},
      {"a count past a table's", "[Table][0x00000001,65]\n", count(5, "65")},
      {"a count the format cuts to a negative int", "[Table][0x00000001,4294967291]\n", count(5, "-5")},
      {"a table named by hash", "[" + table_by_hash + "][0x00000001,-5]\n", count(5, "-5")},
      {"a type up to its zero byte", std::string("[Table\0x][0x00000001,-5]\n", 25), count(5, "-5")},
      {"after CR line ends", "\r\n\r\n[Table][0x00000001,-5]\r\n", count(7, "-5")},
      {"a width with no int", "[Table][0x00000001,2]\nColumn 0 Width=2147483584\n", width(6, "2147483584")},
      {"a width after a line passed over", "[Table][0x00000001,2]\n[]\nColumn 0 UserID=0x1 Width=2147483647\n",
       width(7, "2147483647")},
      {"a table as the library writes it",
       "[Table][0x00000001,64]\nRefScale=13\nColumn 0  Width=2147483583 Visible=1 Order=1 Sort=0v\n"
       "Column 1  Weight=1.0000 Visible=0 Order=0\nColumn 63 Width=-2147483648\n",
       ""},
      {"a table of no columns", "[Table][0x00000001,0]\n", ""},
      {"a column past the count", "[Table][0x00000001,2]\nColumn 2 Width=2147483647\n", ""},
      {"a window of a table's name", "[Window][0x00000001,-5]\n", ""},
      {"a comment", ";[Table][0x00000001,-5]\n", ""},
      {"a header not closed", "[Table][0x00000001,-5] \n", ""},
      {"a table without its identifier", "[Table][1,-5]\n", ""},
      {"a type of no handler", "[Tables][0x00000001,-5]\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool taken = c.why.empty();
    {
      const test::WorkingFolder folder;
      const fs::path file = folder.path() / "imgui.ini";
      write_bytes(file, form + c.text);
      const test::LogCapture log(logger());
      expect_form_at_saved_place(taken);
      const std::vector<test::LogLine> told = {
          {spdlog::level::warn, logger()->name(), "Layout file imgui.ini is not used: " + c.why}};
      EXPECT_EQ(log.lines(), taken ? std::vector<test::LogLine>() : told);
      EXPECT_NE(test::read_text(file).find("[Window][Form]\n"), std::string::npos);
      if (!taken) {
        EXPECT_EQ(test::read_text(file).find("[Table]"), std::string::npos) << "the layout left in place";
      }
    }
    // The layout kept on entering full screen is checked as one from a file.
    const test::ImGuiTestContext context(ImVec2(640, 480));
    const test::LogCapture log(logger());
    EXPECT_EQ(load_layout_text(form + c.text), taken);
    EXPECT_EQ(log.count("Layout is not used: " + c.why, spdlog::level::warn), taken ? 0u : 1u);
  }
}

// Mounts made for one scenario: a tiny file system to fill, the kernel's
// trace files. They take root, and the child process that the scenario runs
// in has mounts of its own, which end with it.
struct Mount {
  const char* type;
  std::filesystem::path at;
  const char* options;
};

test::ChildRun run_with_mounts(const std::vector<Mount>& mounts, const std::function<std::string()>& scenario) {
  if (::geteuid() != 0) return {false, "mounts take root"};
  const auto make_mounts = [&]() -> std::string {
    const auto failed = [](const std::string& what) { return what + ": " + std::strerror(errno); };
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      return failed("no mounts of its own");
    }
    for (const Mount& mount : mounts) {
      if (::mount(mount.type, mount.at.c_str(), mount.type, 0, mount.options) != 0) {
        return failed(std::string("cannot mount ") + mount.type);
      }
    }
    return {};
  };
  // A scenario that waits for ever ends with the child, and fails the test.
  return test::run_in_child(make_mounts, scenario, std::chrono::seconds(30));
}

// On a full file system the layout file keeps the layout it held: with no
// room for a temporary's bytes, and with no room for another file, where a
// write in place would have cut it first.
TEST(ContextGuard, KeepsTheLayoutFileOnAFullFileSystem) {
  namespace fs = std::filesystem;
  struct Case {
    const char* name;
    bool no_file_left;  // every inode is taken too
  };
  const Case cases[] = {{"no space left", false}, {"no space and no file left", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const test::TempFolder folder;
    const fs::path disk = folder / "disk";
    fs::create_directory(disk);
    const auto outcome = run_with_mounts({{"tmpfs", disk, "size=64k,nr_inodes=16"}}, [&]() -> std::string {
      const fs::path file = disk / "imgui.ini";
      const std::string kept = "[Window][Form]\nPos=70,80\nSize=300,200\nCollapsed=0\n\n";
      write_bytes(file, kept);
      const std::string block(4096, 'x');
      const int filler = ::open((disk / "filler").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      while (filler >= 0 && ::write(filler, block.data(), block.size()) > 0) {
      }
      if (filler < 0 || errno != ENOSPC) return std::string("the disk is not filled: ") + std::strerror(errno);
      ::close(filler);
      for (int i = 0; c.no_file_left; ++i) {
        const std::string name = (disk / ("empty" + std::to_string(i))).string();
        const int empty = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (empty < 0) {
          if (errno != ENOSPC) return std::string("the inodes are not used up: ") + std::strerror(errno);
          break;
        }
        ::close(empty);
      }
      {
        const std::string name = file.string();
        ContextGuard guard;
        guard.context()->IO.IniFilename = name.c_str();
        prepare(guard);
        frame(guard);
        ImGui::SetWindowPos("Form", ImVec2(150, 160));
      }
      std::string wrong;
      if (test::read_text(file) != kept) wrong += "the layout file holds " + test::read_text(file) + "\n";
      for (const auto& entry : fs::directory_iterator(disk)) {
        if (entry.path().filename().string().rfind("imgui.ini.", 0) == 0)
          wrong += "left " + entry.path().filename().string() + "\n";
      }
      return wrong;
    });
    if (!outcome.ran) GTEST_SKIP() << "no file system could be filled: " << outcome.said;
    EXPECT_EQ(outcome.said, "");
  }
}

// A layout file that is a link to a "regular" file whose read would wait
// for data that may never come (the kernel's trace pipe) is not read, and
// told of; the frame goes on.
TEST(ContextGuard, LeavesALayoutFileWhoseReadWouldWaitUnread) {
  namespace fs = std::filesystem;
  const test::TempFolder folder;
  const fs::path tracing = folder / "tracing";
  fs::create_directory(tracing);
  const fs::path file = folder / "imgui.ini";
  const auto outcome = run_with_mounts({{"tracefs", tracing, nullptr}}, [&]() -> std::string {
    struct stat info {};
    const fs::path pipe = tracing / "trace_pipe";
    if (::stat(pipe.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return "the trace pipe is not a regular file";
    fs::create_symlink(pipe, file);
    const std::string name = file.string();
    const test::LogCapture log(logger());
    std::string wrong;
    {
      ContextGuard guard;
      guard.context()->IO.IniFilename = name.c_str();
      prepare(guard);
      frame(guard);
      if (ImGui::FindWindowByName("Form")->Pos.x == 70.0f) wrong += "a layout was read\n";
    }
    if (log.lines() != std::vector<test::LogLine>{{spdlog::level::warn, logger()->name(),
                                                   "Layout file " + name + " is not read: reading it would wait"}})
      wrong += "the log holds " + std::to_string(log.lines().size()) + " other lines\n";
    return wrong;
  });
  if (!outcome.ran) GTEST_SKIP() << "no trace pipe could be made: " << outcome.said;
  EXPECT_EQ(outcome.said, "");
}

}  // namespace
}  // namespace corvan::imgui
