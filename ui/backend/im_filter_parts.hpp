#pragma once
// The pieces of the UI back end filter: the Dear ImGui context it owns, the
// platform side (display, clock, input, clipboard), the UI pass executor and
// the UI's own colour and depth targets.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "backend/device/input.hpp"
#include "backend/device/surface_context.hpp"
#include "foundation/image.hpp"

struct ImGuiContext;

namespace corvan::backend {
class Device;
class GraphicsPipeline;
class IRenderPass;
class IRenderPassSystem;
class Sampler;
class Texture;
template <int N>
class IDeviceContext;
}  // namespace corvan::backend

namespace corvan::imgui {

class BackendImpl;
class TextureBinder;

// Creates the library context (after the version and layout check) and makes
// it current; destroys that same context, whichever one is current then.
// The context's own layout file (io.IniFilename: "imgui.ini" in the working
// folder, or none when a caller clears it) is read and written here, at the
// moments the library would (before the first frame, when it asks after a
// change, and as the context ends), but as the program's other files are
// (layout_files.hpp): a file too large to be a layout is not read, and
// nothing its reading throws stops the frame.
class ContextGuard {
 public:
  ContextGuard();
  ~ContextGuard();
  ContextGuard(const ContextGuard&) = delete;
  ContextGuard& operator=(const ContextGuard&) = delete;
  ImGuiContext* context() const { return context_; }

  // Makes the context current and begins its next frame (ImGui::NewFrame).
  void new_frame();

 private:
  ImGuiContext* context_;
};

// The library's platform role, for one context: what the window reports goes
// into that context's IO record, whichever context is current.
class PlatformData {
 public:
  explicit PlatformData(ImGuiContext* context);
  PlatformData(const PlatformData&) = delete;
  PlatformData& operator=(const PlatformData&) = delete;

  void key(input::Key_code key, input::Key_action action);
  void cursor(double x, double y);
  void mouse_button(input::Mouse_Code button, input::Key_action action);
  void scroll(double x, double y);
  void character(std::uint32_t code);
  // The five callbacks bound to this platform state.
  backend::SurfaceInputcallbacks callbacks();

  // Display size, frame time and mouse state for the frame about to start.
  void start_frame(float width, float height);

  const std::string& clipboard_text() const { return clipboard_text_; }

 private:
  static const char* read_clipboard(void* user_data);
  static void write_clipboard(void* user_data, const char* text);

  ImGuiContext* context_;
  std::string clipboard_text_;
  std::int64_t previous_frame_ns_ = 0;
  std::array<bool, 5> mouse_down_{};
  float cursor_x_ = 0.0f;
  float cursor_y_ = 0.0f;
};

using ColourAndDepth = std::pair<std::shared_ptr<backend::Texture>, std::shared_ptr<backend::Texture>>;

// The UI's "Col Texture" and "Dep Texture", made anew only when the size
// changes.
class RenderTargets {
 public:
  ColourAndDepth acquire(backend::Device& device, std::uint32_t width, std::uint32_t height);
  const std::shared_ptr<backend::Texture>& colour() const { return colour_; }
  const std::shared_ptr<backend::Texture>& depth() const { return depth_; }

 private:
  std::shared_ptr<backend::Texture> colour_;
  std::shared_ptr<backend::Texture> depth_;
};

// Records and submits one UI pass per frame; the next frame's uploads wait
// for the previous pass.
class FilterExec {
 public:
  using PipelineGetter = std::function<std::shared_ptr<backend::GraphicsPipeline>(const utils::ImgSize&)>;

  // Builds the renderer and the font atlas texture from the current context.
  FilterExec(PipelineGetter pipeline_getter, backend::Device* device);
  ~FilterExec();
  FilterExec(const FilterExec&) = delete;
  FilterExec& operator=(const FilterExec&) = delete;

  void execute(const std::shared_ptr<backend::Texture>& colour, const std::shared_ptr<backend::Texture>& depth);
  void wait();

  const std::shared_ptr<BackendImpl>& renderer() const { return renderer_; }
  const std::shared_ptr<backend::Texture>& font_texture() const { return font_texture_; }

 private:
  std::function<void(backend::IDeviceContext<1>&)> get_exec();

  PipelineGetter pipeline_getter_;
  backend::Device* device_;
  std::shared_ptr<backend::IRenderPassSystem> passes_;
  std::shared_ptr<TextureBinder> binder_;
  std::shared_ptr<backend::Texture> font_texture_;
  std::shared_ptr<backend::Sampler> font_sampler_;
  std::shared_ptr<backend::IRenderPass> pass_;
  std::shared_ptr<BackendImpl> renderer_;
};

}  // namespace corvan::imgui
