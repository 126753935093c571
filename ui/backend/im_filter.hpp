#pragma once
// The program's own Dear ImGui back end, built as a render filter of the main
// window's pipe: it owns the UI's library context, feeds it the window's input
// and draws every UI frame into the UI's own colour and depth textures, which
// become the pipe's output.

#include <any>
#include <functional>
#include <memory>

#include "backend/device/surface_context.hpp"
#include "backend/scene/filter.hpp"

namespace corvan::imgui {

class ImFilter : public backend::Filter {
 public:
  // Creates the library context (current from then on) and sets up its
  // platform side; nothing is rendered before init.
  ImFilter();
  ~ImFilter() override;
  ImFilter(const ImFilter&) = delete;
  ImFilter& operator=(const ImFilter&) = delete;

  // Builds the UI pass executor, the renderer and the font atlas texture.
  void init(std::unique_ptr<backend::IFilterCommon>&& common) override;
  // One UI frame of the screen's size; the camera and the incoming target are
  // not used. A screen without area gets 100 x 100 targets and no UI frame.
  PassTarget process(const backend::Camera& camera, const backend::Screen& screen, const PassTarget& input) override;

  // The filter's library context, an ImGuiContext pointer.
  std::any get_context();
  // The five input callbacks, bound to this filter while it lives.
  backend::SurfaceInputcallbacks get_surface_callback();
  // Runs inside every UI frame.
  void set_draw_callback(std::function<void()> callback);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace corvan::imgui
