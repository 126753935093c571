// The widget registry and its switches, and the menus of the menu bar with
// their actions on a fake application service.

#include <gtest/gtest.h>

#include <stdexcept>

#include "fake_app_service.hpp"
#include "imgui_harness.hpp"
#include "support/log_capture.hpp"
#include "test_widgets.hpp"
#include "ui/menus/menu_bar.hpp"
#include "ui/menus/standard_menus.hpp"
#include "ui/popups/popup.hpp"
#include "ui/widgets/layout_manager.hpp"

namespace corvan::k5 {
namespace {

using test::CountingWidget;

class Widgets : public testing::Test {
 protected:
  std::shared_ptr<CountingWidget> add(const std::string& name) {
    auto widget = std::make_shared<CountingWidget>(name);
    layout.add_widget(widget);
    return widget;
  }
  void draw() {
    ui.frame([&] {
      layout.draw_widgets();
      popups.draw_popups();
    });
  }

  test::ImGuiHarness ui;
  std::shared_ptr<test::CapturingSink> log = test::install_capturing_app_logger();
  PopupContext popups{nullptr};
  LayoutManager layout;
};

// Two frames are drawn, so a widget that is updated and drawn every frame reads 2 on each counter.
// The three widgets cover the switch cases: active and visible, inactive, and active but hidden.
TEST_F(Widgets, SwitchesDecideWhatIsUpdatedAndDrawn) {
  auto normal = add("Normal");
  auto inactive = add("Inactive");
  auto hidden = add("Hidden");
  inactive->set_active(false);
  hidden->set_visible(false);
  draw();
  draw();
  EXPECT_EQ(normal->updates, 2);
  EXPECT_EQ(normal->contents, 2);
  EXPECT_EQ(inactive->updates, 0);
  EXPECT_EQ(inactive->contents, 0);
  EXPECT_TRUE(ui.shown("Inactive")) << "an inactive widget still shows its empty window";
  // An inactive widget's window is expected to carry NoBringToFrontOnFocus, so focusing it does
  // not raise it over the others.
  EXPECT_TRUE(ImGui::FindWindowByName("Inactive")->Flags & ImGuiWindowFlags_NoBringToFrontOnFocus);
  EXPECT_EQ(hidden->updates, 2) << "a hidden but active widget keeps being updated";
  EXPECT_EQ(hidden->contents, 0);
  EXPECT_FALSE(ui.shown("Hidden"));

  // Turning off the title bar shows up as the NoTitleBar flag after the next drawn frame.
  normal->set_title_bar(false);
  draw();
  EXPECT_TRUE(ImGui::FindWindowByName("Normal")->Flags & ImGuiWindowFlags_NoTitleBar);
}

// With an empty registry the lookup gives nullptr. With two widgets of one name, it returns the
// one added first. A trailing space or a bare prefix does not match, so names compare exactly.
// Both duplicates stay registered, giving a size of 2.
TEST_F(Widgets, FindsTheFirstWidgetOfExactlyThatName) {
  EXPECT_EQ(layout.find_widget("Screen Display"), nullptr);
  EXPECT_TRUE(layout.widgets().empty());
  auto first = add("Screen Display");
  auto second = add("Screen Display");
  EXPECT_EQ(layout.find_widget("Screen Display"), first);
  EXPECT_EQ(layout.find_widget("Screen Display "), nullptr);
  EXPECT_EQ(layout.find_widget("Screen"), nullptr);
  EXPECT_EQ(layout.widgets().size(), 2u);
}

TEST_F(Widgets, ARectangleSetInAFrameAppliesAtOnce) {
  auto widget = add("Screen Display");
  // The first frame creates the window. The rectangle is then set inside the next frame, before
  // the draw, and both the widget's getters and the ImGui window match it when that frame ends.
  draw();
  ui.frame([&] {
    widget->set_window_rect(WidgetRect{0, 0, {1920, 1080}});
    layout.draw_widgets();
  });
  EXPECT_EQ(widget->x(), 0u);
  EXPECT_EQ(widget->y(), 0u);
  EXPECT_EQ(widget->size(), (utils::ImgSize{1920, 1080}));
  ImGuiWindow* window = ImGui::FindWindowByName("Screen Display");
  EXPECT_EQ(window->Pos.x, 0.0f);
  EXPECT_EQ(window->Size.x, 1920.0f);
  EXPECT_EQ(window->Size.y, 1080.0f);

  // A window moved partly off the display keeps 0 for that coordinate.
  ui.frame([&] {
    ImGui::SetWindowPos("Screen Display", ImVec2(-50, 30));
    layout.draw_widgets();
  });
  // x() is unsigned, so the position of -50 is expected to read back as 0, while y keeps its 30.
  EXPECT_EQ(widget->x(), 0u);
  EXPECT_EQ(widget->y(), 30u);
}

// The registry imposes no rectangle of its own: each widget's own first-use
// placement holds, so none opens over another, and a moved widget stays.
TEST_F(Widgets, WidgetsPlaceThemselvesOnFirstUseAndKeepWhereTheUserPutsThem) {
  // Each widget is 220 wide, so the spans are 10..230, 250..470 and 500..720, with no two
  // overlapping.
  const float lefts[] = {10.0f, 250.0f, 500.0f};
  std::vector<std::shared_ptr<CountingWidget>> widgets;
  for (const char* name : {"Screen Display", "Camera Move Widget", "Video Player"}) {
    widgets.push_back(add(name));
    // widgets.size() - 1 is the index of the widget just pushed. left is captured by value because
    // the lambda runs in later frames, after this loop variable is gone.
    const float left = lefts[widgets.size() - 1];
    widgets.back()->on_contents = [left] {
      ImGui::SetWindowPos(ImVec2(left, 40.0f), ImGuiCond_FirstUseEver);
      ImGui::SetWindowSize(ImVec2(220.0f, 300.0f), ImGuiCond_FirstUseEver);
    };
  }
  draw();
  draw();
  for (std::size_t i = 0; i < widgets.size(); ++i) {
    EXPECT_EQ(widgets[i]->x(), static_cast<std::uint32_t>(lefts[i])) << widgets[i]->name();
    EXPECT_EQ(widgets[i]->y(), 40u) << widgets[i]->name();
    EXPECT_EQ(widgets[i]->size(), (utils::ImgSize{220, 300})) << widgets[i]->name();
  }
  // For the first pair this is 10 + 220 = 230 < 250 + 1, i.e. the first right edge is at most the
  // second left edge.
  EXPECT_LT(widgets[0]->x() + widgets[0]->size().width, widgets[1]->x() + 1) << "no widget opens over another";
  // After the move, one more full frame runs the widget's FirstUseEver calls again, and they are
  // expected not to pull it back to 250.
  ui.frame([&] {
    ImGui::SetWindowPos("Camera Move Widget", ImVec2(400, 300));
    layout.draw_widgets();
  });
  draw();
  EXPECT_EQ(widgets[1]->x(), 400u);
  EXPECT_EQ(widgets[1]->y(), 300u);
}

TEST_F(Widgets, AFailingWidgetIsReportedAndTheOthersAreStillDrawn) {
  auto failing = add("Failing");
  auto next = add("Next");
  // The throw leaves a BeginChild unmatched. The frames must still complete, and "Next" must draw
  // its contents in both.
  failing->on_contents = [] {
    ImGui::BeginChild("inner");
    throw std::runtime_error("bad frame");
  };
  // The error queue routes the failure into the popup context, which is where the "Error" popup is
  // expected.
  layout.set_error_queue(&popups);
  draw();
  draw();
  EXPECT_EQ(next->contents, 2);
  // The widget fails in both frames, yet only one popup and one log line are expected.
  EXPECT_EQ(popups.names(), std::vector<std::string>{"Error"});
  EXPECT_EQ(log->count("UI action failed in Failing: bad frame"), 1u) << "the same failure is reported once";
}

class Menus : public testing::Test {
 protected:
  // editor_call_log() is shared state outside the fixture, so it is reset here to keep loaded
  // paths and close questions from carrying over between tests. Each menu built by make() receives
  // this same context.
  Menus() {
    test::editor_call_log().reset();
    context.app_service = service;
    context.layout = &layout;
    context.popups = &popups;
  }
  template <class Menu>
  std::shared_ptr<Menu> make() {
    auto menu = std::make_shared<Menu>();
    menu->set_context(context);
    return menu;
  }
  // One frame with the menu's items drawn in a window of the menu's name,
  // after pressing `item` in the frame before.
  void choose(MenuInterface& menu, const std::string& item) {
    // The first frame lays out the item so press can find it in the window named after the menu.
    // The second frame lets the pressed item act. An ASSERT failing inside this void helper only
    // returns from the helper; the test goes on.
    draw_items(menu);
    ASSERT_TRUE(ui.press(menu.name(), item));
    draw_items(menu);
  }
  void draw_items(MenuInterface& menu) {
    ui.frame([&] {
      ImGui::Begin(menu.name().c_str());
      menu.draw_items();
      ImGui::End();
      // Popups are drawn in the same frame as the items, so a popup opened by an item can be shown
      // and pressed in the next call.
      popups.draw_popups();
    });
  }
  test::ImGuiHarness ui;
  std::shared_ptr<test::FakeAppService> service = std::make_shared<test::FakeAppService>();
  LayoutManager layout;
  PopupContext popups{service};
  MenuContext context;
};

TEST_F(Menus, TheBarHoldsFilePresentationAndHelpInThisOrder) {
  // The bar builds its own three menus. Each menu's context is expected to point back at these
  // exact layout, popups and service objects.
  MenuBar bar(layout, popups, service);
  ASSERT_EQ(bar.menus().size(), 3u);
  EXPECT_EQ(bar.menus()[0]->name(), "File");
  EXPECT_EQ(bar.menus()[1]->name(), "Presentation");
  EXPECT_EQ(bar.menus()[2]->name(), "Help");
  for (const auto& menu : bar.menus()) {
    EXPECT_EQ(menu->context().app_service, service);
    EXPECT_EQ(menu->context().layout, &layout);
    EXPECT_EQ(menu->context().popups, &popups);
  }
  bar.disable_menus();
  for (const auto& menu : bar.menus()) EXPECT_FALSE(menu->is_enabled());
  bar.enable_menus();
  for (const auto& menu : bar.menus()) EXPECT_TRUE(menu->is_enabled());
  ui.frame([&] { bar.draw(); });
  // "##MainMenuBar" is the name ImGui gives the main menu bar window, so this checks that the bar
  // was actually drawn.
  EXPECT_TRUE(ui.shown("##MainMenuBar"));
}

TEST_F(Menus, FileItemsLoadTheShippedSetsAndAskBeforeClosing) {
  auto file = make<FileMenu2>();
  choose(*file, "Open White Set");
  choose(*file, "Open DarkSky Set");
  choose(*file, "Open DarkPurple Set");
  // Each Open item hands its set's path to the editor. The paths appear in the order the items
  // were chosen.
  EXPECT_EQ(test::editor_call_log().loaded, (std::vector<std::string>{"Assets/White_Arena/White_Arena_2.vomk",
                                                                      "Assets/Dark_Sky_Present_2/Dark_Sky_Present.vomk",
                                                                      "Assets/darkpurple/darkpurple.vomk"}));
  EXPECT_EQ(test::editor_call_log().close_questions, 0);
  choose(*file, "Close");
  EXPECT_EQ(test::editor_call_log().close_questions, 1);
}

TEST_F(Menus, HelpOpensTheAboutBoxWhichOkCloses) {
  auto help = make<HelpMenu>();
  choose(*help, "About");
  ASSERT_EQ(popups.names(), std::vector<std::string>{"About K5 Editor"});
  // The part after "##" is an ImGui id suffix that does not appear in the title, so the window
  // name differs from the popup's name.
  const std::string window = "About K5 Editor##popup0";
  EXPECT_TRUE(ui.shown(window));
  ui.press(window, "OK");
  // The OK press takes effect on this extra frame, after which the popup context is empty.
  draw_items(*help);
  EXPECT_EQ(popups.size(), 0u);
}

TEST_F(Menus, FullScreenIsOfferedOnlyOutsideFullScreen) {
  auto presentation = make<PresentationMenu2>();
  choose(*presentation, "FullScreen");
  // The fake service records the flag passed on each full-screen call; here only one call, with
  // true.
  EXPECT_EQ(service->full_screen_calls, std::vector<bool>{true});
  // In full screen the item is not drawn, so pressing it does nothing.
  choose(*presentation, "FullScreen");
  EXPECT_EQ(service->full_screen_calls, std::vector<bool>{true});
}

TEST_F(Menus, PresentViewHidesAllButCameraMoveAndScreenDisplayAndRestoresThem) {
  auto screen = std::make_shared<CountingWidget>("Screen Display");
  auto camera = std::make_shared<CountingWidget>("Camera Move Widget");
  auto player = std::make_shared<CountingWidget>("Video Player");
  auto hidden_before = std::make_shared<CountingWidget>("Hidden Before");
  auto plain = std::make_shared<test::PlainWidget>("Plain");
  // Camera Move Widget and "Hidden Before" start hidden. "Plain" is a different widget type, so
  // the menu's handling is checked beyond CountingWidget.
  camera->set_visible(false);
  hidden_before->set_visible(false);
  // The list holds base pointers so both widget types go through the one add_widget.
  for (const std::shared_ptr<IWidgetWindow>& w :
       std::vector<std::shared_ptr<IWidgetWindow>>{screen, camera, player, hidden_before, plain})
    layout.add_widget(w);

  auto presentation = make<PresentationMenu2>();
  choose(*presentation, "Present View");
  EXPECT_TRUE(presentation->in_present_view());
  EXPECT_TRUE(screen->is_visible());
  EXPECT_FALSE(camera->is_visible()) << "the present view never changes Camera Move Widget's visibility";
  EXPECT_FALSE(player->is_visible());
  EXPECT_FALSE(plain->is_visible());
  EXPECT_EQ(camera->hooks, std::vector<std::string>{"enter"}) << "entered even when hidden";

  choose(*presentation, "Present View");
  EXPECT_FALSE(presentation->in_present_view());
  // Leaving restores only the widgets that were visible on entering; "Hidden Before" stays hidden.
  EXPECT_TRUE(player->is_visible());
  EXPECT_TRUE(plain->is_visible());
  EXPECT_FALSE(hidden_before->is_visible());
  EXPECT_EQ(camera->hooks, std::vector<std::string>{"enter"}) << "exit only for a widget visible on entering";
}

// With the menu disabled, neither item takes effect: no present view is entered and no full-screen
// call is made.
TEST_F(Menus, ADisabledPresentationMenuOpensEmpty) {
  auto presentation = make<PresentationMenu2>();
  presentation->set_enabled(false);
  choose(*presentation, "Present View");
  choose(*presentation, "FullScreen");
  EXPECT_FALSE(presentation->in_present_view());
  EXPECT_TRUE(service->full_screen_calls.empty());
}

}  // namespace
}  // namespace corvan::k5
