#pragma once
// "File", "Presentation" and "Help", and the About box.

#include <memory>
#include <string>
#include <vector>

#include "ui/menus/menu.hpp"
#include "ui/popups/popup.hpp"

namespace corvan::k5 {

class IWidgetWindow;

// Opens one of the shipped presentation sets, or asks to close the program.
class FileMenu2 : public MenuInterface {
 public:
  FileMenu2() : MenuInterface("File") {}
  void draw_items() override;
};

// The present view (only "Camera Move Widget" and "Screen Display" stay
// visible) and the switch to full screen.
class PresentationMenu2 : public MenuInterface {
 public:
  PresentationMenu2() : MenuInterface("Presentation") {}
  void draw_items() override;

  void enter_present_view();
  void exit_present_view();
  bool in_present_view() const { return in_present_view_; }

 private:
  bool in_present_view_ = false;
  std::vector<std::weak_ptr<IWidgetWindow>> saved_widgets_;
};

class HelpMenu : public MenuInterface {
 public:
  HelpMenu() : MenuInterface("Help") {}
  void draw_items() override;
};

struct AboutInfo {
  std::string title;
  std::string edition;
  std::string version;
};

AboutInfo about_info();

class AboutPopUp : public IPopUp {
 public:
  AboutPopUp();
  void exec_code() override;
};

}  // namespace corvan::k5
