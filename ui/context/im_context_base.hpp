#pragma once
// The host of everything the user interface shows: plug-in loader, widget
// registry, pop-up queue and menu bar; draws one UI frame at a time and
// switches between the normal layout and the full-screen presentation layout.

#include <map>
#include <memory>
#include <string>

#include "ui/menus/menu_bar.hpp"
#include "ui/popups/popup.hpp"
#include "ui/widgets/layout_manager.hpp"
#include "ui/widgets/widget_loader.hpp"

namespace corvan::k5 {

class IAppService;

class ImContextBase {
 public:
  // Sets the style, loads the UI font and the filter plug-ins, creates the
  // widgets and menus and registers the plug-ins' filter serializers. Needs
  // the program's Dear ImGui context to be current.
  ImContextBase(std::shared_ptr<IAppService> app_service, std::unique_ptr<ImWidgetLoader> widget_loader);
  ~ImContextBase();
  ImContextBase(const ImContextBase&) = delete;
  ImContextBase& operator=(const ImContextBase&) = delete;

  // One UI frame's contents, between ImGui::NewFrame and ImGui::Render.
  void draw();

  // Only "Screen Display", over the whole window, without dock space and
  // menu bar; the window layout is saved to layout_file on entering and
  // restored on leaving, from memory.
  void enter_present_layout();
  void exit_present_layout();
  // Menus disabled and every widget but "Screen Display" inactive.
  void enter_screen_only();
  void leave_screen_only();

  LayoutManager& layout() { return layout_; }
  PopupContext& popups() { return popups_; }
  MenuBar& menu_bar() { return menu_bar_; }
  IFilterPluginLoader& plugin_loader() { return *flt_loader_; }
  bool in_present_layout() const { return full_screen_; }

  // "Init_Settings.ini" in the working folder.
  static constexpr const char* layout_file = "Init_Settings.ini";

 private:
  static std::string plugins_path();
  void load_widgets();
  static void apply_style();
  static void load_font(float size, const std::string& folder);

  std::shared_ptr<IAppService> app_service_;
  std::unique_ptr<IFilterPluginLoader> flt_loader_;
  LayoutManager layout_;
  PopupContext popups_;
  MenuBar menu_bar_;
  bool full_screen_ = false;
  bool screen_display_pinned_ = false;
  std::map<IWidgetWindow*, bool> saved_visibility_;
  std::string entered_layout_;  // of the last entering of the full-screen layout
  std::unique_ptr<ImWidgetLoader> widget_loader_;
  bool serializers_registered_ = false;
  bool menu_bar_shown_ = false;  // in the frame before
};

}  // namespace corvan::k5
