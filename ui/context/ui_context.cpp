/*
 * Assembles the UI root in Impl. The constructor rejects a missing pipe, input handler or widget
 * loader, registers the input forwarders, then calls init. init creates the ImGui filter, makes
 * its context current, builds the host context and the UI service, points the forwarders at the
 * filter's input callbacks, installs a draw callback and finally moves the filter into the pipe.
 */
#include "ui/context/ui_context.hpp"

#include <imgui.h>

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
      : pipe(info.pipe), input_handler(info.input_handler), redirector(input_handler.get()) {
    if (pipe == nullptr) throw std::invalid_argument("UI Context without Pipe");
    if (!input_handler) throw std::invalid_argument("UI Context without Input Handler");
    if (!info.widget_loader) throw std::invalid_argument("UI Context without Widget Loader");
    redirector.init_callbacks();
    init(info);
  }

  void init(const UIContextInfo& info) {
    auto filter = std::make_unique<imgui::ImFilter>();
    // Must come before the host is built, because the host constructor sets the style and font in
    // whatever ImGui context is current.
    ImGui::SetCurrentContext(std::any_cast<ImGuiContext*>(filter->get_context()));
    im_context = std::make_shared<ImContextBase>(info.app_service, info.widget_loader());
    if (info.host_made) info.host_made(im_context);
    ui_service = std::make_unique<ui::UIService>(im_context.get());
    redirector.set_target(filter->get_surface_callback());
    // Holds only a weak pointer, so a pipe that outlives the UI context skips the draw instead of
    // touching a destroyed host.
    filter->set_draw_callback([host = std::weak_ptr<ImContextBase>(im_context)] {
      if (auto alive = host.lock()) alive->draw();
    });
    // The filter is moved last; after this the local is empty, so set_target and set_draw_callback
    // have to run before it.
    pipe->add_filter(std::move(filter));
  }

  backend::TransformPipe* pipe;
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
