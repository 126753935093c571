#include "app/app_controller.hpp"

#include <filesystem>

#include "foundation/image.hpp"
#include "ui/context/im_context_base.hpp"
#include "ui/context/input_handler.hpp"
#include "ui/widgets/layout_manager.hpp"

namespace corvan::k5 {

namespace {

// The user interface's access to the main window, through its service.
class SurfaceInpHandler final : public ui_context::InputHandler {
 public:
  explicit SurfaceInpHandler(IWindowService* window) : window_(window) {}
  void set_input_callbacks(const backend::SurfaceInputcallbacks& callbacks) override {
    window_->set_input_callbacks(callbacks);
  }
  bool is_full_screen() override { return window_->is_full_screen(); }
  void set_full_screen(bool full) override { window_->set_full_screen(full); }

 private:
  IWindowService* window_;
};

UIContextInfo ui_info(IWindowService& window, AppBackend& backend) {
  return UIContextInfo{window.surface_pipe(), &backend, std::make_shared<SurfaceInpHandler>(&window)};
}

// Dear ImGui keeps the widgets' places in "imgui.ini" in the working folder.
// Without one, every widget would open as a small window in the same corner
// and the scene would be hidden: the screen display then fills the left of
// the main window and the other widgets share a column on its right.
void place_widgets_first_time(ImContextBase& host, const utils::ImgSize& window) {
  if (std::filesystem::exists("imgui.ini")) return;
  constexpr std::uint32_t kMenuBar = 22;
  const auto width = static_cast<std::uint32_t>(window.width);
  const auto height = static_cast<std::uint32_t>(window.height);
  const std::uint32_t column = width / 3;
  const std::uint32_t screen_width = width - column;
  const std::uint32_t body = height > kMenuBar ? height - kMenuBar : height;
  std::uint32_t next_y = kMenuBar;
  std::vector<std::shared_ptr<IWidgetWindow>> others;
  for (const auto& widget : host.layout().widgets()) {
    if (widget->name() == "Screen Display") {
      widget->set_window_rect(WidgetRect{0, kMenuBar, utils::ImgSize{screen_width, body}});
    } else {
      others.push_back(widget);
    }
  }
  if (others.empty()) return;
  const std::uint32_t share = body / static_cast<std::uint32_t>(others.size());
  for (const auto& widget : others) {
    widget->set_window_rect(WidgetRect{screen_width, next_y, utils::ImgSize{column, share}});
    next_y += share;
  }
}

}  // namespace

AppController::AppController(const std::shared_ptr<IWindowService>& service)
    : window_service(service), engine(), app_backend(&engine), ui(ui_info(*window_service, app_backend)) {
  WindowCallbacks callbacks;
  callbacks.reserved_a = [] {};
  callbacks.reserved_b = [] {};
  callbacks.on_close = [this] { app_backend.close_button_triggered(); };
  window_service->set_window_callbacks(callbacks);
  app_backend.set_ui_service_getter([this]() -> ui::IService& { return ui.ui_service(); });
  place_widgets_first_time(ui.host(), window_service->initial_size());
  app_backend.init_editor();
}

AppController::~AppController() = default;

void AppController::run() { engine.run(); }

}  // namespace corvan::k5
