/*
 * Keeps a list of named camera poses and moves one scene camera through them, by animated slides,
 * by continuous slow-motion steps and by commands from a phone remote. update() runs once per
 * frame: the remote runs its commands against the widget first, then a slow-motion step is taken
 * while a direction other than stop is set, and a running slide is advanced until slide_pose marks
 * it finished. The camera is held weakly and checked against the scene on every access, so a
 * camera that left the scene drops the slide with it. The drawing code only sets state (direction,
 * style, duration, positions) for update() to act on, and reads and writes the positions file from
 * popups and workspace save and load.
 */
#include "widgets/camera_move/camera_move_widget.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <array>
#include <stdexcept>

#include "engine/components/camera_component.hpp"
#include "engine/components/translation_component.hpp"
#include "engine/scene/engine_clock.hpp"
#include "engine/scene/scene.hpp"
#include "engine/systems/scene_query.hpp"
#include "foundation/located_path.hpp"
#include "foundation/log.hpp"
#include "foundation/paths.hpp"
#include "foundation/steady_clock.hpp"
#include "ui/popups/path_inbox.hpp"
#include "ui/services/app_service.hpp"
#include "widgets/camera_move/camera_positions_file.hpp"
#include "widgets/common/im_items.hpp"
#include "widgets/common/scene_objects.hpp"
#include "widgets/filters/filter_presets.hpp"

namespace corvan::k5 {

namespace {
// The choices of the duration combo; the chosen value is stored in microseconds, so 750 becomes
// 750000, the default duration, and the combo starts on "750ms".
constexpr std::array<std::int64_t, 6> slide_durations_ms = {150, 500, 750, 1000, 1500, 2000};

// The red of "Stop" and "Disconnect Mobile Remote".
class RedButtonColours {
 public:
  // Pushes one ID and three colours that the destructor pops in the same counts, so an object must
  // outlive the button it colours and be declared before it in the same scope.
  RedButtonColours() {
    ImGui::PushID(1);
    ImGui::PushStyleColor(ImGuiCol_Button, static_cast<ImVec4>(ImColor::HSV(0.0f, 0.6f, 0.6f, 1.0f)));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, static_cast<ImVec4>(ImColor::HSV(0.0f, 0.7f, 0.7f, 1.0f)));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, static_cast<ImVec4>(ImColor::HSV(0.0f, 0.8f, 0.8f, 1.0f)));
  }
  ~RedButtonColours() {
    ImGui::PopStyleColor(3);
    ImGui::PopID();
  }
};

CameraPose pose_of(const engine::TranslationComponent& transform) {
  return {transform.translate, transform.rotate, transform.scale};
}

void apply(engine::TranslationComponent& transform, const CameraPose& pose) {
  transform.translate = pose.translate;
  transform.rotate = pose.rotate;
  transform.scale = pose.scale;
}

// The highlight is stored in an int8_t, where -1 means no row; an index that does not fit, e.g.
// 200, gives -1, so jumping there clears the highlight instead of marking a wrong row.
std::int8_t row_highlight(std::size_t index) { return index <= 127 ? static_cast<std::int8_t>(index) : -1; }
}  // namespace

CameraMove2Widget::CameraMove2Widget(std::string_view window_name)
    : WidgetInterface(window_name),
      slide_styles_(make_slide_styles()),
      chosen_folder_(std::make_shared<PathInbox>()),
      chosen_file_(std::make_shared<PathInbox>()) {}

CameraMove2Widget::~CameraMove2Widget() = default;

engine::Scene* CameraMove2Widget::scene() { return editor_scene_of(app_service.get()); }

void CameraMove2Widget::select_camera(const std::shared_ptr<engine::IGameObject>& camera) { camera_ = camera; }

// An expired pointer locks to null and is returned as is; only a camera that still exists but is
// no longer in the scene resets the selection here.
std::shared_ptr<engine::IGameObject> CameraMove2Widget::selected_camera() {
  auto camera = camera_.lock();
  if (camera && !still_in_scene(scene(), camera)) {
    // Removed, or gone with a workspace load: nothing more moves it.
    camera_.reset();
    // Dropping the slide as well keeps a later selected camera from inheriting a half-finished
    // slide.
    slide_.reset();
    return nullptr;
  }
  return camera;
}

engine::TranslationComponent* CameraMove2Widget::camera_transform() {
  const auto camera = selected_camera();
  return camera ? camera->get_component<engine::TranslationComponent>().get() : nullptr;
}

// The name is taken as typed, empty or already used names included, and the field is cleared only
// after the position was stored.
void CameraMove2Widget::add_current_point() {
  engine::TranslationComponent* transform = camera_transform();
  if (transform == nullptr) return;
  const CameraPose pose = pose_of(*transform);
  // Such a pose could not be saved: JSON has no number for it.
  if (!is_finite_pose(pose)) {
    log_warn("Camera pose is not finite: position {} not added", position_name_.view());
    return;
  }
  positions_.push_back({pose, std::string(position_name_.view())});
  position_name_.assign("");
}

// An index out of range changes nothing; otherwise the row is highlighted even when no camera is
// selected and start_slide then does nothing.
void CameraMove2Widget::go_to(std::size_t index) {
  if (index >= positions_.size()) return;
  last_jumped_ = row_highlight(index);
  start_slide(positions_[index].pose);
}

// The slide always starts from the camera's current transform, so a new target during a slide
// replaces it smoothly from wherever the camera is. The style is found by walking style_index_
// steps through the map in name order; any index at or below zero or past the end gives the first
// style. With "Linear", "Smooth", "Step", index 1 gives "Smooth", index 7 gives "Linear". Each
// slide gets a fresh easing from its factory.
void CameraMove2Widget::start_slide(const CameraPose& target) {
  engine::TranslationComponent* transform = camera_transform();
  if (transform == nullptr) return;
  auto style = slide_styles_.begin();
  if (style_index_ > 0 && static_cast<std::size_t>(style_index_) < slide_styles_.size())
    std::advance(style, style_index_);
  slide_ = std::make_unique<CameraSlide>(
      CameraSlide{style->second(), pose_of(*transform), target, slide_duration_, utils::steady_now_ns(), false});
}

// An index out of range is ignored.
void CameraMove2Widget::delete_position(std::size_t index) {
  if (index < positions_.size()) positions_.erase(positions_.begin() + static_cast<std::ptrdiff_t>(index));
}

// Only injects an arrow key press for whatever window has focus; no state of the widget changes.
void CameraMove2Widget::press_arrow(bool right) { press_arrow_key(right); }

void CameraMove2Widget::slide_to_position(std::size_t index) {
  if (index < positions_.size()) start_slide(positions_[index].pose);
}

// Remote commands run first so that a stop or a slide requested by the phone takes effect on this
// same frame.
void CameraMove2Widget::update() {
  remote_.execute_commands(*this);
  // With nothing moving, the scene is not searched for the camera at all.
  if (direction_ == slow_stop && !slide_) return;
  engine::TranslationComponent* transform = camera_transform();
  if (transform == nullptr) return;
  // The engine clock's frame delta is passed as the frame length, so the step scales with frame
  // time.
  if (direction_ != slow_stop)
    slow_move_step(transform->translate, transform->rotate, direction_, speed_, engine::engine_clock_delta().count());
  // A slide writes the whole transform after any slow step, so while both run the slide's pose
  // wins on each frame. The frame that reaches the end applies the exact end pose and sets
  // finished; the next frame only drops the slide.
  if (slide_) {
    if (slide_->finished) {
      slide_.reset();
    } else {
      apply(*transform, slide_pose(*slide_, utils::steady_now_ns()));
    }
  }
}

void CameraMove2Widget::save_to_workspace(const std::filesystem::path& folder) {
  // A new workspace may not have its UI folder yet; a link there leading
  // nowhere yet has it made where it leads.
  std::error_code error;
  // A failure to make the folder is not reported here; it shows up as a failed write below.
  std::filesystem::create_directories(utils::located_target(folder), error);
  if (OpResult written = write_camera_positions(folder / camera_positions_file_name, positions_); !written)
    throw std::runtime_error(written.error);
}

// A workspace without the file keeps the current positions; an error while checking for the file
// throws, and a file that cannot be read throws while the positions stay as they were.
void CameraMove2Widget::load_from_workspace(const std::filesystem::path& folder) {
  const auto file = folder / camera_positions_file_name;
  std::error_code error;
  const bool exists = std::filesystem::exists(file, error);
  if (error) throw std::filesystem::filesystem_error("exists", file, error);
  if (!exists) return;
  if (OpResult read = read_camera_positions(file, positions_); !read) throw std::runtime_error(read.error);
}

// ---------------------------------------------------------------- panels

void CameraMove2Widget::draw_contents() {
  im::place_on_first_use(ImVec2(0.62f, 0.0f), ImVec2(0.38f, 1.0f));
  // The save folder defaults to the application's directory whenever the field is empty.
  if (save_folder_.empty() && app_service) save_folder_.assign(app_service->default_dir().string());
  // Paths delivered to the inboxes by the path dialogs are moved into their text fields here,
  // before anything is drawn.
  if (auto folder = chosen_folder_->take()) {
    // The trailing separator lets the save popup form the file path by plain concatenation of
    // folder and name.
    paths::add_trailing_backslash(*folder);
    save_folder_.assign(*folder);
  }
  if (auto file = chosen_file_->take()) load_path_.assign(*file);

  draw_camera_choice();
  // Until a camera is chosen, only the camera combo is shown.
  if (!selected_camera()) return;
  draw_connection();
  ImGui::Spacing();
  // The field edits a copy so that set_speed can refuse a value that is not finite; speed_ changes
  // only when it accepts.
  float speed = speed_;
  if (ImGui::InputFloat("Speed", &speed, 0.2f, 0.2f, "%.3f")) set_speed(speed);

  // The negative height leaves one framed row below the child.
  ImGui::BeginChild("item view", ImVec2(ImGui::GetWindowWidth(), -ImGui::GetFrameHeightWithSpacing()));
  ImGui::Spacing();
  draw_stop_button();
  ImGui::Spacing();
  if (ImGui::BeginTabBar("##Tabs")) {
    if (im::begin_tab_item("Jump Positions")) {
      draw_jump_tab();
      ImGui::EndTabItem();
    }
    if (im::begin_tab_item("Slow Motion")) {
      draw_slow_motion_tab();
      ImGui::EndTabItem();
    }
    ImGui::EndTabBar();
  }
  ImGui::EndChild();
}

void CameraMove2Widget::draw_camera_choice() {
  const auto camera = selected_camera();
  const std::string preview = camera ? camera->get_name() : std::string();
  if (!im::begin_combo("Selected Camera", preview.c_str())) return;
  if (engine::Scene* editor_scene = scene()) {
    // The cameras are queried anew each time the combo is open, so cameras added or removed since
    // show up at once.
    const auto cameras = engine::PackObj<engine::CameraComponent>::query(*editor_scene);
    for (std::size_t i = 0; i < cameras.size(); ++i) {
      // The index as ID keeps two cameras with the same name apart.
      ImGui::PushID(static_cast<int>(i));
      // The current camera is marked by pointer identity, not by name.
      if (im::selectable(cameras[i]->get_name().c_str(), cameras[i] == camera)) select_camera(cameras[i]);
      ImGui::PopID();
    }
  }
  ImGui::EndCombo();
}

void CameraMove2Widget::draw_connection() {
  if (!remote_.connected()) {
    ImGui::InputTextWithHint("Connecting User Name", "User name of the remote-control web site", user_name_.data(),
                             user_name_.capacity());
    // The current positions go with the connection request.
    if (im::button("Connect Mobile")) remote_.connect(user_name_.view(), positions_);
    return;
  }
  RedButtonColours red;
  if (im::button("Disconnect Mobile Remote")) remote_.disconnect();
}

void CameraMove2Widget::draw_stop_button() {
  RedButtonColours red;
  // Stops only slow motion; a running slide goes on to its end.
  if (im::button("Stop", im::small_button)) direction_ = slow_stop;
}

void CameraMove2Widget::draw_jump_tab() {
  // Slide style and duration.
  auto chosen = slide_styles_.begin();
  // The same walk and fallback as start_slide, so the combo shows the style a slide will really
  // use.
  if (style_index_ > 0 && static_cast<std::size_t>(style_index_) < slide_styles_.size())
    std::advance(chosen, style_index_);
  if (im::begin_combo("Slide Style", chosen->first.c_str())) {
    int index = 0;
    for (const auto& [name, factory] : slide_styles_) {
      const bool selected = index == style_index_;
      if (im::selectable(name.c_str(), selected)) style_index_ = index;
      if (selected) ImGui::SetItemDefaultFocus();
      ++index;
    }
    ImGui::EndCombo();
  }
  // The label is the duration in whole milliseconds, rounded down, so a duration set through
  // set_slide_duration that is not in the list, e.g. 1234567, still shows as "1234ms".
  const std::string duration = fmt::format("{}ms", slide_duration_ / 1000);
  if (im::begin_combo("Slide Duration", duration.c_str())) {
    for (const std::int64_t milliseconds : slide_durations_ms) {
      const std::string label = fmt::format("{}ms", milliseconds);
      if (im::selectable(label.c_str())) slide_duration_ = milliseconds * 1000;
    }
    ImGui::EndCombo();
  }

  ImGui::Spacing();
  load_data_from_file();
  ImGui::Spacing();
  ImGui::InputText("Position Name", position_name_.data(), position_name_.capacity());
  if (im::button("Add Current Point", im::wider_button)) add_current_point();
  ImGui::Spacing();
  ImGui::Spacing();

  // A deletion is held until the loop ends so that positions_ does not shrink under the loop's
  // index.
  std::optional<std::size_t> to_delete;
  for (std::size_t i = 0; i < positions_.size(); ++i) {
    ImGui::PushID(static_cast<int>(i));
    const bool highlighted = last_jumped_ >= 0 && static_cast<std::size_t>(last_jumped_) == i;
    ImGui::PushStyleColor(ImGuiCol_Button,
                          highlighted ? ImVec4(0.02f, 0.402f, 0.97f, 1.0f) : ImVec4(0.14f, 0.17f, 0.38f, 0.84f));
    const bool go = im::button("Go", im::tiny_button);
    ImGui::PopStyleColor();
    ImGui::SameLine();
    ImGui::TextUnformatted(positions_[i].name.c_str());
    // In present view rows can only be jumped to, not deleted.
    if (!in_present_view()) {
      ImGui::SameLine(170.0f);
      if (im::button("Del", im::tiny_button)) to_delete = i;
    }
    ImGui::PopID();
    if (go) go_to(i);
  }
  if (to_delete) delete_position(*to_delete);

  // Clearing and saving are offered only when there is something to clear or save.
  if (positions_.empty()) return;
  ImGui::Spacing();
  if (im::button("Clear All", im::wide_button)) clear_positions();
  ImGui::Spacing();
  save_camera_positions();
  ImGui::SameLine();
  // Unlike save_to_workspace, this neither makes the folder nor throws: a failed write is only
  // logged.
  if (im::button("Save To Workspace", im::wider_button) && app_service) {
    if (auto folder = app_service->object_info()) {
      if (OpResult written = write_camera_positions(*folder / camera_positions_file_name, positions_); !written)
        log_error(written.error);
    }
  }
}

// Each button only sets direction_; update() does the moving on later frames until "Stop" or
// another direction is chosen.
void CameraMove2Widget::draw_slow_motion_tab() {
  const auto blank_row = [] { ImGui::Dummy(im::small_button); };
  const auto direction_button = [this](int direction, const ImVec2& size) {
    // The label is found by the direction's value, so the enum order and slow_motion_labels must
    // stay in step.
    if (im::button(slow_motion_labels[static_cast<std::size_t>(direction)].data(), size)) direction_ = direction;
  };
  ImGui::Spacing();
  ImGui::Spacing();
  direction_button(slow_front, im::small_button);
  ImGui::SameLine();
  direction_button(slow_back, im::small_button);
  ImGui::Spacing();
  ImGui::Spacing();
  direction_button(slow_left, im::small_button);
  ImGui::SameLine();
  direction_button(slow_right, im::small_button);
  blank_row();
  direction_button(slow_up, im::small_button);
  ImGui::Spacing();
  ImGui::Spacing();
  direction_button(slow_down, im::small_button);
  blank_row();
  direction_button(slow_left_front, im::medium_button);
  ImGui::SameLine();
  direction_button(slow_right_front, im::medium_button);
  ImGui::Spacing();
  ImGui::Spacing();
  direction_button(slow_left_back, im::medium_button);
  ImGui::SameLine();
  direction_button(slow_right_back, im::medium_button);
  blank_row();
  direction_button(slow_clockwise, im::medium_button);
  ImGui::SameLine();
  direction_button(slow_anticlockwise, im::wide_button);
}

// ---------------------------------------------------------------- files

void CameraMove2Widget::choose_path(const char* title, bool pick_file, std::vector<std::string> extensions,
                                    int file_type, const std::shared_ptr<PathInbox>& inbox) {
  // Without an application service no dialog opens; otherwise it starts in the workspace's folder
  // when there is one.
  if (!app_service) return;
  ui::FileSelectCreateInfo info{title, pick_file, std::nullopt, std::move(extensions), file_type};
  if (auto folder = app_service->object_info()) info.default_path = folder->string();
  k5::choose_path(app_service.get(), std::move(info), inbox);
}

// Checks run in order: empty path, not a regular file, unreadable or invalid content; the first
// failure opens its warning inside this modal and leaves it open, and only a full read closes it.
void CameraMove2Widget::load_data_from_file() {
  if (im::button("Load from file", im::wide_button)) ImGui::OpenPopup("Load Camera Points");
  if (!ImGui::BeginPopupModal("Load Camera Points", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  if (im::button("Choose File", im::wide_button))
    choose_path("Choose Camera Positions File", true, {".json"}, 4, chosen_file_);
  ImGui::Spacing();
  ImGui::InputText(" File To Load", load_path_.data(), load_path_.capacity(), ImGuiInputTextFlags_ReadOnly);
  ImGui::Spacing();
  if (im::button("Load", im::medium_button)) {
    // Cleared on each attempt so a warning never shows a message from an earlier try.
    warning_text_.clear();
    const std::string path(load_path_.view());
    if (path.empty()) {
      ImGui::OpenPopup("Filename Empty Warning");
    } else if (auto [regular, message] = paths::check_regular_file(path); !regular) {
      warning_text_ = message;
      ImGui::OpenPopup("File Verification Warning");
    } else if (OpResult read = read_camera_positions(path, positions_); !read) {
      warning_text_ = read.error;
      ImGui::OpenPopup("File Verification Warning");
    } else {
      ImGui::CloseCurrentPopup();
    }
  }
  ImGui::SameLine();
  if (im::button("Cancel", im::medium_button)) ImGui::CloseCurrentPopup();
  im::warning_popup("Filename Empty Warning", "Camera Position File not given. Nothing loaded.");
  im::warning_popup("File Verification Warning", warning_text_ + ". Nothing loaded.");
  ImGui::EndPopup();
}

// Checks run in order: empty folder, no write access, empty name, a name not valid as a ".json"
// file, a name that is not plain; only a successful write closes the modal, and each failure opens
// its own warning.
void CameraMove2Widget::save_camera_positions() {
  ImGui::Spacing();
  ImGui::Spacing();
  if (im::button("Save To File", im::wide_button)) ImGui::OpenPopup("SaveCamPosition");
  if (!ImGui::BeginPopupModal("SaveCamPosition", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  if (im::button("Choose Location", im::wide_button))
    choose_path("Save Destination Directory", false, {}, 1, chosen_folder_);
  ImGui::Spacing();
  ImGui::InputText(" Save in Folder", save_folder_.data(), save_folder_.capacity(), ImGuiInputTextFlags_ReadOnly);
  ImGui::Spacing();
  ImGui::InputText(" File Name", save_file_name_.data(), save_file_name_.capacity());
  ImGui::Spacing();
  ImGui::Spacing();
  if (im::button("Save", im::small_button)) {
    warning_text_.clear();
    std::string folder(save_folder_.view());
    const std::string name(save_file_name_.view());
    if (folder.empty()) {
      ImGui::OpenPopup("Save Path Empty Warning");
    } else if (!paths::has_write_access(folder)) {
      ImGui::OpenPopup("No Write Permission Warning");
    } else if (name.empty()) {
      ImGui::OpenPopup("Filename Empty Warning");
    } else if (auto [valid, message] = paths::validate_file_name(name, {".json"}); !valid) {
      warning_text_ = message;
      ImGui::OpenPopup("Filename Verification Warning");
    } else if (OpResult plain = vid::check_plain_file_name(name); !plain) {
      warning_text_ = plain.error;
      ImGui::OpenPopup("Filename Verification Warning");
    } else {
      // Combined with the separator added when the folder was chosen, e.g. a folder "D:\cams" and
      // name "a.json" give "D:\cams\a.json".
      paths::add_trailing_backslash(folder);
      if (OpResult written = write_camera_positions(folder + name, positions_); written) {
        ImGui::CloseCurrentPopup();
      } else {
        warning_text_ = written.error;
        ImGui::OpenPopup("File Write Warning");
      }
    }
  }
  ImGui::SameLine();
  if (im::button("Close", im::small_button)) ImGui::CloseCurrentPopup();
  im::warning_popup("Save Path Empty Warning", "Save Path cannot be empty. File Not Saved");
  im::warning_popup("No Write Permission Warning", "Save Path does not have Write permission. File Not Saved");
  im::warning_popup("Filename Empty Warning", "Filename cannot be empty. File Not Saved");
  im::warning_popup("Filename Verification Warning", warning_text_ + ". File Not Saved");
  im::warning_popup("File Write Warning", warning_text_ + ". File Not Saved");
  ImGui::EndPopup();
}

}  // namespace corvan::k5
