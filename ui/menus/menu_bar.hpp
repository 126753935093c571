#pragma once
// The main window's menu bar.

#include <memory>
#include <vector>

#include "ui/menus/menu.hpp"

namespace corvan::k5 {

class MenuBar {
 public:
  // Builds the menus with the menu loader.
  MenuBar(LayoutManager& layout, PopupContext& popups, const std::shared_ptr<IAppService>& app_service);

  // The bar with every menu in bar order. A menu item whose action throws is
  // reported in a notification; the other menus are still drawn.
  void draw();
  void enable_menus();
  void disable_menus();

  const std::vector<std::shared_ptr<MenuInterface>>& menus() const { return menus_; }

 private:
  LayoutManager* layout_;
  PopupContext* popups_;
  std::shared_ptr<IAppService> app_service_;
  std::vector<std::shared_ptr<MenuInterface>> menus_;
};

}  // namespace corvan::k5
