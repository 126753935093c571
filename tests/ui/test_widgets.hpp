/*
 * Two widget windows for UI tests. CountingWidget counts its update and draw_contents calls and
 * logs each workspace and present-view hook as a string in call order. Its optional on_update and
 * on_contents functions let a test run its own code inside those steps. PlainWidget derives from
 * IWidgetWindow directly and draws nothing.
 */
#pragma once
// Widgets for UI tests: they count their steps and hooks.

#include <imgui.h>

#include <functional>
#include <string>
#include <vector>

#include "ui/widgets/widget_window.hpp"

namespace corvan::test {

class CountingWidget : public k5::WidgetInterface {
 public:
  explicit CountingWidget(std::string_view name) : WidgetInterface(name) {}
  void update() override {
    ++updates;
    if (on_update) on_update();
  }
  void draw_contents() override {
    ++contents;
    ImGui::TextUnformatted(name().c_str());
    if (on_contents) on_contents();
  }
  // Each hook appends one entry ("save <folder>", "load <folder>", "enter", "exit"), so a test can
  // compare the whole sequence of hooks with one vector.
  void save_to_workspace(const std::filesystem::path& folder) override { hooks.push_back("save " + folder.string()); }
  void load_from_workspace(const std::filesystem::path& folder) override { hooks.push_back("load " + folder.string()); }
  void enter_present_view() override { hooks.push_back("enter"); }
  void exit_present_view() override { hooks.push_back("exit"); }

  int updates = 0;
  int contents = 0;
  std::vector<std::string> hooks;
  std::function<void()> on_update;
  std::function<void()> on_contents;
};

// A plain window without the application widget's hooks.
class PlainWidget : public k5::IWidgetWindow {
 public:
  explicit PlainWidget(std::string_view name) : IWidgetWindow(name) {}
  void draw_contents() override {}
};

}  // namespace corvan::test
