// Picking on the GPU through the render back end: the index of the mesh draw
// under a pixel of the camera's picture, found where the picture shows it.
#include <gtest/gtest.h>

#include <cmath>

#include "test_scene.hpp"

namespace corvan::backend::testing {
namespace {

const std::array<glm::vec4, 3> kColours = {glm::vec4(1, 0, 0, 1), glm::vec4(0, 1, 0, 1), glm::vec4(0, 0, 1, 1)};

class PickingTest : public SceneGpuTest {
 protected:
  TestScene scene{device, {96, 64}};

  // Three render_frame calls: arm, render the pick image, read it.
  std::optional<unsigned> pick(std::array<float, 2> point, utils::ImgSize view = {0, 0}) {
    if (view.width == 0) view = scene.camera->dimension;
    int calls = 0;
    std::optional<unsigned> answer;
    scene.backend.select_point(*scene.camera, view, point, [&](std::optional<unsigned>&& index) {
      ++calls;
      answer = index;
    });
    scene.frames(3);
    EXPECT_EQ(calls, 1);
    return answer;
  }

  // Where the screen's picture shows colour `c` nearest to `near`.
  std::array<float, 2> shown_at(const glm::vec4& c, std::array<float, 2> near) {
    const auto picture = scene.screen_picture();
    double best = 1e30;
    std::array<float, 2> found{-1, -1};
    for (std::uint64_t y = 0; y < picture.meta.size.height; ++y) {
      for (std::uint64_t x = 0; x < picture.meta.size.width; ++x) {
        if (pixel(picture, x, y) != to_bytes(c)) continue;
        const double d = std::hypot(x - near[0], y - near[1]);
        if (d < best) {
          best = d;
          found = {static_cast<float>(x), static_cast<float>(y)};
        }
      }
    }
    return found;
  }
};

TEST_F(PickingTest, ThreeQuadsBackgroundAndEdges) {
  scene.add_quad({-2.2f, 0, 0}, 0.8f, kColours[0]);
  scene.add_quad({0, 0, 0}, 0.8f, kColours[1]);
  scene.add_quad({2.2f, 0, 0}, 0.8f, kColours[2]);
  scene.frames(3);
  for (unsigned i = 0; i < 3; ++i) {
    const auto at = shown_at(kColours[i], scene.centre_of(i));
    ASSERT_GE(at[0], 0) << "quad " << i << " is not in the picture";
    EXPECT_EQ(pick(at), i) << "quad " << i << " at " << at[0] << ", " << at[1];
  }
  EXPECT_EQ(pick({1, 1}), std::nullopt) << "background";
  EXPECT_EQ(pick({-1, 10}), std::nullopt);
  EXPECT_EQ(pick({96, 10}), std::nullopt) << "x at the width";
  EXPECT_EQ(pick({10, 64}), std::nullopt) << "y at the height";
}

// Every pixel of a quad's edge picks what the picture shows there.
TEST_F(PickingTest, EdgesPickWhatThePictureShows) {
  scene.add_quad({0, 0, 0}, 1.0f, kColours[1]);
  scene.frames(3);
  const auto picture = scene.screen_picture();
  const std::uint64_t y = 32;
  int checked = 0;
  for (std::uint64_t x = 1; x + 1 < 96; ++x) {
    const bool left_edge = pixel(picture, x, y) != pixel(picture, x - 1, y);
    const bool right_edge = pixel(picture, x, y) != pixel(picture, x + 1, y);
    if (!left_edge && !right_edge) continue;
    const bool covered = pixel(picture, x, y) == to_bytes(kColours[1]);
    EXPECT_EQ(pick({static_cast<float>(x), static_cast<float>(y)}).has_value(), covered) << "x " << x;
    ++checked;
  }
  EXPECT_EQ(checked, 4);
}

TEST_F(PickingTest, ObjectNearTheCameraAndAWideFieldOfView) {
  scene.camera->fovy = 90.0;
  scene.camera->near_plane = 2.0;
  scene.add_quad({0, 0, 0}, 1.0f, kColours[0]);
  // Half a unit in front of the camera, well inside the camera's own near plane.
  scene.add_quad({0.15f, 0.1f, -4.5f}, 0.05f, kColours[2]);
  scene.frames(3);
  const auto near = shown_at(kColours[2], scene.centre_of(1));
  ASSERT_GE(near[0], 0) << "the near quad is not in the picture";
  EXPECT_EQ(pick(near), 1u);
  const auto far = shown_at(kColours[0], {5, 32});
  EXPECT_EQ(pick(far), 0u);
}

TEST_F(PickingTest, AViewOfAnotherSizeIsScaledToThePicture) {
  scene.add_quad({0, 0, 0}, 1.0f, kColours[1]);
  scene.frames(3);
  const auto at = shown_at(kColours[1], scene.centre_of(0));
  EXPECT_EQ(pick({at[0] * 2, at[1] * 2}, {192, 128}), 0u);
  EXPECT_EQ(pick({2, 2}, {192, 128}), std::nullopt);
}

TEST_F(PickingTest, PickTakesThreeFramesAndTheNewestRequest) {
  scene.add_quad({0, 0, 0}, 1.0f, kColours[1]);
  scene.frames(3);
  const auto centre = shown_at(kColours[1], scene.centre_of(0));
  int first = 0;
  int second = 0;
  std::optional<unsigned> answer;
  scene.backend.select_point(*scene.camera, {96, 64}, {1, 1}, [&](std::optional<unsigned>&&) { ++first; });
  scene.frame();
  scene.backend.select_point(*scene.camera, {96, 64}, centre, [&](std::optional<unsigned>&& index) {
    ++second;
    answer = index;
  });
  scene.frame();
  EXPECT_EQ(second, 0);
  scene.frame();
  EXPECT_EQ(first, 0) << "a replaced callback is never called";
  EXPECT_EQ(second, 1) << "the pick continues from its step";
  EXPECT_EQ(answer, 0u);
  scene.frames(3);
  EXPECT_EQ(second, 1);
}

// A pick whose pass cannot be made (a camera side past the texture limit)
// answers "nothing" once; the frames go on and the next pick answers.
TEST_F(PickingTest, AFailingPickPassAnswersNothingAndTheNextPickWorks) {
  scene.add_quad({0, 0, 0}, 1.0f, kColours[1]);
  scene.frames(3);
  const auto centre = shown_at(kColours[1], scene.centre_of(0));
  const utils::ImgSize size = scene.camera->dimension;

  int calls = 0;
  std::optional<unsigned> answer = 7u;
  scene.backend.select_point(*scene.camera, size, centre, [&](std::optional<unsigned>&& index) {
    ++calls;
    answer = index;
  });
  scene.frame();
  scene.camera->dimension = {20000, 64};
  EXPECT_NO_THROW(scene.frame());
  scene.camera->dimension = size;
  EXPECT_EQ(calls, 1) << "the failed pass answers in its own frame";
  EXPECT_EQ(answer, std::nullopt);
  EXPECT_NO_THROW(scene.frames(3));
  EXPECT_EQ(calls, 1);

  EXPECT_EQ(pick(centre), 0u) << "the next pick starts afresh";
}

}  // namespace
}  // namespace corvan::backend::testing
