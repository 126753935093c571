#pragma once
// The menus of the main menu bar and the loader that builds them.

#include <memory>
#include <string>
#include <string_view>

namespace corvan::k5 {

class IAppService;
class LayoutManager;
class PopupContext;

struct MenuContext {
  std::shared_ptr<IAppService> app_service;
  LayoutManager* layout = nullptr;  // not owned
  PopupContext* popups = nullptr;   // not owned
};

class MenuInterface {
 public:
  explicit MenuInterface(std::string_view name) : name_(name) {}
  virtual ~MenuInterface() = default;
  MenuInterface(const MenuInterface&) = delete;
  MenuInterface& operator=(const MenuInterface&) = delete;

  // Draws the items of the open menu and carries out the chosen one.
  virtual void draw_items() = 0;

  // The menu on the bar, with its items while it is open.
  void draw();
  void set_context(MenuContext context) { context_ = std::move(context); }
  const MenuContext& context() const { return context_; }
  const std::string& name() const { return name_; }
  void set_enabled(bool enabled) { enabled_ = enabled; }
  bool is_enabled() const { return enabled_; }

 private:
  std::string name_;
  MenuContext context_;
  bool enabled_ = true;
};

class IMenuCollections {
 public:
  virtual ~IMenuCollections() = default;
  virtual MenuContext context() = 0;
  virtual void add_menu(const std::shared_ptr<MenuInterface>& menu) = 0;
};

class IMenuLoader {
 public:
  virtual ~IMenuLoader() = default;
  virtual void load(std::shared_ptr<IMenuCollections> collection) = 0;
};

// Builds "File", "Presentation" and "Help".
class MenuLoader : public IMenuLoader {
 public:
  void load(std::shared_ptr<IMenuCollections> collection) override;
};

std::unique_ptr<IMenuLoader> create_menu_loader();

}  // namespace corvan::k5
