/*
 * Builds the menu bar's menus through the menu loader, which pushes them into menus_ via a
 * MenuCollection that holds a reference to that vector; the collection is only used during
 * construction. draw wraps each menu in run_guarded, so a throwing menu is reported on the pop-up
 * queue under its name and the menus after it are still drawn.
 */
#include "ui/menus/menu_bar.hpp"

#include <imgui.h>

#include "ui/popups/callback_guard.hpp"

namespace corvan::k5 {

namespace {

// Fills the menu bar's list during building.
class MenuCollection final : public IMenuCollections {
 public:
  MenuCollection(std::vector<std::shared_ptr<MenuInterface>>& menus, MenuContext context)
      : menus_(menus), context_(std::move(context)) {}
  MenuContext context() override { return context_; }
  void add_menu(const std::shared_ptr<MenuInterface>& menu) override { menus_.push_back(menu); }

 private:
  std::vector<std::shared_ptr<MenuInterface>>& menus_;
  MenuContext context_;
};

}  // namespace

void MenuInterface::draw() {
  // EndMenu is called only when BeginMenu returned true, as Dear ImGui requires.
  if (ImGui::BeginMenu(name_.c_str(), true)) {
    draw_items();
    ImGui::EndMenu();
  }
}

MenuBar::MenuBar(LayoutManager& layout, PopupContext& popups, const std::shared_ptr<IAppService>& app_service)
    : layout_(&layout), popups_(&popups), app_service_(app_service) {
  auto loader = create_menu_loader();
  loader->load(std::make_shared<MenuCollection>(menus_, MenuContext{app_service_, layout_, popups_}));
}

void MenuBar::draw() {
  // When the bar cannot begin, nothing is drawn and EndMainMenuBar is not called.
  if (!ImGui::BeginMainMenuBar()) return;
  for (const auto& menu : menus_) run_guarded(popups_, menu->name(), [&] { menu->draw(); });
  ImGui::EndMainMenuBar();
}

void MenuBar::enable_menus() {
  for (const auto& menu : menus_) menu->set_enabled(true);
}

void MenuBar::disable_menus() {
  for (const auto& menu : menus_) menu->set_enabled(false);
}

}  // namespace corvan::k5
