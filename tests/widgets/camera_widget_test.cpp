// "Camera Move Widget" on the editor's own objects: positions stored with
// the panel's buttons, slides and slow moves of the chosen camera, its files
// and its workspace slots.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <thread>

#include "editor_fixture.hpp"
#include "engine/components/camera_component.hpp"
#include "engine/scene/engine_clock.hpp"
#include "support/log_capture.hpp"
#include "support/special_files.hpp"
#include "support/temp_folder.hpp"
#include "widgets/camera_move/camera_move_widget.hpp"
#include "widgets/camera_move/camera_positions_file.hpp"

namespace corvan::k5 {
namespace {

using namespace std::chrono_literals;

// The fixture builds a scene holding an object with a 320 by 200 CameraComponent and a plain
// "Cube". It then makes a CameraMove2Widget drawn by the fixture's drawing function and settles
// the UI once, so every test starts from a drawn panel.
class CameraWidget : public test::EditorFixture {
 protected:
  CameraWidget() {
    // The capturing logger is installed before the widget is made, so every message from the
    // widget's life is captured.
    log_ = test::install_capturing_app_logger();
    camera_ = add_object("Stage Camera");
    camera_->add_component(std::make_shared<engine::CameraComponent>(320, 200));
    add_object("Cube");
    widget_ = make_widget<CameraMove2Widget>("Camera Move Widget");
    draw_ = drawing(*widget_);
    ui.settle(draw_);
  }

  // This dereferences without a check, which works because add_object gives every object a
  // TranslationComponent.
  engine::TranslationComponent& transform() { return *camera_->get_component<engine::TranslationComponent>(); }
  // Choosing the camera takes two clicks: one opens the "Selected Camera" list and one picks the
  // entry.
  void choose_camera() {
    ASSERT_TRUE(ui.click("Selected Camera", draw_));
    ASSERT_TRUE(ui.click("Stage Camera", draw_));
  }
  // Runs frames until the slide is over; false after 5 s.
  bool finish_slide() {
    // The deadline uses wall-clock time, so a slide that never ends fails the test after five
    // seconds instead of hanging. The yield gives other threads time between frames.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (widget_->slide() != nullptr && std::chrono::steady_clock::now() < deadline) {
      ui.frame(draw_);
      std::this_thread::yield();
    }
    // The slide is checked again after the loop, because the deadline can end the loop while a
    // slide is still running.
    return widget_->slide() == nullptr;
  }

  std::shared_ptr<test::CapturingSink> log_;
  std::shared_ptr<engine::IGameObject> camera_;
  std::shared_ptr<CameraMove2Widget> widget_;
  std::function<void()> draw_;
  test::TempFolder folder_;
};

TEST_F(CameraWidget, OnlyCamerasAreOfferedAndNothingElseShowsWithoutOne) {
  // Before a camera is chosen, the panel shows no point controls.
  EXPECT_FALSE(ui.drawn("Add Current Point"));
  ASSERT_TRUE(ui.click("Selected Camera", draw_));
  EXPECT_TRUE(ui.drawn("Stage Camera"));
  // Only objects with a camera component are offered; the Cube has just a transform.
  EXPECT_FALSE(ui.drawn("Cube"));
  ASSERT_TRUE(ui.click("Stage Camera", draw_));
  EXPECT_EQ(widget_->selected_camera(), camera_);
  // The point controls appear on a later frame, so the UI is settled after the choice before they
  // are checked.
  ui.settle(draw_);
  EXPECT_TRUE(ui.drawn("Add Current Point"));
  EXPECT_TRUE(ui.drawn("Connect Mobile"));
  EXPECT_TRUE(ui.drawn("Stop"));
}

TEST_F(CameraWidget, StoredPositionsAreSlidTo) {
  choose_camera();
  transform().translate = {1, 2, 3};
  transform().rotate = {0.1f, 0.2f, 0.3f};
  // position_name() is the text buffer the name field edits, and it is written directly here.
  widget_->position_name().assign("Stage");
  ASSERT_TRUE(ui.click("Add Current Point", draw_));
  ASSERT_EQ(widget_->positions().size(), 1u);
  EXPECT_EQ(widget_->positions()[0].name, "Stage");
  EXPECT_EQ(widget_->positions()[0].pose.translate, glm::vec3(1, 2, 3));
  // After the point is added the name field is cleared, ready for the next entry.
  EXPECT_TRUE(widget_->position_name().empty()) << "the name field is emptied";

  transform().translate = {-5, 0, 9};
  // Moving the camera after storing must not change the stored pose, so each stored position holds
  // its own copy of the values.
  EXPECT_EQ(widget_->positions()[0].pose.translate, glm::vec3(1, 2, 3)) << "a stored pose keeps its values";

  ASSERT_TRUE(ui.click("Slide Duration", draw_));
  ASSERT_TRUE(ui.click("150ms", draw_));
  // Choosing "150ms" stores 150000, which shows slide_duration is kept in microseconds.
  EXPECT_EQ(widget_->slide_duration(), 150000);
  ASSERT_TRUE(ui.click("Go", draw_));
  // last_jumped holds the index of the position the last Go started towards.
  EXPECT_EQ(widget_->last_jumped(), 0);
  ASSERT_TRUE(finish_slide());
  // The camera ends at exactly the stored values, so the slide finishes on the target pose and not
  // on an interpolated step near it.
  EXPECT_EQ(transform().translate, glm::vec3(1, 2, 3));
  EXPECT_EQ(transform().rotate, glm::vec3(0.1f, 0.2f, 0.3f));
}

TEST_F(CameraWidget, SlowMovesFollowTheButtonsUntilStop) {
  choose_camera();
  ASSERT_TRUE(ui.click("Slow Motion", draw_));
  ASSERT_TRUE(ui.click("Front", draw_));
  EXPECT_EQ(widget_->direction(), slow_front);
  transform().translate = glm::vec3(0);
  // Two clock settings 15 ms apart make the time step that update() sees. A z move of 0.0015 over
  // 15 ms is 0.0001 per millisecond at the widget's current speed.
  engine::engine_clock_set(1000.0);
  engine::engine_clock_set(1015.0);  // frames of 15 ms
  widget_->update();
  EXPECT_NEAR(transform().translate.z, 0.0015f, 1e-7f);
  ASSERT_TRUE(ui.click("Stop", draw_));
  EXPECT_EQ(widget_->direction(), slow_stop);
  const glm::vec3 stopped = transform().translate;
  // After Stop, a further update with the same clock leaves the translate exactly where it was.
  widget_->update();
  EXPECT_EQ(transform().translate, stopped);
}

// Values that are not finite are refused where they are entered: such a speed
// would carry the camera to infinity, and such a pose would be saved as null.
TEST_F(CameraWidget, ValuesThatAreNotFiniteAreRefusedWhereEntered) {
  choose_camera();
  // A finite speed is set first, giving the value each refused speed must leave in place.
  widget_->set_speed(2.5f);
  // Plus infinity, minus infinity and NaN are all ignored by set_speed.
  for (const float speed : {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::quiet_NaN()}) {
    widget_->set_speed(speed);
    EXPECT_EQ(widget_->speed(), 2.5f) << speed;
  }

  constexpr float inf = std::numeric_limits<float>::infinity();
  // Each of the three poses has one component that is not finite: translate z at +inf, translate x
  // at -inf, and a NaN in rotate y.
  const std::pair<glm::vec3, glm::vec3> poses[] = {
      {{0, 0, inf}, {0, 0, 0}}, {{-inf, 0, 0}, {0, 0, 0}}, {{0, 0, 0}, {0, std::nanf(""), 0}}};
  for (const auto& [translate, rotate] : poses) {
    transform().translate = translate;
    transform().rotate = rotate;
    widget_->position_name().assign("Far");
    // The click itself succeeds, but nothing is added, and the name field keeps "Far" so the user
    // can try again.
    ASSERT_TRUE(ui.click("Add Current Point", draw_));
    EXPECT_TRUE(widget_->positions().empty());
    EXPECT_EQ(widget_->position_name().view(), "Far") << "the name stays for another try";
  }
  // One warning is logged for each refused attempt, three in all.
  EXPECT_EQ(log_->count("Camera pose is not finite: position Far not added", spdlog::level::warn), 3u);

  // A finite pose is then added under the name "Far", which is still in the field from the loop.
  transform().translate = {1, 2, 3};
  transform().rotate = {0, 0, 0};
  ASSERT_TRUE(ui.click("Add Current Point", draw_));
  ASSERT_EQ(widget_->positions().size(), 1u);
  // save_to_workspace writes camera_positions_file_name in the given folder, and the file reads
  // back equal to the widget's list.
  widget_->save_to_workspace(folder_.path());
  std::vector<CameraPosition> read;
  ASSERT_TRUE(read_camera_positions(folder_ / camera_positions_file_name, read));
  EXPECT_EQ(read, widget_->positions());
}

TEST_F(CameraWidget, RowsLoseTheirDelButtonInPresentViewAndDeleteTheirOwnPosition) {
  choose_camera();
  for (const char* name : {"A", "B", "C"}) {
    widget_->position_name().assign(name);
    // add_current_point performs the same action as the "Add Current Point" button, without going
    // through a click.
    widget_->add_current_point();
  }
  ui.settle(draw_);
  ASSERT_TRUE(ui.drawn("Del"));
  // In present view the Del buttons disappear but Go stays, so positions can be visited but not
  // deleted.
  widget_->enter_present_view();
  ui.settle(draw_);
  EXPECT_FALSE(ui.drawn("Del"));
  EXPECT_TRUE(ui.drawn("Go"));
  widget_->exit_present_view();
  // The third argument picks the "Del" at index 1, the second row. Deleting it leaves A and C, so
  // each row's button removes its own position.
  ASSERT_TRUE(ui.click("Del", draw_, 1));
  ASSERT_EQ(widget_->positions().size(), 2u);
  EXPECT_EQ(widget_->positions()[1].name, "C");
  // "Clear All" empties the whole list in one step.
  ASSERT_TRUE(ui.click("Clear All", draw_));
  EXPECT_TRUE(widget_->positions().empty());
}

// A camera taken out of the scene is let go: nothing moves it any more.
TEST_F(CameraWidget, ACameraLeavingTheSceneIsLetGo) {
  choose_camera();
  widget_->add_current_point();
  transform().translate = {4, 4, 4};
  // go_to starts a slide and set_direction starts a slow move, so both kinds of motion are active
  // when the camera is removed.
  widget_->go_to(0);
  widget_->set_direction(slow_back);
  ASSERT_NE(widget_->slide(), nullptr);
  // One frame after the removal is enough for the widget to drop the camera and end the slide. The
  // transform then stays at the last values set by the test.
  engine.scene.remove_object(camera_);
  ui.frame(draw_);
  EXPECT_EQ(widget_->selected_camera(), nullptr);
  EXPECT_EQ(widget_->slide(), nullptr);
  EXPECT_EQ(transform().translate, glm::vec3(4, 4, 4));
  EXPECT_FALSE(ui.drawn("Add Current Point"));
}

TEST_F(CameraWidget, WorkspaceSlotsKeepThePositions) {
  choose_camera();
  // With no positions the file holds null, so its first character is 'n'.
  widget_->save_to_workspace(folder_.path());
  EXPECT_EQ(std::ifstream(folder_ / "Cam_Points.json").peek(), 'n') << "no positions: null";
  widget_->position_name().assign("Desk");
  widget_->add_current_point();
  widget_->save_to_workspace(folder_.path());

  // A second widget loads from the same folder; loading from a missing folder leaves it empty and
  // does not throw.
  auto other = make_widget<CameraMove2Widget>("Camera Move Widget");
  other->load_from_workspace(folder_ / "absent");
  EXPECT_TRUE(other->positions().empty());
  other->load_from_workspace(folder_.path());
  EXPECT_EQ(other->positions(), widget_->positions());

  std::filesystem::create_directory(folder_ / "broken");
  folder_.write("broken/Cam_Points.json", "[{\"Name\": 3}]");
  // A broken file makes load_from_workspace throw std::runtime_error, and the positions already
  // loaded stay as they were.
  EXPECT_THROW(other->load_from_workspace(folder_ / "broken"), std::runtime_error);
  EXPECT_EQ(other->positions(), widget_->positions()) << "a broken file changes nothing";
  // Folders missing on the way to the save location are created.
  widget_->save_to_workspace(folder_ / "new" / "tool_ui");
  EXPECT_TRUE(std::filesystem::exists(folder_ / "new" / "tool_ui" / "Cam_Points.json")) << "the folder is made";
  // A folder that is a link leading nowhere yet is made where it leads.
  std::filesystem::create_directory_symlink("later/ui", folder_ / "linked");
  widget_->save_to_workspace(folder_ / "linked");
  EXPECT_TRUE(std::filesystem::exists(folder_ / "later" / "ui" / "Cam_Points.json"));
  // A path that is an existing regular file cannot serve as a folder, so the save throws.
  EXPECT_THROW(widget_->save_to_workspace(folder_.write("a_file", "x")), std::runtime_error);
  // Positions received as what is not a regular file are refused at once.
  test::plant_special(folder_ / "later" / "ui" / "Cam_Points.json", test::SpecialKind::fifo);
  EXPECT_TRUE(test::returns_within_a_second(folder_ / "later" / "ui" / "Cam_Points.json", [&] {
    EXPECT_THROW(other->load_from_workspace(folder_ / "linked"), std::runtime_error);
  }));
  EXPECT_EQ(other->positions(), widget_->positions());
}

TEST_F(CameraWidget, ExportAndImportThroughTheirPopUps) {
  choose_camera();
  widget_->position_name().assign("Wide");
  widget_->add_current_point();
  ASSERT_TRUE(ui.click("Save To File", draw_));
  // The chooser is asked for a folder rather than a file (pick_file is false), with file_type 1.
  ASSERT_TRUE(ui.click("Choose Location", draw_));
  ASSERT_FALSE(service->requests.empty());
  EXPECT_EQ(service->requests.back().title, "Save Destination Directory");
  EXPECT_FALSE(service->requests.back().pick_file);
  EXPECT_EQ(service->requests.back().file_type, 1);
  // The answer arrives from another thread, and the chosen folder shows up after the next frame
  // with a trailing slash added.
  service->answer_last_chooser(folder_.path().string());
  ui.frame(draw_);
  EXPECT_EQ(widget_->save_folder().view(), folder_.path().string() + "/");

  widget_->save_file_name().assign("cams.txt");
  // A name without .json is refused with a warning and nothing is written; OK then closes the
  // warning.
  ASSERT_TRUE(ui.click("Save", draw_));
  EXPECT_EQ(widget_->warning_text(), "Only .json  files are supported. Change Filename");
  EXPECT_FALSE(std::filesystem::exists(folder_ / "cams.txt"));
  ASSERT_TRUE(ui.click("OK", draw_));
  widget_->save_file_name().assign("cams.json");
  ASSERT_TRUE(ui.click("Save", draw_));
  ASSERT_TRUE(std::filesystem::exists(folder_ / "cams.json"));
  // The logged path joins the stored folder, including its slash, with the file name.
  EXPECT_EQ(log_->count("Camera Position saved to file " + folder_.path().string() + "/cams.json"), 1u);

  widget_->clear_positions();
  ASSERT_TRUE(ui.click("Load from file", draw_));
  ASSERT_TRUE(ui.click("Choose File", draw_));
  EXPECT_EQ(service->requests.back().title, "Choose Camera Positions File");
  EXPECT_EQ(service->requests.back().extensions, std::vector<std::string>{".json"});
  // Loading asks for a file with the extension .json and file_type 4.
  EXPECT_EQ(service->requests.back().file_type, 4);
  service->answer_last_chooser(folder_.write("broken.json", "[1").string());
  // The chosen file is broken, so Load adds nothing and the warning mentions invalid JSON.
  ASSERT_TRUE(ui.click("Load", draw_));
  EXPECT_TRUE(widget_->positions().empty()) << "a broken file loads nothing";
  EXPECT_NE(widget_->warning_text().find("not valid JSON"), std::string::npos) << widget_->warning_text();
  ASSERT_TRUE(ui.click("OK", draw_));
  // load_path can also be set directly, without the chooser, before pressing Load.
  widget_->load_path().assign((folder_ / "cams.json").string());
  ASSERT_TRUE(ui.click("Load", draw_));
  ASSERT_EQ(widget_->positions().size(), 1u);
  EXPECT_EQ(widget_->positions()[0].name, "Wide");
}

}  // namespace
}  // namespace corvan::k5
