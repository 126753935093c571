// "Screen Display" on the editor's own objects: the texture screen's picture
// with its aspect kept, picking inside it, the gizmo keys and keyboard flight
// of the camera that feeds the screen.

#include "widgets/screen_display/screen_display.hpp"

#include <gtest/gtest.h>

#include "backend/device/input.hpp"
#include "backend/device/texture_manager.hpp"
#include "backend/graph/device.hpp"
#include "backend/graph/device_context.hpp"
#include "backend/scene/screen.hpp"
#include "editor_fixture.hpp"
#include "engine/components/camera_component.hpp"
#include "engine/components/pipe_component.hpp"
#include "engine/components/screen_component.hpp"
#include "support/log_capture.hpp"

namespace corvan::k5 {
namespace {

using input::Key_code;

// Fixture: a camera, a screen and a pipe joining them, with a 64x36 output texture on the screen,
// then the widget settled in a 700x860 window, so every test starts after the widget has already
// chosen its screen.
class ScreenDisplayTest : public test::EditorFixture {
 protected:
  ScreenDisplayTest() {
    // The capturing logger goes in before anything is built, so the counts in the tests include
    // the selection message logged while the fixture settles.
    log_ = test::install_capturing_app_logger();
    camera_ = add_object("Stage Camera");
    // The camera starts at 320x200; the first test expects the widget to have resized it to
    // 2400x1800 during settling.
    auto camera = std::make_shared<engine::CameraComponent>(320, 200);
    camera_->add_component(camera);
    screen_ = add_object("Stage Screen");
    auto screen = std::make_shared<engine::ScreenComponent>(1600.0f, 900.0f);
    screen_->add_component(screen);
    auto pipe = add_object("Stage Pipe");
    // The pipe is the only thing linking this camera to this screen, yet the widget's
    // camera_object() is expected to be camera_.
    pipe->add_component(std::make_shared<engine::PipeComponent>(camera, screen));
    backend::TextureDesc desc;
    desc.meta = utils::ImageMetaData({64, 36}, utils::pix::RGBA8);
    // The texture is 64x36 but picking is expected to give pixel 400 at a quarter of the width,
    // which is 1600 / 4, so picks are scaled to the screen component's 1600x900, not to the
    // texture's size.
    screen->get_record().set_output_texture(
        engine::get_backend()->device()->create_immediate_context()->create_texture("Stage Picture", desc, false));
    widget_ = make_widget<ScreenDisplay>("Screen Display");
    // A 700x860 window is taller than 16:9, which is the case where the picture takes the full
    // width and is centred vertically.
    draw_ = drawing(*widget_, ImVec2(700, 860));
    ui.settle(draw_);
  }
  // Writes straight into ImGui's key array, indexed by the Key_code value; the widget sees the
  // change on the next frame drawn.
  static void key(Key_code code, bool down) { ImGui::GetIO().KeysDown[static_cast<int>(code)] = down; }

  std::shared_ptr<test::CapturingSink> log_;
  std::shared_ptr<engine::IGameObject> camera_;
  std::shared_ptr<engine::IGameObject> screen_;
  std::shared_ptr<ScreenDisplay> widget_;
  std::function<void()> draw_;
};

TEST_F(ScreenDisplayTest, ShowsTheTextureScreenWithItsAspectAndSizesItsCamera) {
  // One message after three settling frames: the screen is selected once, not again on every
  // frame.
  EXPECT_EQ(log_->count("Selecting Stage Screen for Screen Display", spdlog::level::info), 1u);
  EXPECT_EQ(widget_->screen_object(), screen_);
  EXPECT_EQ(widget_->camera_object(), camera_);
  EXPECT_EQ(camera_->get_component<engine::CameraComponent>()->get_dimension(),
            engine::CameraComponent::Dimension(2400, 1800));

  const im::DrawnItem* picture = ui.items().find("Screen Picture");
  ASSERT_NE(picture, nullptr);
  const float width = picture->max.x - picture->min.x;
  const float height = picture->max.y - picture->min.y;
  EXPECT_NEAR(width / height, 16.0f / 9.0f, 0.01f);
  // Wider than the window's region: the full width, centred vertically.
  const ImVec2 region = {700.0f - 2 * ImGui::GetStyle().WindowPadding.x, 0.0f};
  EXPECT_NEAR(width, region.x, 1.0f);
  // A 16:9 picture across nearly 700 pixels is under 400 tall, leaving several hundred pixels of
  // the 860-high window to share above and below it.
  EXPECT_GT(picture->min.y, 10.0f + 200.0f) << "centred in the tall window";
}

TEST_F(ScreenDisplayTest, PicksOnlyInsideThePicture) {
  const im::DrawnItem picture = *ui.items().find("Screen Picture");
  auto& points = tasks.selection_tasks.points;
  ImGuiIO& io = ImGui::GetIO();
  // A quarter of the picture's width and one pixel below its top: 1600 / 4 gives x = 400, and y
  // must be near 0.
  io.MousePos = ImVec2(picture.min.x + (picture.max.x - picture.min.x) / 4, picture.min.y + 1);
  ui.frame(draw_);
  // Each frame with the mouse inside the picture appends a point, so the last one belongs to this
  // frame.
  ASSERT_FALSE(points.empty());
  EXPECT_EQ(points.back()[0], 400u);
  EXPECT_LT(points.back()[1], 10u);
  points.clear();
  // Just below, just left of and just right of the picture; none of them may add a point.
  for (const ImVec2 outside :
       {ImVec2(picture.min.x + 5, picture.max.y + 3), ImVec2(picture.min.x - 2, picture.min.y + 5),
        ImVec2(picture.max.x + 1, picture.min.y + 5)}) {
    io.MousePos = outside;
    ui.frame(draw_);
  }
  EXPECT_TRUE(points.empty()) << "points outside the picture are not sent";

  // Mouse button 1 held sets pressed; releasing it on the next frame must clear it again.
  io.MouseDown[1] = true;
  ui.frame(draw_);
  EXPECT_TRUE(tasks.selection_tasks.pressed);
  io.MouseDown[1] = false;
  ui.frame(draw_);
  EXPECT_FALSE(tasks.selection_tasks.pressed);
}

TEST_F(ScreenDisplayTest, KeysWithLeftControlSwitchTheGizmoAndFlyTheCamera) {
  // Left Control stays down for the gizmo and flight steps; the widget's window still has the
  // focus it got while settling.
  key(Key_code::LeftControl, true);
  ui.frame(draw_);
  // Each press of T is released on its own frame, so it counts once; three presses step through
  // rotate, scale and move, one log message each.
  for (const char* expected : {"Enable Rotate", "Enable Scale", "Enable Move"}) {
    key(Key_code::T, true);
    ui.frame(draw_);
    key(Key_code::T, false);
    ui.frame(draw_);
    EXPECT_EQ(log_->count(expected, spdlog::level::info), 1u) << expected;
  }
  // After the full cycle the mode is back at 0.
  EXPECT_EQ(tasks.selection_tasks.mode, 0);
  key(Key_code::U, true);
  ui.frame(draw_);
  key(Key_code::U, false);
  // U is released without another frame; its one frame was enough to push a null selection.
  ASSERT_FALSE(tasks.selection_tasks.selections.empty());
  EXPECT_EQ(tasks.selection_tasks.selections.back(), nullptr);

  auto& transform = *camera_->get_component<engine::TranslationComponent>();
  // W is held for two frames; before any turn the camera moves only along +z, so x stays exactly
  // 0.
  key(Key_code::W, true);
  ui.frame(draw_);
  ui.frame(draw_);
  key(Key_code::W, false);
  EXPECT_GT(transform.translate.z, 0.0f) << "W moves along (0, 0, 1) before any turn";
  EXPECT_EQ(transform.translate.x, 0.0f);
  // One frame of the Left arrow turns the camera, raising rotate.y.
  key(Key_code::Left, true);
  ui.frame(draw_);
  key(Key_code::Left, false);
  EXPECT_GT(transform.rotate.y, 0.0f);

  // Without focus and without Left Control the keys do nothing.
  key(Key_code::LeftControl, false);
  const glm::vec3 before = transform.translate;
  // Both the focus and Left Control are gone here, so W must leave the translation exactly as it
  // was.
  ImGui::SetWindowFocus(nullptr);
  key(Key_code::W, true);
  ui.frame(draw_);
  key(Key_code::W, false);
  EXPECT_EQ(transform.translate, before);
}

TEST_F(ScreenDisplayTest, AScreenLeavingTheSceneShowsNothing) {
  // The widget learns of the removal on the next frame: it drops the screen and draws no picture.
  engine.scene.remove_object(screen_);
  ui.frame(draw_);
  EXPECT_EQ(widget_->screen_object(), nullptr);
  EXPECT_EQ(ui.items().find("Screen Picture"), nullptr);
}

}  // namespace
}  // namespace corvan::k5
