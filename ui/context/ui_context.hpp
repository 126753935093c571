#pragma once
// The root of the user interface. Built after the engine and the editor back
// end and destroyed before them: it makes the UI back end filter (which it
// appends to the main window's pipe), the application service, the UI host
// context and the UI service, and routes the main window's input to the UI.

#include <memory>

namespace corvan::backend {
class TransformPipe;
}

namespace corvan::k5 {

class AppBackend;
class ImContextBase;

namespace ui {
class IService;
}
namespace ui_context {
class InputHandler;
}

struct UIContextInfo {
  backend::TransformPipe* pipe = nullptr;  // the main window's pipe, not owned
  AppBackend* app_backend = nullptr;       // not owned
  std::shared_ptr<ui_context::InputHandler> input_handler;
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
