#pragma once
// The dockable panels ("widgets"): a named Dear ImGui window with three
// switches (visible, active, title bar) whose contents a derived class draws,
// and the base of the application widgets with their workspace and
// present-view hooks.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/image.hpp"

namespace corvan::k5 {

class IAppService;
class PopupContext;

struct WidgetRect {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  utils::ImgSize size;
};

class IWidgetWindow {
 public:
  explicit IWidgetWindow(std::string_view name);
  virtual ~IWidgetWindow();
  IWidgetWindow(const IWidgetWindow&) = delete;
  IWidgetWindow& operator=(const IWidgetWindow&) = delete;

  // The window's contents, inside the open window.
  virtual void draw_contents() = 0;
  // Per-frame work of an active widget, before its window is drawn.
  virtual void update() {}

  // One frame; called by the widget registry inside the UI frame.
  void draw();

  void set_visible(bool visible) { visible_ = visible; }
  bool is_visible() const { return visible_; }
  void set_active(bool active) { active_ = active; }
  bool is_active() const { return active_; }
  void set_title_bar(bool title_bar) { title_bar_ = title_bar; }
  bool has_title_bar() const { return title_bar_; }
  // Stores the rectangle and applies it at once to the window of this name;
  // called inside a UI frame.
  void set_window_rect(const WidgetRect& rect);
  // Where the window first appears, and how large, when no saved layout
  // places it; without docking, widgets would otherwise all open on one spot,
  // one hiding another.
  void set_first_rect(const WidgetRect& rect) { first_position_ = rect; }

  const std::string& name() const { return name_; }
  // As last drawn or set. A window moved partly off the display keeps 0 for
  // the coordinate that went negative.
  std::uint32_t x() const { return x_; }
  std::uint32_t y() const { return y_; }
  const utils::ImgSize& size() const { return size_; }

 private:
  std::string name_;
  std::uint32_t x_ = 0;
  std::uint32_t y_ = 0;
  utils::ImgSize size_;
  // A rectangle set before the window first existed, applied at its Begin.
  std::optional<WidgetRect> pending_rect_;
  std::optional<WidgetRect> first_position_;
  bool visible_ = true;
  bool active_ = true;
  bool title_bar_ = true;
};

// The base of every application widget.
class WidgetInterface : public IWidgetWindow {
 public:
  explicit WidgetInterface(std::string_view name) : IWidgetWindow(name) {}

  // With the workspace's UI data folder, when a workspace is saved or loaded.
  virtual void save_to_workspace(const std::filesystem::path& folder) { (void)folder; }
  virtual void load_from_workspace(const std::filesystem::path& folder) { (void)folder; }
  virtual void exit_present_view() {}
  virtual void enter_present_view() {}

  // The pop-up queue into which the widget puts the pop-ups it opens, and
  // the application service; both set by the widget loader before the first
  // frame.
  PopupContext* popups = nullptr;
  std::shared_ptr<IAppService> app_service;
};

}  // namespace corvan::k5
