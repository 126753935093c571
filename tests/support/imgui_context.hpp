#pragma once
// A Dear ImGui context for tests that draw UI frames without a renderer.

#include <imgui.h>

namespace corvan::test {

// Made current when made, destroyed with the object: a display of `display`,
// 60 frames a second, no layout file, and its font atlas built, without which
// no frame begins.
class ImGuiTestContext {
 public:
  explicit ImGuiTestContext(ImVec2 display) : context_(ImGui::CreateContext()) {
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = display;
    io.DeltaTime = 1.0f / 60.0f;
    io.IniFilename = nullptr;
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
  }
  ~ImGuiTestContext() { ImGui::DestroyContext(context_); }
  ImGuiTestContext(const ImGuiTestContext&) = delete;
  ImGuiTestContext& operator=(const ImGuiTestContext&) = delete;

  ImGuiContext* get() const { return context_; }

 private:
  ImGuiContext* context_;
};

}  // namespace corvan::test
