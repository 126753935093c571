#pragma once
// Frames with a recognisable pattern, and the ImGui frame the panel tests draw in.

#include <imgui.h>

#include <cstdint>
#include <vector>

#include "foundation/image.hpp"
#include "support/imgui_context.hpp"

namespace corvan::test {

using Frame = utils::Image<std::vector<std::uint8_t>>;

struct Pixel {
  std::uint8_t r, g, b, a;
  friend bool operator==(const Pixel&, const Pixel&) = default;
};

// Every pixel differs from its neighbours and none is transparent black.
inline Pixel pattern_pixel(std::uint64_t x, std::uint64_t y) {
  return {static_cast<std::uint8_t>(x * 7 + 1), static_cast<std::uint8_t>(y * 5 + 3),
          static_cast<std::uint8_t>((x + y) * 3 + 11), static_cast<std::uint8_t>(200 + (x % 50))};
}

inline Frame pattern_frame(std::uint64_t width, std::uint64_t height,
                           const utils::PixelFormat& format = utils::pix::RGBA8) {
  Frame frame({width, height}, format);
  for (std::uint64_t y = 0; y < height; ++y)
    for (std::uint64_t x = 0; x < width; ++x) {
      const Pixel p = pattern_pixel(x, y);
      std::uint8_t* at = frame.data.data() + y * frame.meta.row_step + x * 4;
      at[0] = p.r, at[1] = p.g, at[2] = p.b, at[3] = p.a;
    }
  return frame;
}

inline Frame uniform_frame(std::uint64_t width, std::uint64_t height, Pixel pixel) {
  Frame frame({width, height}, utils::pix::RGBA8);
  for (std::uint64_t i = 0; i < width * height; ++i) {
    frame.data[i * 4 + 0] = pixel.r;
    frame.data[i * 4 + 1] = pixel.g;
    frame.data[i * 4 + 2] = pixel.b;
    frame.data[i * 4 + 3] = pixel.a;
  }
  return frame;
}

inline Pixel pixel_at(const Frame& frame, std::uint64_t x, std::uint64_t y) {
  const std::uint8_t* at = frame.data.data() + y * frame.meta.row_step + x * 4;
  return {at[0], at[1], at[2], at[3]};
}

// A Dear ImGui context with a built font atlas and no renderer: a panel drawn
// between begin() and end() goes through layout and draw-list building.
class NullRendererUi {
 public:
  NullRendererUi() : context_(ImVec2(1280, 720)) {
    // A new window stays hidden for its first frame.
    begin();
    end();
  }
  NullRendererUi(const NullRendererUi&) = delete;
  NullRendererUi& operator=(const NullRendererUi&) = delete;

  ImGuiContext* context() const { return context_.get(); }
  // One UI frame with the panel drawn for the filter; its vertex count.
  template <class Panel, class Filter>
  int draw(Panel& panel, Filter& filter) {
    begin();
    panel.exec(&filter);
    return end();
  }
  void begin() {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1000, 700));
    ImGui::Begin("Filter Settings");
  }
  // Returns the number of vertices the frame produced.
  int end() {
    ImGui::End();
    ImGui::Render();
    return ImGui::GetDrawData()->TotalVtxCount;
  }

 private:
  ImGuiTestContext context_;
};

}  // namespace corvan::test
