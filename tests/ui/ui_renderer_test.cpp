// The UI renderer through the device: a frame of Dear ImGui drawn into the
// UI's own targets and read back.

#include <gtest/gtest.h>
#include <imgui.h>

#include <filesystem>

#include "support/log_capture.hpp"
#include "support/temp_folder.hpp"
#include "ui/backend/im_filter_parts.hpp"
#include "ui/backend/imgui_renderer.hpp"
#include "ui_gpu_fixture.hpp"

namespace corvan::imgui {
namespace {

using test::Rgba;

Rgba style_colour(ImGuiCol index) {
  const ImVec4 c = ImGui::GetStyle().Colors[index];
  // Drawn over a cleared (0, 0, 0, 0) target with source-alpha blending.
  return {static_cast<std::uint8_t>(c.x * c.w * 255.0f + 0.5f), static_cast<std::uint8_t>(c.y * c.w * 255.0f + 0.5f),
          static_cast<std::uint8_t>(c.z * c.w * 255.0f + 0.5f), 0};
}

class UiRenderer : public testing::Test {
 protected:
  UiRenderer() {
    exec = std::make_unique<FilterExec>([this](const utils::ImgSize& size) { return gpu.pipeline(size); },
                                        gpu.device.get());
  }
  ~UiRenderer() override { exec.reset(); }

  // One frame of `draw` at the given size, rendered and read back.
  utils::Image<> frame(float width, float height, const std::function<void()>& draw) {
    platform.start_frame(width, height);
    guard.new_frame();
    draw();
    ImGui::Render();
    auto [colour, depth] =
        targets.acquire(*gpu.device, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
    exec->execute(colour, depth);
    exec->wait();
    return gpu.read(colour);
  }

  test::UiDevice gpu;
  // Entered once the device has read its shader description from the
  // working folder: the font images and the layout file land in it.
  test::WorkingFolder working_folder;
  ContextGuard guard;
  PlatformData platform{guard.context()};
  RenderTargets targets;
  std::unique_ptr<FilterExec> exec;
};

void hello_window() {
  ImGui::SetNextWindowPos(ImVec2(20, 20));
  ImGui::SetNextWindowSize(ImVec2(300, 150));
  ImGui::Begin("Hello");
  ImGui::Text("Some text in the window");
  ImGui::End();
}

TEST_F(UiRenderer, AWindowShowsItsTitleBarBackgroundAndText) {
  ASSERT_TRUE(gpu.entry) << "no \"Custom 2D Texture\" in resources/materials.json";
  frame(400, 300, hello_window);  // a new window is hidden in its first frame
  const utils::Image<> image = frame(400, 300, hello_window);
  test::snapshot(image, "ui_window.png");
  ASSERT_EQ(image.meta.size, (utils::ImgSize{400, 300}));

  const float title_height = ImGui::GetFontSize() + ImGui::GetStyle().FramePadding.y * 2;
  const Rgba title = style_colour(ImGuiCol_TitleBgActive);
  const Rgba background = style_colour(ImGuiCol_WindowBg);
  // The title bar right of the title text, the background below the text.
  EXPECT_GT(test::count_near(image, 200, 22, 300, 20 + static_cast<int>(title_height) - 2, title, 3), 1000);
  EXPECT_GT(test::count_near(image, 30, 80, 300, 160, background, 3), 10000);
  // Outside the window nothing was drawn.
  EXPECT_EQ(test::pixel_at(image, 5, 5), (Rgba{0, 0, 0, 0}));
  EXPECT_EQ(test::pixel_at(image, 350, 250), (Rgba{0, 0, 0, 0}));
  // Text pixels are bright, on the line below the title bar.
  const int text_top = 20 + static_cast<int>(title_height);
  EXPECT_GT(test::count_near(image, 28, text_top, 250, text_top + 25, Rgba{255, 255, 255, 0}, 60), 40);
  EXPECT_EQ(test::count_near(image, 28, 120, 250, 160, Rgba{255, 255, 255, 0}, 60), 0);
}

TEST_F(UiRenderer, ClippedItemsStayInsideTheirWindow) {
  const auto draw = [] {
    ImGui::SetNextWindowPos(ImVec2(10, 10));
    ImGui::SetNextWindowSize(ImVec2(100, 80));
    ImGui::Begin("Small", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoScrollbar);
    // A red square larger than the window.
    ImDrawList* list = ImGui::GetWindowDrawList();
    list->AddRectFilled(ImVec2(0, 0), ImVec2(400, 400), IM_COL32(255, 0, 0, 255));
    ImGui::End();
  };
  frame(200, 200, draw);
  const utils::Image<> image = frame(200, 200, draw);
  test::snapshot(image, "ui_clipped.png");
  EXPECT_EQ(test::pixel_at(image, 50, 50), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(test::pixel_at(image, 150, 50), (Rgba{0, 0, 0, 0})) << "drawn outside the window's clip rectangle";
  EXPECT_EQ(test::pixel_at(image, 50, 150), (Rgba{0, 0, 0, 0}));
}

TEST_F(UiRenderer, ADrawListAboveSixtyFiveThousandVerticesDrawsItsLastItems) {
  // 20,000 filled squares: 80,000 vertices, more than 16-bit indices reach.
  const auto draw = [] {
    ImDrawList* list = ImGui::GetBackgroundDrawList();
    for (int i = 0; i < 19999; ++i) list->AddRectFilled(ImVec2(0, 0), ImVec2(1, 1), IM_COL32(0, 0, 255, 255));
    list->AddRectFilled(ImVec2(100, 100), ImVec2(140, 140), IM_COL32(0, 255, 0, 255));
  };
  const utils::Image<> image = frame(200, 200, draw);
  ASSERT_GT(ImGui::GetDrawData()->TotalVtxCount, 65536);
  EXPECT_EQ(test::pixel_at(image, 120, 120), (Rgba{0, 255, 0, 255}));
  EXPECT_EQ(test::pixel_at(image, 0, 0), (Rgba{0, 0, 255, 255}));
  EXPECT_EQ(test::pixel_at(image, 60, 60), (Rgba{0, 0, 0, 0}));
}

TEST_F(UiRenderer, MeshesAreMadeOncePerDrawListIndex) {
  const auto windows = [](int count) {
    return [count] {
      for (int i = 0; i < count; ++i) {
        ImGui::SetNextWindowPos(ImVec2(10.0f + i * 30, 10));
        ImGui::Begin(("W" + std::to_string(i)).c_str());
        ImGui::End();
      }
    };
  };
  frame(300, 200, windows(3));
  frame(300, 200, windows(3));
  const std::size_t three = exec->renderer()->meshes().size();
  frame(300, 200, windows(5));
  frame(300, 200, windows(5));  // new windows are hidden in their first frame
  const std::size_t five = exec->renderer()->meshes().size();
  EXPECT_EQ(five, three + 2);
  frame(300, 200, windows(1));
  EXPECT_EQ(exec->renderer()->meshes().size(), five) << "meshes of unused indices are kept";
}

TEST_F(UiRenderer, TheFontAtlasIsAnnouncedAndWrittenBeside) {
  const ImGuiIO& io = ImGui::GetIO();
  EXPECT_STREQ(io.BackendRendererName, "Corvan_ImGui_Impl");
  EXPECT_EQ(io.Fonts->TexID, reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(exec->font_texture()->id)));
  EXPECT_TRUE(std::filesystem::exists("Font_img.png"));
  EXPECT_TRUE(std::filesystem::exists("Font_img_2.png"));
}

TEST_F(UiRenderer, TargetsAreKeptWhileTheSizeStays) {
  auto first = targets.acquire(*gpu.device, 800, 600);
  auto second = targets.acquire(*gpu.device, 800, 600);
  EXPECT_EQ(first.first, second.first);
  EXPECT_EQ(first.second, second.second);
  auto third = targets.acquire(*gpu.device, 640, 480);
  EXPECT_NE(third.first, first.first);
  EXPECT_EQ(third.first->name, "Col Texture");
  EXPECT_EQ(third.second->name, "Dep Texture");
}

}  // namespace
}  // namespace corvan::imgui
