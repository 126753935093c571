#include "ui/context/ui_context.hpp"

#include <imgui.h>

#include "app/app_service_impl.hpp"
#include "backend/scene/transform_pipe.hpp"
#include "ui/backend/im_filter.hpp"
#include "ui/context/im_context_base.hpp"
#include "ui/context/input_handler.hpp"
#include "ui/context/input_redirector.hpp"
#include "ui/context/ui_service_impl.hpp"
#include "ui/widgets/widget_loader.hpp"

namespace corvan::k5 {

// Members in this order; destroyed in reverse: the UI service, the input
// forwarding, the host context (widgets, pop-ups and plug-ins with it) and
// last the window access.
struct UIContext::Impl {
  explicit Impl(const UIContextInfo& info)
      : pipe(info.pipe),
        app_backend(info.app_backend),
        input_handler(info.input_handler),
        redirector(input_handler.get()) {
    if (pipe == nullptr) throw std::invalid_argument("UI Context without Pipe");
    if (!input_handler) throw std::invalid_argument("UI Context without Input Handler");
    redirector.init_callbacks();
    init();
  }

  void init() {
    auto filter = std::make_unique<imgui::ImFilter>();
    ImGui::SetCurrentContext(std::any_cast<ImGuiContext*>(filter->get_context()));
    auto service = std::make_shared<AppServiceImpl>(*this);
    auto widget_loader = create_widget_loader();
    im_context = std::make_shared<ImContextBase>(service, std::move(widget_loader));
    service->set_ui_root(im_context);
    ui_service = std::make_unique<ui::UIService>(im_context.get());
    redirector.set_target(filter->get_surface_callback());
    filter->set_draw_callback([host = std::weak_ptr<ImContextBase>(im_context)] {
      if (auto alive = host.lock()) alive->draw();
    });
    pipe->add_filter(std::move(filter));
  }

  backend::TransformPipe* pipe;
  AppBackend* app_backend;
  std::shared_ptr<ui_context::InputHandler> input_handler;
  std::shared_ptr<ImContextBase> im_context;
  ui_context::SimpleInputRedirector redirector;
  std::unique_ptr<ui::UIService> ui_service;
};

UIContext::UIContext(const UIContextInfo& info) : impl_(std::make_unique<Impl>(info)) {}

UIContext::~UIContext() = default;

ui::IService& UIContext::ui_service() { return *impl_->ui_service; }

ImContextBase& UIContext::host() { return *impl_->im_context; }

}  // namespace corvan::k5
