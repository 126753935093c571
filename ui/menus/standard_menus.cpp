/*
 * Defines the File, Presentation and Help menus and the About pop-up. MenuLoader gives each menu
 * the same context and adds them in bar order. The presentation view hides every widget except the
 * camera-move widget and Screen Display, keeps weak pointers to those that were visible, and later
 * shows them again.
 */
#include "ui/menus/standard_menus.hpp"

#include <imgui.h>

#include "ui/context/editor_calls.hpp"
#include "ui/popups/popup.hpp"
#include "ui/services/app_service.hpp"
#include "ui/widgets/layout_manager.hpp"

namespace corvan::k5 {

namespace {

constexpr const char* kCameraMoveWidget = "Camera Move Widget";
constexpr const char* kScreenDisplay = "Screen Display";

}  // namespace

void FileMenu2::draw_items() {
  struct Set {
    const char* label;
    const char* path;
  };
  static constexpr Set sets[] = {
      {"Open White Set", "Assets/White_Arena/White_Arena_2.vomk"},
      {"Open DarkSky Set", "Assets/Dark_Sky_Present_2/Dark_Sky_Present.vomk"},
      {"Open DarkPurple Set", "Assets/darkpurple/darkpurple.vomk"},
  };
  // Each item loads a fixed scene path through the application service.
  for (const Set& set : sets)
    if (ImGui::MenuItem(set.label)) editor_calls::load_workspace(service_of(context().app_service), set.path);
  if (ImGui::MenuItem("Close")) editor_calls::close_button_triggered(service_of(context().app_service));
}

void PresentationMenu2::draw_items() {
  // After disable_menus the menu still opens, but it shows no items.
  if (!is_enabled()) return;
  // MenuItem flips in_present_view_ on a click, and the branch then acts on the new value.
  if (ImGui::MenuItem("Present View", nullptr, &in_present_view_)) {
    if (in_present_view_)
      enter_present_view();
    else
      exit_present_view();
  }
  ImGui::Spacing();
  ImGui::Separator();
  ImGui::Spacing();
  IAppService& service = service_of(context().app_service);
  // The FullScreen item is not drawn while the window is already full screen, because the &&
  // short-circuits before MenuItem.
  if (!service.is_full_screen() && ImGui::MenuItem("FullScreen")) service.set_full_screen(true);
}

void PresentationMenu2::enter_present_view() {
  // Only widgets that are visible at entry are recorded, so hidden ones stay hidden on exit.
  saved_widgets_.clear();
  if (context().layout == nullptr) return;
  for (const auto& widget : context().layout->widgets()) {
    if (!widget) continue;
    if (widget->is_visible()) saved_widgets_.push_back(widget);
    if (widget->name() == kCameraMoveWidget) {
      if (auto* application_widget = dynamic_cast<WidgetInterface*>(widget.get()))
        application_widget->enter_present_view();
    }
    // The camera-move widget and Screen Display keep their visibility; every other widget is
    // hidden.
    if (widget->name() != kCameraMoveWidget && widget->name() != kScreenDisplay) widget->set_visible(false);
  }
}

void PresentationMenu2::exit_present_view() {
  for (const auto& saved : saved_widgets_) {
    // Widgets destroyed since entering are skipped through the expired weak pointer.
    auto widget = saved.lock();
    if (!widget) continue;
    widget->set_visible(true);
    if (widget->name() == kCameraMoveWidget) {
      if (auto* application_widget = dynamic_cast<WidgetInterface*>(widget.get()))
        application_widget->exit_present_view();
    }
  }
}

void HelpMenu::draw_items() {
  // Without a pop-up queue in the context, the item does nothing.
  if (ImGui::MenuItem("About") && context().popups != nullptr)
    context().popups->add_popup(std::make_unique<AboutPopUp>());
}

void MenuLoader::load(std::shared_ptr<IMenuCollections> collection) {
  const MenuContext context = collection->context();
  auto file = std::make_shared<FileMenu2>();
  file->set_context(context);
  auto presentation = std::make_shared<PresentationMenu2>();
  presentation->set_context(context);
  auto help = std::make_shared<HelpMenu>();
  help->set_context(context);
  // The order of these calls is the order of the menus on the bar.
  collection->add_menu(file);
  collection->add_menu(presentation);
  collection->add_menu(help);
}

std::unique_ptr<IMenuLoader> create_menu_loader() { return std::make_unique<MenuLoader>(); }

AboutInfo about_info() {
  return AboutInfo{"About K5 Editor", "K5 Editor (Halvern), live presentation edition", "0.0.1.3-beta"};
}

AboutPopUp::AboutPopUp() : IPopUp(about_info().title, true) {}

void AboutPopUp::exec_code() {
  const AboutInfo info = about_info();
  ImGui::TextUnformatted(info.edition.c_str());
  ImGui::Text("Version  %s", info.version.c_str());
  ImGui::TextUnformatted("A live 3-D presentation editor: scenes, virtual screens and camera moves.");
  // The OK button closes the pop-up.
  if (ImGui::Button("OK", ImVec2(40, 26))) close();
}

}  // namespace corvan::k5
