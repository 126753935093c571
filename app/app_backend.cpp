#include "app/app_backend.hpp"

#include "app/engine_controller.hpp"
#include "engine/components/camera_component.hpp"
#include "engine/components/screen_component.hpp"
#include "engine/selection/selection_filter.hpp"
#include "foundation/log.hpp"
#include "ui/context/ui_service.hpp"
#include "workspace/video_filter_service.hpp"

namespace corvan::k5 {

AppBackend::AppBackend(EngineController* engine_controller)
    : engine(engine_controller),
      scene_model(engine_controller->scene),
      material_source([engine_controller]() -> backend::MaterialManager& { return engine_controller->materials; }),
      scene(&engine_controller->scene.scene),
      filter_parsers_(std::make_unique<VideoFilterParserManager>()) {}

AppBackend::~AppBackend() { log_debug("Deleting App Backend"); }

void AppBackend::init_editor() {
  EditorViewFactory factory(&scene_model, &engine->systems);
  auto camera = factory.create_main_camera(1920, 1080);
  auto screen = factory.create_window_screen();
  auto pipe = factory.create_editor_pipe(camera->get_component<engine::CameraComponent>(),
                                         screen->get_component<engine::ScreenComponent>());
  default_objects_ = DefaultObjects{camera, pipe, screen};
  scene_model.host.add_object(camera, nullptr);
  scene_model.host.add_object(screen, nullptr);
  scene_model.host.add_object(pipe, nullptr);
  selection_filter = factory.selection_filter;
  selection_filter->set_select_listener(
      [this](const std::shared_ptr<engine::IGameObject>& object) { selected = object; });
  EditorObjects objects(&scene_model, &material_source);
  objects.add_default_objects();
  log_info("Editor Objects Add");
}

void AppBackend::close_button_triggered() {
  const auto close = [this] {
    engine->stop();
    log_info("Application Close");
  };
  // Without a user interface there is nobody to ask.
  if (!ui_service_getter) {
    close();
    return;
  }
  const ui::NotificationInfo question{"Application Close", "Do you want to close the Application?", "Yes", "No"};
  ui_service_getter().show_notification(question, [close](bool yes) {
    if (yes) close();
  });
}

IVideoFilterService& AppBackend::filter_parsers() { return *filter_parsers_; }

std::shared_ptr<engine::IGameObject> AppBackend::selected_object() { return selected.lock(); }

void AppBackend::set_selected_object(const std::shared_ptr<engine::IGameObject>& object) {
  selected = object;
  selection_filter->select_object(object);
}

std::uint32_t AppBackend::gizmo_mode() { return selection_filter->gizmo_mode(); }

void AppBackend::set_gizmo_mode(const std::uint32_t& mode) { selection_filter->set_gizmo_mode(mode); }

void AppBackend::set_selection_callbacks(engine::SelectionCallbacks callbacks) {
  selection_filter->set_input_callbacks(callbacks);
}

DefaultObjects AppBackend::default_objects() { return default_objects_; }

std::unique_ptr<EditorObjects> AppBackend::create_editor_objects() {
  return std::make_unique<EditorObjects>(&scene_model, &material_source);
}

void AppBackend::set_ui_service_getter(UIServiceGetter getter) { ui_service_getter = std::move(getter); }

std::filesystem::path AppBackend::default_dir() { return {}; }

void AppBackend::set_default_dir(std::filesystem::path) { log_warn("Set Default Dir Not Implemented"); }

std::optional<std::filesystem::path> AppBackend::object_info() { return std::nullopt; }

void AppBackend::load_workspace(std::string_view path) {
  log_error("Workspace {} not loaded: workspace files are not part of this build", path);
}

void AppBackend::save_workspace(std::string_view path) {
  log_error("Workspace {} not saved: workspace files are not part of this build", path);
}

}  // namespace corvan::k5
