// The pickers run on their own tasks; poll hands each result to the callback
// installed when that picker was opened.
#include "app/file_explorer.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include "app/file_explorer_impl.hpp"
#include "support/fake_dialog_program.hpp"
#include "support/log_capture.hpp"

namespace corvan::k5 {
namespace {

using platform::testing::FileDialogRequest;
using test::ScopedDialogAnswer;
using Result = std::optional<std::string>;

// Polls until `done` holds or two seconds have passed.
template <class Done>
bool poll_until(FileExplorer& explorer, Done done) {
  // Polls every 2 ms until `done` holds or five seconds pass; the final call to `done` after the
  // loop still counts a result that arrived just at the deadline.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    explorer.poll();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return done();
}

// One row of the table: the extensions handed to set_extensions and the text that extensions()
// must then return.
struct ExtensionCase {
  std::vector<std::string> given;
  std::string text;
};

TEST(FileExplorer, ExtensionsBecomeTheDefaultExtensionText) {
  // Each leading dot is dropped and the names are joined by single spaces, so ".tar.gz" keeps its
  // inner dot and an empty list gives an empty text.
  const ExtensionCase cases[] = {
      {{".json"}, "json"}, {{".vomk", ".json"}, "vomk json"}, {{}, ""}, {{".tar.gz"}, "tar.gz"}};
  WindowsFileExpImpl impl;
  // Before any set_extensions call, a fresh impl already reports "doc docx".
  EXPECT_EQ(impl.extensions(), "doc docx");
  for (const auto& c : cases) {
    impl.set_extensions(c.given);
    EXPECT_EQ(impl.extensions(), c.text);
  }
}

// Checks that file type 4 is accepted and that 7 is ignored, and that the file picker's request
// carries the same nine filters each time it is opened.
TEST(FileExplorer, OnlyTheFirstSixFileTypesArePreselected) {
  std::mutex mutex;
  std::vector<FileDialogRequest> seen;
  // The answer runs on the picker's own task, so `seen` is guarded by the mutex that the test also
  // takes before reading it.
  ScopedDialogAnswer answer([&](const FileDialogRequest& request) {
    std::lock_guard lock(mutex);
    seen.push_back(request);
    return Result("/x");
  });
  FileExplorer explorer;
  explorer.set_pick_file(true);
  int results = 0;
  explorer.set_callback([&](const Result&) { ++results; });
  explorer.set_file_type(4);
  explorer.open_file_explorer();
  // Both pickers must have delivered their result before the second file type is tried, so the two
  // recorded requests belong to separate openings.
  ASSERT_TRUE(poll_until(explorer, [&] { return results == 1; }));
  explorer.set_file_type(7);  // keeps 4
  EXPECT_EQ(explorer.impl().file_type(), 4);
  explorer.open_file_explorer();
  ASSERT_TRUE(poll_until(explorer, [&] { return results == 2; }));
  std::lock_guard lock(mutex);
  ASSERT_EQ(seen.size(), 2u);
  for (const auto& request : seen) {
    EXPECT_FALSE(request.pick_folder);
    ASSERT_EQ(request.filters.size(), 9u);
    EXPECT_EQ(request.filters[0].first, "JSON file (*.json)");
    EXPECT_EQ(request.filters[5].first, "K5 Editor Workspace (*.vomk)");
  }
}

// A folder pick gets no filters, and the chosen path, non-ASCII letters included, comes back byte
// for byte.
TEST(FileExplorer, FolderPickerHasNoFiltersAndShowsTitleAndStart) {
  FileDialogRequest seen;
  ScopedDialogAnswer answer([&](const FileDialogRequest& request) {
    seen = request;
    return Result("/home/ünïcode folder");
  });
  FileExplorer explorer;
  explorer.set_pick_file(false);
  explorer.set_title("Choose Workspace");
  explorer.set_default_path("/home");
  Result got;
  explorer.set_callback([&](const Result& path) { got = path; });
  explorer.open_file_explorer();
  ASSERT_TRUE(poll_until(explorer, [&] { return got.has_value(); }));
  EXPECT_EQ(*got, "/home/ünïcode folder");
  EXPECT_TRUE(seen.pick_folder);
  EXPECT_TRUE(seen.filters.empty());
  EXPECT_EQ(seen.title, "Choose Workspace");
  EXPECT_EQ(seen.start_folder, "/home");
  // Once poll has handed over the only result, no picker counts as running.
  EXPECT_FALSE(explorer.running());
}

TEST(FileExplorer, CancelHandsOverNothingOnceAndLogs) {
  ScopedDialogAnswer answer([](const FileDialogRequest&) { return Result(); });
  test::LogCapture log(app_logger());
  FileExplorer explorer;
  int calls = 0;
  // Starting from a value makes it visible whether the callback really received an empty optional.
  Result got = "unset";
  explorer.set_callback([&](const Result& path) {
    ++calls;
    got = path;
  });
  explorer.open_file_explorer();
  ASSERT_TRUE(poll_until(explorer, [&] { return calls == 1; }));
  // An extra poll after the delivery must not call the callback a second time.
  explorer.poll();
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(got.has_value());
  EXPECT_EQ(log.count("File Explorer Close"), 1u);
}

TEST(FileExplorer, SecondPickerOpensBesideTheFirstAndNeitherResultIsLost) {
  std::promise<void> release_first;
  auto first_released = release_first.get_future().share();
  // Only the picker titled "first" blocks on the shared future, so "second" finishes first while
  // "first" is still open.
  ScopedDialogAnswer answer([first_released](const FileDialogRequest& request) {
    if (request.title == "first") first_released.wait();
    return Result("/chosen/" + request.title);
  });
  FileExplorer explorer;
  std::mutex mutex;
  std::vector<std::string> delivered;
  const auto record = [&](const Result& path) {
    std::lock_guard lock(mutex);
    delivered.push_back(path.value_or("<none>"));
  };
  explorer.set_title("first");
  explorer.set_callback(record);
  explorer.open_file_explorer();
  explorer.set_title("second");
  explorer.set_callback(record);
  const auto before = std::chrono::steady_clock::now();
  explorer.open_file_explorer();  // must not wait for the first picker
  // Opening the second picker must return within a second while the first is still blocked.
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(1));
  ASSERT_TRUE(poll_until(explorer, [&] {
    std::lock_guard lock(mutex);
    return delivered.size() == 1;
  }));
  // The blocked first picker still counts as running after the second result has been delivered.
  EXPECT_TRUE(explorer.running());
  release_first.set_value();
  ASSERT_TRUE(poll_until(explorer, [&] {
    std::lock_guard lock(mutex);
    return delivered.size() == 2;
  }));
  // Results arrive in the order the pickers finished, not the order they were opened.
  EXPECT_EQ(delivered, (std::vector<std::string>{"/chosen/second", "/chosen/first"}));
}

// The first callback throws; the exception is logged once and must not stop the second result from
// being delivered.
TEST(FileExplorer, AThrowingCallbackLosesNoOtherResult) {
  ScopedDialogAnswer answer([](const FileDialogRequest& request) { return Result("/chosen/" + request.title); });
  test::LogCapture log(app_logger());
  FileExplorer explorer;
  std::mutex mutex;
  std::vector<std::string> delivered;
  explorer.set_title("first");
  explorer.set_callback([](const Result&) { throw std::runtime_error("callback broke"); });
  explorer.open_file_explorer();
  explorer.set_title("second");
  explorer.set_callback([&](const Result& path) {
    std::lock_guard lock(mutex);
    delivered.push_back(path.value_or("<none>"));
  });
  explorer.open_file_explorer();
  // Both may finish before the same poll; the second result must arrive all the same.
  EXPECT_TRUE(poll_until(explorer, [&] {
    std::lock_guard lock(mutex);
    // The test also waits for running() to turn false, so the first picker's throwing delivery has
    // happened before the log counts are checked.
    return delivered.size() == 1 && !explorer.running();
  }));
  EXPECT_EQ(delivered, std::vector<std::string>{"/chosen/second"});
  EXPECT_FALSE(explorer.running());
  EXPECT_EQ(log.count("File Explorer Callback Failed callback broke"), 1u);
  // Each of the two pickers logs its close, including the one whose callback threw.
  EXPECT_EQ(log.count("File Explorer Close"), 2u);
}

// The explorer is destroyed while the fake dialog program is still open; its callback must never
// run, and destruction must not hold the test for ten seconds.
TEST(FileExplorer, DestructionEndsAnOpenDialogProgram) {
  test::FakeDialogProgram program("/never", 0, 30);
  const auto before = std::chrono::steady_clock::now();
  {
    FileExplorer explorer;
    explorer.set_callback([](const Result&) { FAIL() << "no result after destruction"; });
    explorer.open_file_explorer();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The fake program records arguments once it has been started, so the explorer is destroyed
    // only after the dialog process really exists.
    while (program.arguments().empty() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_FALSE(program.arguments().empty());
  }
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(10));
}

}  // namespace
}  // namespace corvan::k5
