#pragma once
// The root of the user interface. Built after the engine and the editor back
// end and destroyed before them: it makes the UI back end filter (which it
// appends to the main window's pipe), the UI host context over the
// application service and the widget loader it is given, and the UI service,
// and routes the main window's input to the UI.

#include <functional>
#include <memory>

namespace corvan::backend {
class TransformPipe;
}

namespace corvan::k5 {

class IAppService;
class ImContextBase;
class ImWidgetLoader;

namespace ui {
class IService;
}
namespace ui_context {
class InputHandler;
}

struct UIContextInfo {
  backend::TransformPipe* pipe = nullptr;  // the main window's pipe, not owned
  std::shared_ptr<ui_context::InputHandler> input_handler;
  // What the widgets, menus and pop-ups reach the editor through.
  std::shared_ptr<IAppService> app_service;
  // Which plug-in loader and widgets the host gets.
  std::function<std::unique_ptr<ImWidgetLoader>()> widget_loader;
  // Told of the host once it was made; may be empty.
  std::function<void(const std::weak_ptr<ImContextBase>&)> host_made;
};

class UIContext {
 public:
  // Failures while the parts are made (filter, service, host context, font,
  // plug-ins) leave the constructor as exceptions.
  explicit UIContext(const UIContextInfo& info);
  ~UIContext();
  UIContext(const UIContext&) = delete;
  UIContext& operator=(const UIContext&) = delete;

  // What the editor back end reaches the UI through.
  ui::IService& ui_service();
  // The UI host context; the UI context holds the only strong reference.
  ImContextBase& host();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace corvan::k5
