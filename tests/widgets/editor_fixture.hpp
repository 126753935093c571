#pragma once
// The editor's own objects for widget tests: a real back end in the engine's
// slot, the engine controller with its scene, the editor back end, and an
// application service that answers with them. Widgets are drawn in UI frames
// of the test's own and clicked like a user would.

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "app/app_backend.hpp"
#include "app/engine_controller.hpp"
#include "backend/scene/render_backend.hpp"
#include "engine/components/translation_component.hpp"
#include "engine/scene/backend_slot.hpp"
#include "fake_app_service.hpp"
#include "ui/popups/popup.hpp"
#include "ui/widgets/widget_window.hpp"
#include "ui_driver.hpp"

namespace corvan::test {

// Records what the widgets tell the selection.
class FakeSelection : public k5::ui::ISelectionTasks {
 public:
  void set_selected(const k5::ui::GameObjectPtr& object) override { selections.push_back(object); }
  k5::ui::GameObjectPtr selected() const override { return selections.empty() ? nullptr : selections.back(); }
  void set_select_point(std::array<std::uint32_t, 2> point) override { points.push_back(point); }
  void set_select_pressed(bool pressed) override { this->pressed = pressed; }
  void set_select_enabled(bool enabled) override { this->enabled = enabled; }
  void set_move_mode() override { mode = 0; }
  void set_rotate_mode() override { mode = 2; }
  void set_scale_mode() override { mode = 1; }
  bool is_move_mode() const override { return mode == 0; }
  bool is_rotate_mode() const override { return mode == 2; }
  bool is_scale_mode() const override { return mode == 1; }

  std::vector<k5::ui::GameObjectPtr> selections;
  std::vector<std::array<std::uint32_t, 2>> points;
  bool pressed = false;
  bool enabled = false;
  int mode = 0;
};

class FakeTasks : public k5::ui::IActionTasks {
 public:
  k5::ui::ICreation& creation() override {
    if (creation_tasks == nullptr) throw std::logic_error("no creation tasks");
    return *creation_tasks;
  }
  k5::ui::IObjectModification& modification() override { throw std::logic_error("no modification tasks"); }
  k5::ui::IPresentation& presentation() override { throw std::logic_error("no presentation tasks"); }
  k5::ui::ISettings& settings() override { throw std::logic_error("no settings tasks"); }
  k5::ui::ISelectionTasks& selection() override { return selection_tasks; }
  void reserved() override {}

  FakeSelection selection_tasks;
  k5::ui::ICreation* creation_tasks = nullptr;
};

class EditorFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto root = backend::create_backend();
    engine::set_backend(root);
  }
  static void TearDownTestSuite() { engine::reset_backend(); }

  EditorFixture() {
    service->backend = &app_backend;
    service->tasks = &tasks;
  }

  // A new object at the scene's root, with a transform.
  std::shared_ptr<engine::IGameObject> add_object(const std::string& name,
                                                  const std::shared_ptr<engine::IGameObject>& parent = nullptr) {
    auto object = engine.scene.create_object(name);
    object->add_component<engine::TranslationComponent>();
    engine.scene.add_object(object, parent);
    return object;
  }

  template <class Widget>
  std::shared_ptr<Widget> make_widget(const char* name) {
    auto widget = std::make_shared<Widget>(name);
    widget->app_service = service;
    widget->popups = &popups;
    return widget;
  }

  // One UI frame drawing the widget at a fixed place, then the pop-ups.
  std::function<void()> drawing(k5::IWidgetWindow& widget, ImVec2 size = ImVec2(700, 860)) {
    return [&widget, size, this] {
      ImGui::SetNextWindowPos(ImVec2(10, 10), ImGuiCond_Always);
      ImGui::SetNextWindowSize(size, ImGuiCond_Always);
      widget.draw();
      popups.draw_popups();
    };
  }

  k5::EngineController engine;
  k5::AppBackend app_backend{&engine};
  FakeTasks tasks;
  std::shared_ptr<FakeAppService> service = std::make_shared<FakeAppService>();
  k5::PopupContext popups{service};
  UiDriver ui;
};

}  // namespace corvan::test
