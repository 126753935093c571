// Giving the selected object a video: a source creator asking its question
// from its own thread, answered in a pop-up on the main thread, the source
// filed with the media assets and attached; and a panel torn down while a
// creator waits.

#include "widgets/video_player/source_import.hpp"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "editor_fixture.hpp"
#include "media/media_fakes.hpp"
#include "media_assets/media_assets.hpp"
#include "support/log_capture.hpp"
#include "workspace/workspace_manager.hpp"

namespace corvan::k5 {
namespace {

using namespace std::chrono_literals;

// Asks which of two windows to capture; tells the test when it returned.
class AskingCreator final : public SourceCreator {
 public:
  std::string display_name() override { return "Window Source"; }
  source_type create_by_id(std::string_view) override { return {}; }
  bool accepts(std::string_view) override { return false; }
  source_type create(const std::shared_ptr<source_creator::IQuery>& query) override {
    const auto chosen = query->query_selection({"Window A", "Window B"});
    returned = true;
    if (!chosen) return {};
    const std::string title = *chosen == 0 ? "Window A" : "Window B";
    return {std::make_shared<media_test::FakeSource>(std::set<int>{media::kLiveSource},
                                                     std::vector<utils::ImgSize>{{4, 2}}),
            title, "Fake\n" + title};
  }
  std::atomic<bool> returned{false};
};

class RecordingCreation final : public ui::ICreation {
 public:
  void add_cube() override {}
  void add_sphere() override {}
  void add_cone() override {}
  void add_plane() override {}
  void add_dir_light() override {}
  void add_spot_light() override {}
  void add_point_light() override {}
  void add_camera() override {}
  void add_screen() override {}
  void import_model(std::string_view) override {}
  std::shared_ptr<engine::VideoPlayerComponent> add_video_player(
      const ui::GameObjectPtr& object, const std::shared_ptr<media::IMediaSource>& source) override {
    attached.emplace_back(object, source);
    return nullptr;
  }
  std::vector<std::pair<ui::GameObjectPtr, std::shared_ptr<media::IMediaSource>>> attached;
};

class SourceImport : public test::EditorFixture {
 protected:
  SourceImport() {
    log_ = test::install_capturing_app_logger();
    // The editor's workspace over media assets of the test's own.
    original_workspace_ = std::move(app_backend.workspace);
    app_backend.workspace = std::make_unique<WorkspaceManager>(
        [this]() -> engine::Scene& { return engine.scene.scene; }, &engine.materials, nullptr, &media_);
    auto creator = std::make_unique<AskingCreator>();
    creator_ = creator.get();
    media_.source_creator_list.push_back(std::move(creator));
    tasks.creation_tasks = &creation_;
    target_ = add_object("Slides Screen");
    draw_ = [this] {
      ImGui::SetNextWindowPos(ImVec2(10, 10), ImGuiCond_Always);
      ImGui::SetNextWindowSize(ImVec2(500, 400), ImGuiCond_Always);
      ImGui::Begin("Video Player");
      if (panel_) panel_->draw(service, &popups);
      ImGui::End();
      popups.draw_popups();
    };
  }
  ~SourceImport() override {
    panel_.reset();
    app_backend.workspace = std::move(original_workspace_);
  }

  // Frames until `done` or 10 s passed.
  bool frames_until(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      ui.frame(draw_);
      std::this_thread::yield();
    }
    return done();
  }
  // The open pop-up the library shows on top, when it is the selection list.
  ImGuiWindow* selection_popup() {
    ImGuiContext& context = *ImGui::GetCurrentContext();
    if (context.OpenPopupStack.empty()) return nullptr;
    ImGuiWindow* window = context.OpenPopupStack.back().Window;
    return window != nullptr && std::string(window->Name).rfind("Selection PopUp", 0) == 0 ? window : nullptr;
  }
  // Clicks item `index` of the selection list.
  void choose(int index) {
    ui.settle(draw_);
    ImGuiWindow* window = selection_popup();
    ASSERT_NE(window, nullptr);
    const ImGuiStyle& style = ImGui::GetStyle();
    const float line = ImGui::GetFontSize() + style.ItemSpacing.y;
    ui.click_at(
        ImVec2(window->DC.CursorStartPos.x + 10, window->DC.CursorStartPos.y + index * line + ImGui::GetFontSize() / 2),
        draw_);
  }
  // "Direct Select" up to the creator's question.
  void ask_creator() {
    tasks.selection_tasks.set_selected(target_);
    ASSERT_TRUE(ui.click("Import", draw_));
    ASSERT_TRUE(ui.click("Window Source", draw_));
    ASSERT_TRUE(frames_until([this] { return selection_popup() != nullptr; })) << "the question is shown";
  }

  std::shared_ptr<test::CapturingSink> log_;
  MediaAssets media_;
  std::unique_ptr<WorkspaceManager> original_workspace_;
  AskingCreator* creator_ = nullptr;
  RecordingCreation creation_;
  std::shared_ptr<engine::IGameObject> target_;
  std::unique_ptr<VideoImportUI> panel_ = std::make_unique<VideoImportUI>();
  std::function<void()> draw_;
};

TEST_F(SourceImport, WithoutASelectedObjectThereIsOnlyAHint) {
  ui.settle(draw_);
  EXPECT_FALSE(ui.drawn("Import"));
}

TEST_F(SourceImport, DirectSelectAsksFilesAndAttachesTheSource) {
  ask_creator();
  choose(1);
  ASSERT_TRUE(frames_until([this] { return !creation_.attached.empty(); }));
  EXPECT_EQ(creation_.attached[0].first, target_);
  ASSERT_EQ(media_.source_groups["Window Source"].size(), 1u);
  EXPECT_EQ(media_.source_groups["Window Source"][0].title, "Window B");
  EXPECT_EQ(creation_.attached[0].second, media_.source_groups["Window Source"][0].source);
  EXPECT_EQ(log_->count("SRC Job Complete", spdlog::level::info), 1u);

  // The filed source is offered under "Select From Media Source".
  ASSERT_TRUE(ui.click("Import Type", draw_));
  ASSERT_TRUE(ui.click("Select From Media Source", draw_));
  ASSERT_TRUE(ui.click("Import", draw_));
  EXPECT_EQ(log_->count("Opening Import Sources PopUp", spdlog::level::info), 1u);
  ASSERT_TRUE(ui.click("Window B", draw_));
  ASSERT_EQ(creation_.attached.size(), 2u);
  EXPECT_EQ(creation_.attached[1].second, creation_.attached[0].second);
}

TEST_F(SourceImport, ClosingTheQuestionAttachesNothing) {
  ask_creator();
  ui.settle(draw_);
  ASSERT_TRUE(selection_popup());
  // The list's "Close" button answers nothing.
  ImGuiWindow* window = selection_popup();
  const float line = ImGui::GetFontSize() + ImGui::GetStyle().ItemSpacing.y;
  ui.click_at(ImVec2(window->DC.CursorStartPos.x + 20, window->DC.CursorStartPos.y + 2 * line + 13), draw_);
  ASSERT_TRUE(frames_until([this] { return creator_->returned.load(); }));
  for (int i = 0; i < 5; ++i) ui.frame(draw_);
  EXPECT_TRUE(creation_.attached.empty());
  EXPECT_TRUE(media_.source_groups["Window Source"].empty());
  EXPECT_FALSE(panel_->pending()->has_value());
}

// A panel torn down while its creator waits for the user ends the wait: the
// creation thread finishes before the panel is gone, so it never outlives
// what it uses.
TEST_F(SourceImport, APanelTornDownEndsTheCreationThread) {
  ask_creator();
  EXPECT_FALSE(creator_->returned.load());
  panel_.reset();
  EXPECT_TRUE(creator_->returned.load()) << "the creator had answered before the panel was gone";
  for (int i = 0; i < 3; ++i) ui.frame(draw_);
  EXPECT_TRUE(creation_.attached.empty());
}

}  // namespace
}  // namespace corvan::k5
