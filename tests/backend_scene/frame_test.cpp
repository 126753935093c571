// Whole frames through the render back end: the camera's picture reaches a
// texture-mode screen through its pipe and the pipe's filters.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <utility>

#include "backend/graph/texture_copy_pass.hpp"
#include "backend/scene/filter.hpp"
#include "platform/testing_d3d.hpp"
#include "support/log_capture.hpp"
#include "test_scene.hpp"

namespace corvan::backend::testing {
namespace {

const glm::vec4 kOrange{1.0f, 0.5f, 0.25f, 1.0f};
constexpr Rgba kBackground{0, 0, 0, 0};

class FrameTest : public SceneGpuTest {
 protected:
  TestScene scene{device, {64, 64}};
};

// After two frames the screen already has its second texture but still shows the background; only
// the third frame brings the quad's orange to the centre pixel (32, 32), while the corner (2, 2)
// stays background.
TEST_F(FrameTest, TextureScreenShowsTheCameraPicture) {
  scene.add_quad({0, 0, 0}, 1.0f, kOrange);
  scene.frames(2);
  EXPECT_FALSE(scene.screen_picture().data.empty()) << "the screen has its texture from the first frame";
  EXPECT_EQ(scene.screen->output_texture()->name, "Screen Texture 1");
  EXPECT_EQ(pixel(scene.screen_picture(), 32, 32), kBackground) << "the picture needs three frames to arrive";
  scene.frame();
  const auto picture = scene.screen_picture();
  EXPECT_EQ(pixel(picture, 32, 32), to_bytes(kOrange));
  EXPECT_EQ(pixel(picture, 2, 2), kBackground);
}

// Scales its input to half size into a texture of its own.
class HalvingFilter : public Filter {
 public:
  // The common part is kept before the copy pass is made, because the pass is built on the device
  // that part gives.
  void init(std::unique_ptr<IFilterCommon>&& common_) override {
    common = std::move(common_);
    copies = tex_utils::TextureCopyPass::create(*common->device());
  }
  PassTarget process(const Camera&, const Screen&, const PassTarget& input) override {
    received = input;
    copies->wait();
    // The first colour's level 0 sets the size, halved with whole-number division: a 64 x 64 pipe
    // texture becomes 32 x 32, and an odd 63 would give 31.
    const auto& size = input.colours.front()->levels.at(0).meta.size;
    copies->copy_to_size(input.colours.front(), {size.width / 2, size.height / 2});
    // The depth is handed on untouched, so the next filter's depth is the pipe's own depth target.
    produced = PassTarget{{copies->get_target()}, input.depth};
    return produced;
  }
  std::unique_ptr<IFilterCommon> common;
  std::unique_ptr<tex_utils::TextureCopyPass> copies;
  PassTarget received;
  PassTarget produced;
};

// Passes its input straight on, keeping the last input it saw and how many times it ran.
class RecordingFilter : public Filter {
 public:
  void init(std::unique_ptr<IFilterCommon>&&) override {}
  PassTarget process(const Camera&, const Screen&, const PassTarget& input) override {
    received = input;
    ++calls;
    return input;
  }
  PassTarget received;
  int calls = 0;
};

// Throws on every call; the frame test expects the error to be logged only once over several
// frames.
class ThrowingFilter : public Filter {
 public:
  void init(std::unique_ptr<IFilterCommon>&&) override {}
  PassTarget process(const Camera&, const Screen&, const PassTarget&) override {
    throw std::runtime_error("broken filter");
  }
};

TEST_F(FrameTest, FiltersRunInChainOrderAndTheScreenScalesWhatTheyMake) {
  scene.add_quad({0, 0, 0}, 1.0f, kOrange);
  auto halving = std::make_unique<HalvingFilter>();
  auto recording = std::make_unique<RecordingFilter>();
  HalvingFilter* first = halving.get();
  RecordingFilter* second = recording.get();
  scene.pipe->add_filter(std::move(halving));
  scene.pipe->add_filter(std::move(recording));
  // Three frames, since the picture reaches the screen only on the third.
  scene.frames(3);
  ASSERT_EQ(first->received.colours.size(), 1u);
  EXPECT_EQ(first->received.colours.front()->name, "Pipe Col Tex ");
  EXPECT_EQ(first->received.depth->name, "Pipe Dep Tex ");
  EXPECT_EQ(second->received.colours, first->produced.colours) << "the second filter gets the first one's output";
  EXPECT_EQ(second->received.depth, first->produced.depth);
  // A 32 x 32 picture on a 64 x 64 screen is scaled to fit, not dropped.
  const auto picture = scene.screen_picture();
  EXPECT_EQ(pixel(picture, 32, 32), to_bytes(kOrange));
  EXPECT_EQ(pixel(picture, 1, 1), kBackground);
}

TEST_F(FrameTest, AFailingFilterIsLoggedOnceAndTheFrameGoesOn) {
  scene.add_quad({0, 0, 0}, 1.0f, kOrange);
  test::LogCapture log(logger());
  auto recording = std::make_unique<RecordingFilter>();
  RecordingFilter* after = recording.get();
  scene.pipe->add_filter(std::make_unique<ThrowingFilter>());
  scene.pipe->add_filter(std::move(recording));
  // Five frames give the filter after the broken one four calls, and the test expects exactly that
  // count.
  scene.frames(5);
  EXPECT_EQ(log.count_containing("broken filter"), 1u);
  EXPECT_EQ(after->calls, 4) << "the filter after the broken one still runs";
  // Because the broken filter made nothing, the next one gets the pipe's own colour texture as its
  // input.
  EXPECT_EQ(after->received.colours.front()->name, "Pipe Col Tex ");
  EXPECT_EQ(pixel(scene.screen_picture(), 32, 32), to_bytes(kOrange));
}

// Runs its action once, from inside the frame that first processes it.
class ActingFilter : public Filter {
 public:
  explicit ActingFilter(std::function<void()> action_) : action(std::move(action_)) {}
  void init(std::unique_ptr<IFilterCommon>&&) override {}
  PassTarget process(const Camera&, const Screen&, const PassTarget& input) override {
    // std::exchange moves the action out into a temporary before calling it, so it runs only once,
    // and an action that erases this filter's own pipe does not destroy the callable while it is
    // running.
    if (action) std::exchange(action, nullptr)();
    return input;
  }
  std::function<void()> action;
};

class CountingFilter : public Filter {
 public:
  // The counter lives outside the filter, so runs counted by a pipe erased during a frame are not
  // lost with it.
  explicit CountingFilter(int* runs_) : runs(runs_) {}
  void init(std::unique_ptr<IFilterCommon>&&) override {}
  PassTarget process(const Camera&, const Screen&, const PassTarget& input) override {
    ++*runs;
    return input;
  }
  int* runs;
};

// Pipes erased or made by a filter while the frame runs its pipes: the frame
// goes on over every pipe it had, and the change holds once it is over.
TEST_F(FrameTest, PipesErasedOrMadeFromAFilterDuringAFrame) {
  scene.add_quad({0, 0, 0}, 1.0f, kOrange);
  scene.frames(2);
  auto& pipes = scene.backend.transform_service();
  // Each new pipe shows the scene's camera on the scene's screen through one filter, and only its
  // id is returned.
  const auto make_pipe = [&](std::unique_ptr<Filter> filter) {
    auto [id, pipe] = pipes.create();
    pipe.set_camera(*scene.camera);
    pipe.set_screen(*scene.screen);
    pipe.add_filter(std::move(filter));
    return id;
  };
  // The actions capture these by reference, so each case's action acts on the ids made for that
  // case.
  int later_runs = 0;
  std::uint32_t acting = 0;
  std::uint32_t later = 0;
  struct Case {
    const char* name;
    std::function<void()> action;
  };
  const Case cases[] = {
      {"its own pipe erased", [&] { pipes.erase(acting); }},
      {"the next pipe erased", [&] { pipes.erase(later); }},
      {"both erased",
       [&] {
         pipes.erase(later);
         pipes.erase(acting);
       }},
      {"pipes made",
       [&] {
         for (int i = 0; i < 16; ++i) make_pipe(std::make_unique<CountingFilter>(&later_runs));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    acting = make_pipe(std::make_unique<ActingFilter>(c.action));
    later = make_pipe(std::make_unique<CountingFilter>(&later_runs));
    // Reset after the pipes are made, so only runs from the next two frames count.
    later_runs = 0;
    EXPECT_NO_THROW(scene.frame());
    EXPECT_GE(later_runs, 1) << "the pipe after the acting one ran in that frame";
    const int runs = later_runs;
    scene.frame();
    // If the later pipe still exists, the second frame must add as many runs as the first did.
    // With the pipes made, that is 17 and 17, so the 16 new pipes must already count in the frame
    // that made them. If it was erased, the second frame must add 0.
    EXPECT_EQ(later_runs - runs, pipes.get(later) ? runs : 0) << "what was erased ran no more";
    EXPECT_EQ(pixel(scene.screen_picture(), 32, 32), to_bytes(kOrange));
    // The made pipes are taken to have the 16 ids right after the later one; the acting and later
    // pipes are erased whether or not the case already erased them.
    for (std::uint32_t id = later + 1; id <= later + 16; ++id) pipes.erase(id);
    pipes.erase(acting);
    pipes.erase(later);
  }
}

TEST_F(FrameTest, AScreenOfAnUnknownTypeIsRefusedAndTheOthersStillRun) {
  scene.add_quad({0, 0, 0}, 1.0f, kOrange);
  test::LogCapture log(logger());
  Screen& odd = scene.backend.screen_service().create().second;
  // No screen type 5 is handled: over four frames the refusal is logged once, and the scene's own
  // screen still shows the quad.
  odd.type = 5;
  odd.size = {16, 16};
  scene.frames(4);
  EXPECT_EQ(log.count_containing("Type 5 not Supported"), 1u);
  EXPECT_EQ(odd.surface(), nullptr) << "no window for an unknown type";
  EXPECT_EQ(pixel(scene.screen_picture(), 32, 32), to_bytes(kOrange));
}

// Sizes that have no whole-pixel value, or one past the device's limit, are
// refused with an error naming the screen; the other screens go on.
TEST_F(FrameTest, ScreenSizesWithoutAPixelSizeAreRefused) {
  // Type 0 cases are texture screens and type 1 cases are windows. By the comment above, the
  // device's limit is 16384 pixels, one less than that case's width.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    Screen::Size size;
    std::int32_t type;
  };
  const Case cases[] = {
      {"negative width", {-1.0f, 16.0f}, 0},
      {"NaN height", {16.0f, nan}, 0},
      {"infinite width", {inf, 16.0f}, 0},
      {"huge height", {16.0f, 1e12f}, 0},
      {"one past the limit", {16385.0f, 8.0f}, 0},
      {"negative window", {-640.0f, 480.0f}, 1},
      {"NaN window", {nan, 480.0f}, 1},
  };
  scene.add_quad({0, 0, 0}, 1.0f, kOrange);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::LogCapture log(logger());
    auto [id, odd] = scene.backend.screen_service().create();
    odd.type = c.type;
    odd.size = c.size;
    EXPECT_NO_THROW(scene.frames(3));
    // Over three frames, the error naming this screen's id and the words Not Valid each appear
    // only once, and the screen gets neither a texture nor a surface.
    EXPECT_EQ(log.count_containing(fmt::format("Screen {} Size", id)), 1u);
    EXPECT_EQ(log.count_containing("Not Valid"), 1u);
    EXPECT_EQ(odd.output_texture(), nullptr);
    EXPECT_EQ(odd.surface(), nullptr);
    EXPECT_EQ(pixel(scene.screen_picture(), 32, 32), to_bytes(kOrange));
    // Erased so the next case starts with only the scene's own screen, with a log capture of its
    // own.
    scene.backend.screen_service().erase(id);
  }
}

TEST_F(FrameTest, AResizedTextureScreenGetsANewTextureOfItsSize) {
  scene.add_quad({0, 0, 0}, 1.0f, kOrange);
  scene.frames(3);
  const auto before = scene.screen->output_texture();
  // After two more frames the texture is replaced, and its centre (20, 10) shows the quad.
  scene.screen->size = {40.0f, 20.0f};
  scene.frames(2);
  const auto after = scene.screen->output_texture();
  ASSERT_NE(after, before);
  EXPECT_EQ(after->levels.at(0).meta.size, (utils::ImgSize{40, 20}));
  EXPECT_EQ(pixel(scene.screen_picture(), 20, 10), to_bytes(kOrange));
}

// Only spot lights that are on add light to the camera's picture.
TEST_F(FrameTest, SpotLightsThatAreOnLightTheScene) {
  scene.add_quad({0, 0, 0}, 1.0f, glm::vec4(0.1f, 0.1f, 0.1f, 1.0f));
  scene.quads.front().material->set_diffuse({1, 1, 1, 1});
  scene.quads.front().material->set_specular({0, 0, 0, 1});
  scene.quads.front().material->set_shineness(8.0f);
  // Each reading runs three frames and takes only the red byte of the centre pixel.
  const auto brightness = [&] {
    scene.frames(3);
    return pixel(scene.screen_picture(), 32, 32)[0];
  };
  const std::uint8_t ambient = brightness();
  auto [id, light] = scene.backend.light_service().create();
  // Type 2 is the spot light this test is about. Type 0, set below, adds no light, as a
  // directional light.
  light.Type = 2;
  light.Color = {1, 1, 1};
  // On the side the quad faces, shining back at it.
  light.position = {0, 0, 3};
  light.orientation = glm::quat(1, 0, 0, 0);
  light.Direction = {0, 0, -1};
  // No linear factor and a constant factor of one.
  light.LinearFactor = 0.0f;
  light.ConstantFactor = 1.0f;
  const std::uint8_t lit = brightness();
  // Lit must beat the unlit reading by more than 40 of 255.
  EXPECT_GT(lit, ambient + 40) << "the spot light adds light";
  light.LightON = false;
  EXPECT_EQ(brightness(), ambient) << "a light that is off adds nothing";
  light.LightON = true;
  EXPECT_EQ(brightness(), lit) << "and comes back when it is on again";
  light.Type = 0;
  EXPECT_EQ(brightness(), ambient) << "directional lights add no pass";
  scene.backend.light_service().erase(id);
  EXPECT_EQ(brightness(), ambient);
}

// A camera flying to and fro over the same positions, lit by a spot light,
// beside one that stays and is shown scaled on a smaller screen (as the
// Screen Display's camera beside the main window's): every frame both
// screens show the same pictures whether unchanged work is left out or done.
TEST_F(FrameTest, AFlyingCameraBesideAStillOneLooksTheSameWithWorkLeftOut) {
  // A fresh scene is built for each mode, so both runs start alike and differ only in whether
  // unchanged work is left out.
  const auto pictures = [this](bool skip) {
    platform::testing::set_skip_unchanged_work(skip);
    TestScene flying{device, {64, 64}};
    flying.add_quad({0, 0, 0}, 1.0f, kOrange);
    flying.add_quad({1.5f, 0.5f, 0.5f}, 0.5f, glm::vec4(0.2f, 0.6f, 0.9f, 1.0f));
    for (const Quad& quad : flying.quads) quad.material->set_diffuse({1, 1, 1, 1});
    Light& light = flying.backend.light_service().create().second;
    light.Type = 2;
    light.Color = {1, 1, 1};
    light.position = {0, 0, -3};
    light.orientation = glm::quat(1, 0, 0, 0);
    light.Direction = {0, 0, 1};
    Camera& still = flying.backend.cam_service().create().second;
    // The still camera renders 48 x 48, and its 32 x 32 screen shows that picture scaled.
    still.dimension = {48, 48};
    still.position = {0.0f, 0.0f, -6.0f};
    Screen& small = flying.backend.screen_service().create_named("Still Screen").second;
    small.size = {32.0f, 32.0f};
    small.type = 0;
    TransformPipe& pipe = flying.backend.transform_service().create().second;
    pipe.set_camera(still);
    pipe.set_screen(small);
    std::vector<utils::Image<>> seen;
    for (int i = 0; i < 24; ++i) {
      // i % 8 gives steps 0, 1, 2, 3, 4, 3, 2, 1, so x runs 0, 0.25, 0.5, 0.75, 1, 0.75, 0.5,
      // 0.25, and every position comes back again.
      const int step = i % 8 < 4 ? i % 8 : 8 - i % 8;
      flying.camera->position.x = 0.25f * static_cast<float>(step);
      flying.frame();
      // Pushed in pairs, so even entries are the flying screen's and odd ones the still screen's.
      seen.push_back(flying.screen_picture());
      seen.push_back(read_image(device, *flying.immediate, *small.output_texture()));
    }
    return seen;
  };
  const std::vector<utils::Image<>> left_out = pictures(true);
  const std::vector<utils::Image<>> all_done = pictures(false);
  // Turned back on once both runs are over.
  platform::testing::set_skip_unchanged_work(true);
  ASSERT_EQ(left_out.size(), all_done.size());
  for (std::size_t i = 0; i < left_out.size(); ++i) {
    EXPECT_EQ(left_out[i].data, all_done[i].data) << (i % 2 ? "still" : "flying") << " screen, frame " << i / 2;
  }
  // Entry 2 is frame 1 with x at 0.25 and entry 10 is frame 5 with x at 0.75, so they must differ.
  EXPECT_NE(left_out[2].data, left_out[10].data) << "the flying camera's picture moves";
}

TEST_F(FrameTest, APipeWithoutCameraSaysSoOnce) {
  test::LogCapture log(logger());
  // With the scene's camera erased, its pipe has none; over three frames the message is logged
  // exactly once.
  scene.backend.cam_service().erase(scene.camera->id);
  scene.frames(3);
  EXPECT_EQ(log.count("No Camera For Pipe "), 1u);
}

}  // namespace
}  // namespace corvan::backend::testing
