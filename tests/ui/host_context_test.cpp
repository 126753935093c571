// The UI host context: start-up (style, font, plug-ins, widgets, filter
// serializers), the frame's contents, and the full-screen and screen-only
// views.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>

#include "fake_app_service.hpp"
#include "foundation/paths.hpp"
#include "imgui_harness.hpp"
#include "plugins/contract/plugin.hpp"
#include "support/log_capture.hpp"
#include "support/temp_folder.hpp"
#include "support/unprivileged_user.hpp"
#include "test_widgets.hpp"
#include "ui/context/im_context_base.hpp"
#include "ui/context/ui_service_impl.hpp"
#include "ui/popups/standard_popups.hpp"
#include "widgets/plugin_host/flt_loader.hpp"

namespace corvan::k5 {
namespace {

using test::CountingWidget;

// Both stubs inherit the base constructor, so each carries the name the plug-in passes in, which
// is the name the start-up test later looks up in the registry.
class NamedSerializer final : public corvan::v_filter::IFilterSerializer {
 public:
  using IFilterSerializer::IFilterSerializer;
  nlohmann::json serialize() noexcept override;
};
// Produces an empty JSON value; only the serializer's presence is tested.
nlohmann::json NamedSerializer::serialize() noexcept { return {}; }

class NamedDeserializer final : public corvan::v_filter::IFilterDeserializer {
 public:
  using IFilterDeserializer::IFilterDeserializer;
  void deserialize(const nlohmann::json&) noexcept override {}
};

// A plug-in that creates no filter and no UI, only a named serializer and deserializer, so the
// host's start-up can register it; the ImGui setters ignore what they receive.
class FakePlugin final : public corvan::v_filter::FltPlugin {
 public:
  explicit FakePlugin(std::string name) : FltPlugin(name) {}
  std::unique_ptr<corvan::v_filter::ImageFilter> create_filter() override { return nullptr; }
  std::unique_ptr<corvan::v_filter::IFilterExecUI> create_ui() override { return nullptr; }
  std::unique_ptr<corvan::v_filter::IFilterSerializer> create_serializer() override {
    return std::make_unique<NamedSerializer>(name());
  }
  std::unique_ptr<corvan::v_filter::IFilterDeserializer> create_deserializer() override {
    return std::make_unique<NamedDeserializer>(name());
  }
  void set_imgui_context(ImGuiContext*) override {}
  void set_imgui_allocators(ImGuiMemAllocFunc, ImGuiMemFreeFunc, void*) override {}
};

// Shared by both fake loaders and the test: the folder requested, the ImGui hand-over given to
// load, and whether plug-ins existed when widgets were loaded.
struct LoaderLog {
  std::string folder;
  std::optional<v_filter::ImGuiHandOver> handed;
  // Set in load_widgets; true shows that the host loaded plug-ins before widgets.
  bool widgets_loaded_after_plugins = false;
};

class FakePluginLoader final : public IFilterPluginLoader {
 public:
  explicit FakePluginLoader(LoaderLog& log) : log_(log) {}
  // Keeps the hand-over for the test, then creates the two plug-ins; a second load would append
  // another pair.
  void load(const v_filter::ImGuiHandOver& imgui) override {
    log_.handed = imgui;
    plugins_.push_back(std::make_unique<FakePlugin>("Crop Filter"));
    plugins_.push_back(std::make_unique<FakePlugin>("Green Filter"));
  }
  // Raw pointers into plugins_, valid only while this loader lives; the list is empty before load.
  std::vector<corvan::v_filter::FltPlugin*> filter_plugins() override {
    std::vector<corvan::v_filter::FltPlugin*> list;
    for (auto& plugin : plugins_) list.push_back(plugin.get());
    return list;
  }

 private:
  LoaderLog& log_;
  std::vector<std::unique_ptr<FakePlugin>> plugins_;
};

class FakeWidgetLoader final : public ImWidgetLoader {
 public:
  explicit FakeWidgetLoader(LoaderLog& log) : log_(log) {}
  // Records the folder the host asks for and returns a loader that writes to the same log.
  std::unique_ptr<IFilterPluginLoader> create_plugin_loader(std::string_view folder) override {
    log_.folder = folder;
    return std::make_unique<FakePluginLoader>(log_);
  }
  void load_widgets(const std::shared_ptr<IAppService>& app_service, LayoutManager& layout, PopupContext& popups,
                    IFilterPluginLoader& filters) override {
    // A non-empty list here means the host ran the plug-in loader before asking for widgets.
    log_.widgets_loaded_after_plugins = !filters.filter_plugins().empty();
    // The order is fixed, and the start-up test checks that Screen Display comes first.
    for (const char* name : {"Screen Display", "Camera Move Widget", "Video Player"}) {
      auto widget = std::make_shared<CountingWidget>(name);
      widget->popups = &popups;
      widget->app_service = app_service;
      layout.add_widget(widget);
    }
  }

 private:
  LoaderLog& log_;
};

class HostContext : public testing::Test {
 protected:
  // The shared call log is reset before the host is built, because building it registers filter
  // serializers that the tests then check.
  HostContext() {
    test::editor_call_log().reset();
    ui.frame([] {});
    host = std::make_unique<ImContextBase>(service, std::make_unique<FakeWidgetLoader>(loader_log));
    // The application service's full-screen switch, as the program wires it.
    service->on_set_full_screen = [this](bool on) {
      if (on)
        host->enter_present_layout();
      else
        host->exit_present_layout();
    };
    // Builds the font atlas data after the host has added its font, so the atlas is ready before
    // the next frame.
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
  }
  // Null when no widget has that name or it is not a CountingWidget.
  std::shared_ptr<CountingWidget> widget(const std::string& name) {
    return std::dynamic_pointer_cast<CountingWidget>(host->layout().find_widget(name));
  }
  // Each call runs one complete ImGui frame with the host's draw inside it.
  void draw() {
    ui.frame([&] { host->draw(); });
  }
  // Writes the key state straight into ImGui's IO; it is read during the next frame.
  void key(int code, bool down) { ImGui::GetIO().KeysDown[code] = down; }

  // Members are built in declaration order: harness, logger, service, then loader_log, which the
  // host's widget loader refers to. The host is declared last, so it is destroyed first.
  test::ImGuiHarness ui{ImVec2(1280, 720)};
  std::shared_ptr<test::CapturingSink> log = test::install_capturing_app_logger();
  std::shared_ptr<test::FakeAppService> service = std::make_shared<test::FakeAppService>();
  LoaderLog loader_log;
  std::unique_ptr<ImContextBase> host;
};

TEST_F(HostContext, StartUpLoadsStyleFontPluginsWidgetsAndSerializers) {
  // Plug-ins are loaded from plugins/v_filters beside the executable, and that path is logged
  // exactly once.
  const std::string plugins = (std::filesystem::path(paths::executable_folder()) / "plugins/v_filters").string();
  EXPECT_EQ(loader_log.folder, plugins);
  EXPECT_EQ(log->count("Plugins Path " + plugins), 1u);

  // The loader must receive the host's current ImGui context and allocator functions, so plug-in
  // UIs share them.
  ASSERT_TRUE(loader_log.handed);
  EXPECT_EQ(loader_log.handed->context, ImGui::GetCurrentContext());
  ImGuiMemAllocFunc alloc_func = nullptr;
  ImGuiMemFreeFunc free_func = nullptr;
  void* user_data = nullptr;
  ImGui::GetAllocatorFunctions(&alloc_func, &free_func, &user_data);
  EXPECT_EQ(loader_log.handed->alloc_func, alloc_func);
  EXPECT_EQ(loader_log.handed->free_func, free_func);
  EXPECT_TRUE(loader_log.widgets_loaded_after_plugins);

  auto names = host->layout().widgets();
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names[0]->name(), "Screen Display");
  EXPECT_EQ(log->count("Load Widgets Done"), 1u);

  const ImGuiStyle& style = ImGui::GetStyle();
  EXPECT_EQ(style.WindowPadding.x, 11.0f);
  EXPECT_EQ(style.FramePadding.y, 4.5f);
  EXPECT_EQ(style.ScrollbarSize, 9.0f);
  EXPECT_EQ(style.Colors[ImGuiCol_Button].z, 0.38f);
  EXPECT_EQ(style.Colors[ImGuiCol_ModalWindowDimBg].w, 0.35f);

  // The assert stops the test here if the font is absent, instead of failing each font check
  // separately.
  const std::string font = paths::executable_folder() + "/fonts/JBMR.ttf";
  ASSERT_TRUE(std::filesystem::exists(font)) << "the build copies the UI font beside the program";
  EXPECT_EQ(ImGui::GetIO().Fonts->Fonts.Size, 1);
  EXPECT_EQ(ImGui::GetIO().Fonts->Fonts[0]->FontSize, 16.0f);
  EXPECT_EQ(log->count("Load Font " + font), 1u);

  // Both plug-ins' serializers and deserializers end up in the backend's shared registry.
  auto& registry = test::editor_call_log().registry;
  EXPECT_TRUE(registry.find_serializer("Crop Filter"));
  EXPECT_TRUE(registry.find_serializer("Green Filter"));
  EXPECT_TRUE(registry.find_deserializer("Green Filter"));
  // The registry is read after the host is destroyed, so the host's teardown must remove the
  // entries.
  host.reset();
  EXPECT_FALSE(registry.find_serializer("Crop Filter")) << "emptied while the plug-ins were still loaded";
}

TEST_F(HostContext, TheNormalLayoutDrawsWidgetsPopUpsAndMenuBar) {
  // Two frames, so the counter reads 2: one content call per frame.
  draw();
  draw();
  EXPECT_EQ(widget("Video Player")->contents, 2);
  EXPECT_TRUE(ui.shown("##MainMenuBar"));
}

TEST_F(HostContext, FullScreenShowsOnlyTheScreenDisplayAndEscapeRestoresTheLayout) {
  // A widget hidden before full screen must still be hidden after leaving it.
  widget("Camera Move Widget")->set_visible(false);
  draw();
  // Windows exist after the first frame, so they can be moved by name; the second draw applies the
  // placement.
  ImGui::SetWindowPos("Screen Display", ImVec2(120, 90));
  ImGui::SetWindowSize("Screen Display", ImVec2(420, 300));
  ImGui::SetWindowPos("Video Player", ImVec2(600, 200));
  draw();
  struct Placement {
    ImVec2 pos, size;
  };
  // Returns a zero placement when the window does not exist.
  const auto placement = [](const char* name) {
    ImGuiWindow* window = ImGui::FindWindowByName(name);
    return window ? Placement{window->Pos, window->Size} : Placement{};
  };
  const Placement display_before = placement("Screen Display");
  const Placement player_before = placement("Video Player");
  ASSERT_EQ(display_before.pos.x, 120.0f);
  // Goes through the service, as the program does; the fixture hook then enters the present
  // layout, which is expected to write ImContextBase::layout_file.
  service->set_full_screen(true);
  EXPECT_TRUE(host->in_present_layout());
  EXPECT_TRUE(std::filesystem::exists(ImContextBase::layout_file));
  draw();
  EXPECT_FALSE(ui.shown("##MainMenuBar"));
  EXPECT_FALSE(ui.shown("Video Player"));
  EXPECT_TRUE(ui.shown("Screen Display"));
  ImGuiWindow* screen = ImGui::FindWindowByName("Screen Display");
  // The Screen Display fills the 1280x720 harness viewport without a title bar.
  EXPECT_EQ(screen->Pos.x, 0.0f);
  EXPECT_EQ(screen->Size.x, 1280.0f);
  EXPECT_EQ(screen->Size.y, 720.0f);
  EXPECT_TRUE(screen->Flags & ImGuiWindowFlags_NoTitleBar);

  // Holding Escape does nothing; releasing it leaves the layout in that frame.
  key(56, true);
  draw();
  draw();
  EXPECT_TRUE(host->in_present_layout());
  key(56, false);
  draw();
  EXPECT_FALSE(host->in_present_layout());
  // Leaving through the key also calls back into the service, adding false after the earlier true.
  EXPECT_EQ(service->full_screen_calls, (std::vector<bool>{true, false}));
  EXPECT_TRUE(ui.shown("##MainMenuBar")) << "the normal layout is drawn in the frame Escape was released";
  EXPECT_TRUE(widget("Video Player")->is_visible());
  EXPECT_FALSE(widget("Camera Move Widget")->is_visible());
  EXPECT_FALSE(widget("Screen Display")->has_title_bar()) << "nothing switches the title bar back on";
  // The windows are back where they were and as large as they were.
  draw();
  for (const auto& [name, before] :
       {std::pair{"Screen Display", display_before}, std::pair{"Video Player", player_before}}) {
    SCOPED_TRACE(name);
    const Placement after = placement(name);
    EXPECT_EQ(after.pos.x, before.pos.x);
    EXPECT_EQ(after.pos.y, before.pos.y);
    EXPECT_EQ(after.size.x, before.size.x);
    EXPECT_EQ(after.size.y, before.size.y);
  }
  // Deletes the layout file so later tests do not start with it.
  std::filesystem::remove(ImContextBase::layout_file);
}

// Leaving the full-screen layout brings back the layout of entering, also
// where its file could not be written and holds an older one. In a folder the
// user may not write, a file the user may write there is written in place.
TEST_F(HostContext, LeavingFullScreenRestoresTheLayoutOfEnteringWhateverItsFile) {
  namespace fs = std::filesystem;
  // Turns octal modes such as 0644 into fs::perms.
  const auto perms = [](unsigned mode) { return static_cast<fs::perms>(mode); };
  struct Case {
    const char* name;
    fs::perms file;
    bool written;
  };
  // With 0644 the file may be rewritten in place; with 0444 it must keep the older text unchanged.
  const Case cases[] = {
      {"file", perms(0644), true},
      {"read-only file", perms(0444), false},
  };
  const test::WorkingFolder folder;
  // Root may write anything: the cases run as a user whom permissions bind.
  const auto outcome = test::run_unprivileged(folder.path(), [&] {
    std::string wrong;
    for (const Case& c : cases) {
      // Each case starts from a fresh file holding the older placement.
      const fs::path file = folder.path() / ImContextBase::layout_file;
      fs::remove(file);
      // From an earlier run, with the Screen Display elsewhere.
      const std::string older = "[Window][Screen Display]\nPos=500,400\nSize=200,100\nCollapsed=0\n\n";
      std::ofstream(file) << older;
      fs::permissions(file, c.file);
      // 0555 on the folder lets files be read and opened, but no entry can be created or removed
      // there during this case.
      const test::ScopedPermissions mode(folder.path(), perms(0555));
      draw();
      ImGui::SetWindowPos("Screen Display", ImVec2(120, 90));
      ImGui::SetWindowSize("Screen Display", ImVec2(420, 300));
      draw();
      service->set_full_screen(true);
      draw();
      service->set_full_screen(false);
      draw();
      const ImGuiWindow* screen = ImGui::FindWindowByName("Screen Display");
      // Position and size must equal those set before entering full screen, whatever the file
      // held.
      if (screen->Pos.x != 120.0f || screen->Pos.y != 90.0f || screen->Size.x != 420.0f || screen->Size.y != 300.0f)
        wrong += std::string(c.name) + ": the Screen Display is at " + std::to_string(screen->Pos.x) + "," +
                 std::to_string(screen->Pos.y) + "\n";
      const std::string after = test::read_text(file);
      const bool written = after.find("[Window][Screen Display]\nPos=120,90\nSize=420,300\n") != std::string::npos;
      // For a writable file the new placement must be present; for a read-only file the contents
      // must be exactly the older text.
      if (written != c.written || (!c.written && after != older))
        wrong += std::string(c.name) + ": the file holds " + after + "\n";
      // Exactly one entry means no extra temporary or backup file was left in the folder.
      const auto entries = std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator());
      if (entries != 1) wrong += std::string(c.name) + ": " + std::to_string(entries) + " entries\n";
    }
    return wrong;
  });
  if (!outcome.ran) GTEST_SKIP() << outcome.said;
  // Every failed check was appended as text, so an empty result means all cases passed.
  EXPECT_EQ(outcome.said, "");
}

TEST_F(HostContext, APopUpQueuedBeforeTheFirstFrameOrWhenFullScreenEndsOpensSafely) {
  // Queued before the host has drawn any frame.
  host->popups().add_popup(
      std::make_unique<NotificationBox>(ui::NotificationInfo{"Start", "Started", "OK", {}}, nullptr));
  draw();  // the menu bar appears in the frame the modal opens
  draw();
  EXPECT_TRUE(ui.shown("##MainMenuBar"));
  // The shown name is the popup's title followed by a ##popup suffix and index.
  EXPECT_TRUE(ui.shown("Start##popup0"));

  service->set_full_screen(true);
  draw();
  // Queued while in full screen; full screen then ends before any frame draws it.
  host->popups().add_popup(std::make_unique<NotificationBox>(ui::NotificationInfo{"Next", "Next", "OK", {}}, nullptr));
  service->set_full_screen(false);
  draw();
  EXPECT_TRUE(ui.shown("##MainMenuBar"));
  std::filesystem::remove(ImContextBase::layout_file);
}

TEST_F(HostContext, LeavingAFullScreenNeverEnteredChangesNothing) {
  widget("Video Player")->set_visible(false);
  // The present layout was never entered, so leaving it must not throw or change widget
  // visibility.
  EXPECT_NO_THROW(host->exit_present_layout());
  EXPECT_FALSE(widget("Video Player")->is_visible());
}

TEST_F(HostContext, ScreenOnlyViewDeactivatesAllButTheScreenDisplay) {
  // Deactivated before entering, but expected active after leaving, so leaving reactivates every
  // widget.
  widget("Video Player")->set_active(false);
  // Disables every menu and deactivates every widget except Screen Display, while leaving them
  // visible.
  host->enter_screen_only();
  for (const auto& menu : host->menu_bar().menus()) EXPECT_FALSE(menu->is_enabled());
  EXPECT_TRUE(widget("Screen Display")->is_active());
  EXPECT_FALSE(widget("Camera Move Widget")->is_active());
  EXPECT_TRUE(widget("Camera Move Widget")->is_visible());
  host->leave_screen_only();
  for (const auto& menu : host->menu_bar().menus()) EXPECT_TRUE(menu->is_enabled());
  EXPECT_TRUE(widget("Video Player")->is_active());
}

TEST_F(HostContext, TheUiServiceHasEveryApplicationWidgetSaveAndLoadItsData) {
  // Not a CountingWidget, so only the three CountingWidgets' hooks are checked below.
  host->layout().add_widget(std::make_shared<test::PlainWidget>("Plain"));
  // A local service that shadows the fixture's service member and wraps the host.
  ui::UIService service(host.get());
  service.save_workspace_ui("/shows/tour/tool_ui");
  service.load_workspace_ui("/shows/tour/tool_ui");
  for (const char* name : {"Screen Display", "Camera Move Widget", "Video Player"})
    EXPECT_EQ(widget(name)->hooks, (std::vector<std::string>{"save /shows/tour/tool_ui", "load /shows/tour/tool_ui"}))
        << name;
  EXPECT_EQ(log->count("Saving Workspace for UI /shows/tour/tool_ui"), 1u);
  EXPECT_EQ(log->count("Loading Workspace for UI /shows/tour/tool_ui"), 1u);

  // Notifications with a title already queued are not added again, so two Application Close
  // requests leave one entry.
  service.show_notification({"Application Close", "Close?", "Yes", "No"}, [](bool) {});
  service.show_notification({"Application Close", "Close?", "Yes", "No"}, [](bool) {});
  service.show_notification({"Other", "Close?", "Yes", "No"}, [](bool) {});
  EXPECT_EQ(host->popups().names(), (std::vector<std::string>{"Application Close", "Other"}));
}

}  // namespace
}  // namespace corvan::k5
