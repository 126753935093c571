/*
 * Draws the texture of the scene's screen component in an ImGui window, scaled with its aspect
 * kept, and turns mouse and keys into editor actions. Each draw_contents call measures the frame
 * time and finds the screen and its camera once a scene exists. It then places the picture with
 * place_picture, maps the mouse to a screen pixel with picked_pixel for the selection tasks, and
 * lets TransformController fly the camera. Screen and camera are held as weak pointers and
 * re-checked through alive on every use, so objects removed from the scene are no longer drawn or
 * moved.
 */
#include "widgets/screen_display/screen_display.hpp"

#include <imgui.h>

#include <cstdint>

#include "backend/device/input.hpp"
#include "backend/device/texture_manager.hpp"
#include "engine/components/camera_component.hpp"
#include "engine/components/screen_component.hpp"
#include "engine/components/translation_component.hpp"
#include "engine/scene/scene.hpp"
#include "engine/systems/scene_query.hpp"
#include "foundation/log.hpp"
#include "foundation/quoted.hpp"
#include "ui/services/app_service.hpp"
#include "widgets/common/im_items.hpp"
#include "widgets/common/scene_objects.hpp"
#include "widgets/screen_display/screen_picture.hpp"

namespace corvan::k5 {

namespace {
using input::Key_code;

// ImGui key queries take ints, so input key codes are cast straight through.
int key(Key_code code) { return static_cast<int>(code); }

constexpr engine::CameraComponent::Dimension screen_camera_size{2400, 1800};
}  // namespace

ScreenDisplay::ScreenDisplay(std::string_view window_name)
    : WidgetInterface(window_name), last_time_(std::chrono::steady_clock::now()) {
  // The controller reads frame_time_ through this lambda, so each move is scaled by the length of
  // the frame in which draw_contents last ran.
  controller_.set_time_source([this] { return frame_time_; });
}

ScreenDisplay::~ScreenDisplay() = default;

engine::Scene* ScreenDisplay::scene() { return editor_scene_of(app_service.get()); }

std::shared_ptr<engine::IGameObject> ScreenDisplay::alive(const std::weak_ptr<engine::IGameObject>& object) {
  return still_in_scene(scene(), object.lock());
}

// A screen of type 0 is chosen, the last one if there are several. camera_ is overwritten for each
// screen object, so it ends as the camera of the last one queried, or empty if that one has none.
// Each camera found gets the fixed 2400 by 1800 dimension.
void ScreenDisplay::find_screen_and_camera(engine::Scene& editor_scene) {
  for (const auto& object : engine::PackObj<engine::ScreenComponent>::query(editor_scene)) {
    const auto screen = object->get_components()->find_component<engine::ScreenComponent>();
    if (screen->get_type() == 0) {
      screen_ = object;
      log_info("Selecting {} for Screen Display", utils::quoted_excerpt(object->get_name()));
    }
    const auto camera = find_screen_camera(editor_scene, *object);
    camera_ = camera;
    if (!camera) continue;
    if (const auto component = camera->get_component<engine::CameraComponent>())
      component->set_dimension(screen_camera_size);
  }
}

void ScreenDisplay::draw_contents() {
  im::place_on_first_use(ImVec2(0.0f, 0.0f), ImVec2(0.62f, 0.55f));
  const auto now = std::chrono::steady_clock::now();
  // Timing runs before any early return, so a frame without a screen still advances last_time_ and
  // the next delta stays one frame long.
  frame_time_ = now - last_time_;
  last_time_ = now;

  engine::Scene* editor_scene = scene();
  // The search runs once, on the first frame that has a scene, even when it finds nothing.
  if (!initialised_ && editor_scene != nullptr) {
    find_screen_and_camera(*editor_scene);
    initialised_ = true;
  }
  const auto screen_object = alive(screen_);
  const auto screen =
      screen_object ? screen_object->get_components()->find_component<engine::ScreenComponent>() : nullptr;
  if (!screen) return;

  const ImVec2 region_min = ImGui::GetWindowContentRegionMin();
  const ImVec2 region_max = ImGui::GetWindowContentRegionMax();
  const auto [screen_width, screen_height] = screen->get_dimension();
  // Keys count while this window has focus or while Left Control is held, so the camera can also
  // be flown from another window.
  const bool keyboard = ImGui::IsWindowFocused() || ImGui::IsKeyDown(key(Key_code::LeftControl));

  ui::ISelectionTasks* selection = app_service ? &app_service->action_tasks().selection() : nullptr;
  if (selection != nullptr) {
    // The right button feeds select_pressed and the left feeds select_enabled on every frame, so
    // releasing a button clears its flag.
    selection->set_select_pressed(ImGui::IsMouseDown(ImGuiMouseButton_Right));
    selection->set_select_enabled(ImGui::IsMouseDown(ImGuiMouseButton_Left));
    if (keyboard) {
      // T cycles the gizmo mode and U clears the selection; switch_gizmo is only reached here,
      // where app_service is known to be set.
      if (ImGui::IsKeyPressed(key(Key_code::T), true)) switch_gizmo();
      if (ImGui::IsKeyPressed(key(Key_code::U), true)) selection->set_selected(nullptr);
    }
  }

  // Example: an 800 by 400 region and a 2400 by 1800 screen give a 533.3 by 400 picture with
  // cursor_x 133.3.
  const auto picture =
      place_picture(region_max.x - region_min.x, region_max.y - region_min.y, screen_width, screen_height);
  const auto texture = screen->get_texture();
  if (picture && texture) {
    // Centred within the content region, whose corner lies inside the window's padding.
    if (picture->cursor_x) ImGui::SetCursorPosX(region_min.x + *picture->cursor_x);
    if (picture->cursor_y) ImGui::SetCursorPosY(region_min.y + *picture->cursor_y);
    const ImVec2 top_left = ImGui::GetCursorScreenPos();
    im::image("Screen Picture", reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(texture->id)),
              ImVec2(picture->width, picture->height));
    // An image is no item the mouse can hold: a left drag over it (the
    // gizmo's) would move the widget's window instead. An invisible button
    // over the picture holds the pointer; the picture keeps its place.
    if (picture->width >= 1.0f && picture->height >= 1.0f) {
      // The cursor goes back to the image's corner, so the button covers exactly the picture; when
      // either side is under one pixel the button is left out.
      ImGui::SetCursorScreenPos(top_left);
      ImGui::InvisibleButton("##Screen Picture Pointer", ImVec2(picture->width, picture->height),
                             ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
    }
    const ImVec2 mouse = ImGui::GetMousePos();
    if (selection != nullptr) {
      // The mouse is taken relative to the picture's top-left corner; outside the picture,
      // picked_pixel gives nothing and the select point keeps its last value.
      if (auto pixel = picked_pixel(mouse.x - top_left.x, mouse.y - top_left.y, *picture, screen_width, screen_height))
        selection->set_select_point(*pixel);
    }
  }
  // Flying uses the same keyboard condition as the shortcuts.
  if (keyboard) fly_camera();
}

// Move goes to rotate, rotate to scale, and scale back to move; in any other mode nothing changes.
void ScreenDisplay::switch_gizmo() {
  ui::ISelectionTasks& selection = app_service->action_tasks().selection();
  if (selection.is_move_mode()) {
    selection.set_rotate_mode();
    log_info("Enable Rotate");
  } else if (selection.is_rotate_mode()) {
    selection.set_scale_mode();
    log_info("Enable Scale");
  } else if (selection.is_scale_mode()) {
    selection.set_move_mode();
    log_info("Enable Move");
  }
}

void ScreenDisplay::fly_camera() {
  const auto camera = alive(camera_);
  if (!camera) return;
  const auto transform = camera->get_component<engine::TranslationComponent>();
  if (!transform) return;
  // Opposite keys held together are both applied and cancel out within the frame.
  if (ImGui::IsKeyDown(key(Key_code::W))) controller_.move_forward(transform->translate);
  if (ImGui::IsKeyDown(key(Key_code::S))) controller_.move_back(transform->translate);
  if (ImGui::IsKeyDown(key(Key_code::A))) controller_.move_side(transform->translate);
  if (ImGui::IsKeyDown(key(Key_code::D))) controller_.move_against_side(transform->translate);
  if (ImGui::IsKeyDown(key(Key_code::Q))) controller_.move_up(transform->translate);
  if (ImGui::IsKeyDown(key(Key_code::E))) controller_.move_down(transform->translate);
  if (ImGui::IsKeyDown(key(Key_code::Up))) controller_.increase_pitch(transform->rotate);
  if (ImGui::IsKeyDown(key(Key_code::Down))) controller_.decrease_pitch(transform->rotate);
  if (ImGui::IsKeyDown(key(Key_code::Left))) controller_.increase_yaw(transform->rotate);
  if (ImGui::IsKeyDown(key(Key_code::Right))) controller_.decrease_yaw(transform->rotate);
}

}  // namespace corvan::k5
