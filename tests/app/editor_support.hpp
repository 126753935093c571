#pragma once
// What the editor's tests share: fresh folders for a start of the editor,
// the main window resized as a user would, and where a frame draws an item.

#include <gtest/gtest.h>
#include <imgui.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/win32_window.hpp"
#include "widgets/common/im_items.hpp"

#include "support/scoped_variable.hpp"
#include "support/temp_folder.hpp"

namespace corvan::k5 {

// A fresh working folder and home for one start of the editor: what it reads
// and writes there (layout files, the log, settings) starts empty.
class FreshFolders {
 public:
  FreshFolders() : home_("HOME", (folder_ / "home").string()) {
    std::filesystem::create_directories(folder_ / "home");
    std::filesystem::create_directories(folder_ / "work");
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(folder_ / "work");
  }
  ~FreshFolders() { std::filesystem::current_path(previous_); }
  FreshFolders(const FreshFolders&) = delete;
  FreshFolders& operator=(const FreshFolders&) = delete;

  std::filesystem::path work() const { return folder_ / "work"; }
  std::filesystem::path home() const { return folder_ / "home"; }

 private:
  test::TempFolder folder_;
  test::ScopedVariable home_;
  std::filesystem::path previous_;
};

// Sets the main window's client size as a user dragging its border would.
inline void resize_window(HWND window, int width, int height) {
  WINDOWPLACEMENT placement{};
  placement.length = sizeof(placement);
  ASSERT_TRUE(GetWindowPlacement(window, &placement));
  placement.showCmd = SW_SHOWNORMAL;
  placement.rcNormalPosition.right = placement.rcNormalPosition.left + width;
  placement.rcNormalPosition.bottom = placement.rcNormalPosition.top + height;
  ASSERT_TRUE(SetWindowPlacement(window, &placement));
}

// The item of that label (the `index`th of them) as the frame `draw_frame`
// draws places it: the widgets' items record where they are drawn.
template <class Frame>
std::optional<im::DrawnItem> drawn_item(Frame&& draw_frame, const std::string& label, std::size_t index = 0) {
  im::ItemRecorder recorder;
  draw_frame();
  const im::DrawnItem* item = recorder.find(label, index);
  return item ? std::optional<im::DrawnItem>(*item) : std::nullopt;
}

inline ImVec2 centre(const im::DrawnItem& item) {
  return ImVec2((item.min.x + item.max.x) / 2, (item.min.y + item.max.y) / 2);
}

}  // namespace corvan::k5
