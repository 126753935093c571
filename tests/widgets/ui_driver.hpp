#pragma once
// Draws UI frames without a renderer and clicks the widgets' items where the
// last frame drew them, as a user's mouse would.

#include <gtest/gtest.h>
#include <imgui.h>

#include <functional>
#include <string>

#include "support/imgui_context.hpp"
#include "widgets/common/im_items.hpp"

namespace corvan::test {

class UiDriver {
 public:
  UiDriver() : context_(ImVec2(1280, 900)) {}
  UiDriver(const UiDriver&) = delete;
  UiDriver& operator=(const UiDriver&) = delete;

  ImGuiContext* context() const { return context_.get(); }

  // One frame; the items it drew are the ones a later click can find.
  void frame(const std::function<void()>& draw) {
    recorder_.clear();
    ImGui::NewFrame();
    draw();
    ImGui::Render();
  }
  // Frames until the drawn windows have settled (a new window is hidden for
  // its first frame and auto-sized in the next).
  void settle(const std::function<void()>& draw) {
    for (int i = 0; i < 3; ++i) frame(draw);
  }
  // Clicks the `index`th item of that label where it settles: the mouse
  // moves there, goes down in one frame and up in the next.
  bool click(const std::string& label, const std::function<void()>& draw, std::size_t index = 0) {
    settle(draw);
    const k5::im::DrawnItem* item = recorder_.find(label, index);
    if (item == nullptr) {
      ADD_FAILURE() << "no item '" << label << "' was drawn";
      return false;
    }
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2((item->min.x + item->max.x) / 2, (item->min.y + item->max.y) / 2);
    frame(draw);
    io.MouseDown[0] = true;
    frame(draw);
    io.MouseDown[0] = false;
    frame(draw);
    io.MousePos = ImVec2(-1, -1);
    return true;
  }
  // Clicks at a point of the screen.
  void click_at(ImVec2 point, const std::function<void()>& draw) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = point;
    frame(draw);
    io.MouseDown[0] = true;
    frame(draw);
    io.MouseDown[0] = false;
    frame(draw);
    io.MousePos = ImVec2(-1, -1);
  }
  bool drawn(const std::string& label) const { return recorder_.find(label) != nullptr; }
  const k5::im::ItemRecorder& items() const { return recorder_; }

 private:
  ImGuiTestContext context_;
  k5::im::ItemRecorder recorder_;
};

}  // namespace corvan::test
