// The application service's file selection: the callback runs on the
// watcher thread only for a chosen path, and no watcher outlives the service.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "app/app_service_impl.hpp"
#include "support/fake_dialog_program.hpp"
#include "support/log_capture.hpp"
#include "support/temp_folder.hpp"

namespace corvan::k5 {
namespace {

using platform::testing::FileDialogRequest;
using Result = std::optional<std::string>;

// Stands in for the window's full-screen switch: `state` is what the service reads back, and
// `calls` keeps every value it was told to set, in order.
struct FullScreenLog {
  bool state = false;
  std::vector<bool> calls;
};

// The backend getter always answers null, so every task that needs a UI root finds none; the
// full-screen lambdas capture `log` by reference, so it must outlive the service.
std::unique_ptr<AppServiceImpl> make_service(FullScreenLog& log) {
  return std::make_unique<AppServiceImpl>(
      AppServiceImpl::ContextAccess{[] { return static_cast<AppBackend*>(nullptr); }, [&log] { return log.state; },
                                    [&log](bool on) {
                                      log.calls.push_back(on);
                                      log.state = on;
                                    }});
}

// A workspace request starting in "/start" with the ".vomk" filter; the first test checks the
// dialog receives both, the filter shown as "K5 Editor Workspace (*.vomk)".
ui::FileSelectCreateInfo request(const std::string& title) {
  return ui::FileSelectCreateInfo{title, true, std::string("/start"), {".vomk"}, 6};
}

// Polls every 2 ms for up to five seconds, then asks once more, so a condition that turns true
// right at the deadline still counts.
bool wait_until(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return done();
}

// The promise carries the callback's thread id along with the result; an id differing from the
// test's proves the callback ran on a watcher thread, and the watcher count must then fall to
// zero.
TEST(AppServiceSelectFile, ChosenPathReachesTheCallbackOnTheWatcherThread) {
  test::ScopedDialogAnswer answer([](const FileDialogRequest& r) {
    EXPECT_EQ(r.start_folder, "/start");
    EXPECT_EQ(r.filters.at(0).first, "K5 Editor Workspace (*.vomk)");
    return Result("/shows/Tour/Tour.vomk");
  });
  FullScreenLog screen;
  auto service = make_service(screen);
  std::promise<std::pair<ui::FileRetInfo, std::thread::id>> got;
  service->select_file(request("Open Workspace"), [&got](ui::FileRetInfo&& info) {
    got.set_value({std::move(info), std::this_thread::get_id()});
  });
  auto future = got.get_future();
  ASSERT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  const auto [info, thread] = future.get();
  EXPECT_EQ(info.status, 1);
  EXPECT_EQ(info.message, "OK");
  EXPECT_EQ(info.path, "/shows/Tour/Tour.vomk");
  EXPECT_NE(thread, std::this_thread::get_id());
  EXPECT_TRUE(wait_until([&] { return service->watchers().active() == 0; }));
}

// Only the title and start folder are set, so the dialog should be asked for one file rather than
// a folder, with "Word Document (*.doc)" as its first filter.
TEST(AppServiceSelectFile, ARequestLeftAtItsDefaultsAsksForOneFileOfTheFirstType) {
  std::promise<FileDialogRequest> asked;
  test::ScopedDialogAnswer answer([&asked](const FileDialogRequest& r) {
    asked.set_value(r);
    return Result("/start/a.doc");
  });
  FullScreenLog screen;
  auto service = make_service(screen);
  ui::FileSelectCreateInfo info;
  info.title = "Open";
  info.default_path = "/start";
  std::promise<ui::FileRetInfo> got;
  service->select_file(info, [&got](ui::FileRetInfo&& result) { got.set_value(std::move(result)); });
  auto request_future = asked.get_future();
  ASSERT_EQ(request_future.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  const FileDialogRequest request = request_future.get();
  EXPECT_FALSE(request.pick_folder);
  ASSERT_FALSE(request.filters.empty());
  EXPECT_EQ(request.filters.front().first, "Word Document (*.doc)");
  auto result_future = got.get_future();
  ASSERT_EQ(result_future.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  const ui::FileRetInfo result = result_future.get();
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.message, "OK");
  EXPECT_EQ(result.path, "/start/a.doc");
  EXPECT_TRUE(wait_until([&] { return service->watchers().active() == 0; }));
}

// The dialog answers with an empty optional, as a cancel would.
TEST(AppServiceSelectFile, CancelEndsTheWatcherWithoutACall) {
  test::ScopedDialogAnswer answer([](const FileDialogRequest&) { return Result(); });
  auto sink = test::install_capturing_app_logger();
  FullScreenLog screen;
  auto service = make_service(screen);
  std::atomic<int> calls = 0;
  service->select_file(request("x"), [&calls](ui::FileRetInfo&&) { ++calls; });
  // With no callback to wait on, the log's "File Run Over" line marks the watcher's end; the
  // callback count is read only after it.
  EXPECT_TRUE(wait_until([&] { return sink->count("File Run Over") == 1; }));
  EXPECT_EQ(calls.load(), 0);
  EXPECT_EQ(sink->count("File Explorer Close"), 1u);
}

// The first dialog blocks until `release` is set, so the second must finish while the first is
// still open; the order "/second", "/first" shows they ran side by side and neither result was
// dropped.
TEST(AppServiceSelectFile, SecondSelectionWhileTheFirstIsOpenLosesNothing) {
  std::promise<void> release;
  auto released = release.get_future().share();
  // The shared future is captured by value, so each dialog thread's copy of the lambda waits on
  // the same release.
  test::ScopedDialogAnswer answer([released](const FileDialogRequest& r) {
    if (r.title == "first") released.wait();
    return Result("/" + r.title);
  });
  FullScreenLog screen;
  auto service = make_service(screen);
  std::mutex mutex;
  std::vector<std::string> paths;
  const auto record = [&](ui::FileRetInfo&& info) {
    std::lock_guard lock(mutex);
    paths.push_back(info.path);
  };
  service->select_file(request("first"), record);
  service->select_file(request("second"), record);
  ASSERT_TRUE(wait_until([&] {
    std::lock_guard lock(mutex);
    return paths.size() == 1;
  }));
  // Released only after the second result has arrived, which fixes the order the paths are
  // recorded in.
  release.set_value();
  ASSERT_TRUE(wait_until([&] {
    std::lock_guard lock(mutex);
    return paths.size() == 2;
  }));
  EXPECT_EQ(paths, (std::vector<std::string>{"/second", "/first"}));
}

// Once the fake program has received its arguments, the dialog is open; destroying the service
// must then return within five seconds and never deliver a result.
TEST(AppServiceSelectFile, DestroyingTheServiceEndsOpenDialogsAndWatchers) {
  test::FakeDialogProgram program("/never", 0, 30);
  FullScreenLog screen;
  auto service = make_service(screen);
  service->select_file(request("x"), [](ui::FileRetInfo&&) { ADD_FAILURE() << "no result after destruction"; });
  ASSERT_TRUE(wait_until([&] { return !program.arguments().empty(); }));
  const auto before = std::chrono::steady_clock::now();
  service.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
}

// The null backend does not stop full-screen switching: each call reaches the setter, and `calls`
// records true, then false.
TEST(AppServiceFullScreen, SwitchesTheWindowEvenWithoutAUiRoot) {
  FullScreenLog screen;
  auto service = make_service(screen);
  EXPECT_FALSE(service->is_full_screen());
  service->set_full_screen(true);
  EXPECT_TRUE(service->is_full_screen());
  service->set_full_screen(false);
  EXPECT_EQ(screen.calls, (std::vector<bool>{true, false}));
}

// With no UI root, each workspace command logs "IMContext Not Lock" once instead of opening its
// dialog, and no presentation output is started.
TEST(AppServiceTasks, WorkspaceCommandsWithoutAUiRootDoNothing) {
  auto sink = test::install_capturing_app_logger();
  FullScreenLog screen;
  auto service = make_service(screen);
  service->workspace_tasks().open_load_workspace();
  service->workspace_tasks().open_save_workspace();
  EXPECT_EQ(sink->count("IMContext Not Lock"), 2u);
  EXPECT_FALSE(service->action_tasks().presentation().is_output_running());
}

TEST(AppServiceTasks, SettingsAreNotKeptYet) {
  // Loading and saving the settings write nothing and leave nothing unsaved.
  test::WorkingFolder folder;
  FullScreenLog screen;
  auto service = make_service(screen);
  auto& settings = service->action_tasks().settings();
  settings.load_settings();
  EXPECT_FALSE(settings.has_unsaved_settings());
  settings.save_settings();
  EXPECT_FALSE(settings.has_unsaved_settings());
  // The working folder is still empty, so neither call wrote a file.
  EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

}  // namespace
}  // namespace corvan::k5
