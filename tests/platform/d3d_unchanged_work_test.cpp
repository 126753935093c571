// Work that would leave every pixel as it is gets left out: a command list
// recorded again with the same commands over unchanged inputs, an upload of
// what a resource already holds, a present of the picture a window shows.
// Every change still shows in the frame that makes it.

#include <functional>
#include <string>

#include "d3d_test_support.hpp"
#include "fullscreen_color_ps.hpp"
#include "fullscreen_vs.hpp"

namespace {

using namespace d3d_test;
using namespace corvan::shaders;
using platform::testing::work_counts;
using platform::testing::WorkCounts;

constexpr Rgba kGreenPixel{0, 255, 0, 255};

class UnchangedWorkTest : public DeviceTest {
 public:
  void SetUp() override {
    DeviceTest::SetUp();
    platform::testing::set_skip_unchanged_work(true);
    ASSERT_EQ(device->CreateVertexShader(fullscreen_vs, fullscreen_vs_size, nullptr, vs.put()), S_OK);
    ASSERT_EQ(device->CreatePixelShader(fullscreen_color_ps, fullscreen_color_ps_size, nullptr, ps.put()), S_OK);
    target = make_target(4, 4);
    constants = make_buffer(48, D3D11_BIND_CONSTANT_BUFFER);
    source = make_texture(texture_desc(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE));
    copy = make_texture(texture_desc(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE));
    set_source(Rgba{10, 20, 30, 255});
  }
  void TearDown() override {
    platform::testing::set_skip_unchanged_work(true);
    DeviceTest::TearDown();
  }

  using DeviceTest::context;
  using DeviceTest::device;

  void set_source(Rgba c) {
    const std::vector<Rgba> texels(16, c);
    context->UpdateSubresource(source.get(), 0, nullptr, texels.data(), 16, 0);
  }

  // One frame as a renderer records it: a fresh deferred context and list,
  // a cleared target, constants uploaded in the list, a covering draw whose
  // colour is `color` (the draw's depth `depth` moves nothing on screen),
  // and a copy of the source texture.
  void frame(const float color[4], bool clear = true) { frame(color, clear, blend.get()); }
  void frame(const float color[4], bool clear, ID3D11BlendState* blending) {
    com_ptr<ID3D11DeviceContext> c;
    ASSERT_EQ(device->CreateDeferredContext(0, c.put()), S_OK);
    bind_target(target, nullptr, c.get());
    const float black[4] = {0, 0, 0, 1};
    if (clear) c->ClearRenderTargetView(target.view.get(), black);
    const float params[12] = {0.5f, 0, 0, 0, color[0], color[1], color[2], color[3], 0, 0, 0, 0};
    c->UpdateSubresource(constants.get(), 0, nullptr, params, 0, 0);
    ID3D11Buffer* buffers[] = {constants.get()};
    c->VSSetConstantBuffers(0, 1, buffers);
    c->PSSetConstantBuffers(0, 1, buffers);
    c->VSSetShader(vs.get(), nullptr, 0);
    c->PSSetShader(ps.get(), nullptr, 0);
    c->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    if (blending) c->OMSetBlendState(blending, nullptr, D3D11_DEFAULT_SAMPLE_MASK);
    c->Draw(3, 0);
    c->CopyResource(copy.get(), source.get());
    com_ptr<ID3D11CommandList> list;
    ASSERT_EQ(c->FinishCommandList(FALSE, list.put()), S_OK);
    context->ExecuteCommandList(list.get(), FALSE);
  }

  // The counts once everything recorded so far has run.
  WorkCounts counts() {
    context->Flush();
    return work_counts(device.get());
  }
  WorkCounts since(const WorkCounts& before) {
    const WorkCounts now = counts();
    return {now.lists_run - before.lists_run,
            now.lists_skipped - before.lists_skipped,
            now.uploads_skipped - before.uploads_skipped,
            now.ops_skipped - before.ops_skipped,
            now.presents_shown - before.presents_shown,
            now.presents_skipped - before.presents_skipped};
  }

  com_ptr<ID3D11VertexShader> vs;
  com_ptr<ID3D11PixelShader> ps;
  com_ptr<ID3D11BlendState> blend;
  Target target;
  com_ptr<ID3D11Buffer> constants;
  com_ptr<ID3D11Texture2D> source;
  com_ptr<ID3D11Texture2D> copy;
};

constexpr float kGreen[4] = {0, 1, 0, 1};

TEST_F(UnchangedWorkTest, IdenticalFramesRunTheirWorkOnce) {
  frame(kGreen);
  const WorkCounts before = counts();
  constexpr int kFrames = 20;
  for (int i = 0; i < kFrames; ++i) frame(kGreen);
  const WorkCounts done = since(before);
  EXPECT_EQ(done.lists_run, 0u);
  EXPECT_EQ(done.lists_skipped, std::uint64_t{kFrames});
  EXPECT_EQ(read_rgba(target.texture.get()), std::vector<Rgba>(16, kGreenPixel));
  EXPECT_EQ(read_rgba(copy.get()), std::vector<Rgba>(16, (Rgba{10, 20, 30, 255})));
}

TEST_F(UnchangedWorkTest, SwitchedOffEveryListRuns) {
  frame(kGreen);
  platform::testing::set_skip_unchanged_work(false);
  const WorkCounts before = counts();
  for (int i = 0; i < 5; ++i) frame(kGreen);
  EXPECT_EQ(since(before).lists_run, 5u);
  EXPECT_EQ(since(before).lists_skipped, 0u);
}

// Each change, made after a run of identical frames, shows in the next frame.
struct Change {
  std::string name;
  std::function<void(UnchangedWorkTest&)> make;
  Rgba target;  // expected in the target after the next frame
  Rgba copy;    // expected in the copy
};

TEST_F(UnchangedWorkTest, EveryChangeShowsInTheNextFrame) {
  const std::vector<Change> changes = {
      {"constants (a material colour) changed", [](UnchangedWorkTest&) {}, Rgba{0, 0, 255, 255}, Rgba{10, 20, 30, 255}},
      {"input texture uploaded (a video frame)",
       [](UnchangedWorkTest& t) {
         t.set_source(Rgba{200, 1, 2, 255});
       },
       kGreenPixel, Rgba{200, 1, 2, 255}},
      {"target drawn by someone else in between",
       [](UnchangedWorkTest& t) {
         const float red[4] = {1, 0, 0, 1};
         t.context->ClearRenderTargetView(t.target.view.get(), red);
       },
       kGreenPixel, Rgba{10, 20, 30, 255}},
      {"output overwritten in between",
       [](UnchangedWorkTest& t) {
         const std::vector<Rgba> texels(16, Rgba{1, 1, 1, 1});
         t.context->UpdateSubresource(t.copy.get(), 0, nullptr, texels.data(), 16, 0);
       },
       kGreenPixel, Rgba{10, 20, 30, 255}},
  };
  for (std::size_t i = 0; i < changes.size(); ++i) {
    SCOPED_TRACE(changes[i].name);
    set_source(Rgba{10, 20, 30, 255});
    for (int f = 0; f < 3; ++f) frame(kGreen);
    changes[i].make(*this);
    const float blue[4] = {0, 0, 1, 1};
    const WorkCounts before = counts();
    frame(i == 0 ? blue : kGreen);
    EXPECT_EQ(read_rgba(target.texture.get()), std::vector<Rgba>(16, changes[i].target));
    EXPECT_EQ(read_rgba(copy.get()), std::vector<Rgba>(16, changes[i].copy));
    // Run at once, or held back until the read-back needed it: once either way.
    EXPECT_EQ(since(before).lists_run, 1u);
  }
}

com_ptr<ID3D11BlendState> additive(ID3D11Device* device) {
  D3D11_BLEND_DESC bd{};
  bd.RenderTarget[0].BlendEnable = TRUE;
  bd.RenderTarget[0].SrcBlend = D3D11_BLEND_ONE;
  bd.RenderTarget[0].DestBlend = D3D11_BLEND_ONE;
  bd.RenderTarget[0].BlendOp = D3D11_BLEND_OP_ADD;
  bd.RenderTarget[0].SrcBlendAlpha = D3D11_BLEND_ONE;
  bd.RenderTarget[0].DestBlendAlpha = D3D11_BLEND_ZERO;
  bd.RenderTarget[0].BlendOpAlpha = D3D11_BLEND_OP_ADD;
  bd.RenderTarget[0].RenderTargetWriteMask = D3D11_COLOR_WRITE_ENABLE_ALL;
  com_ptr<ID3D11BlendState> state;
  EXPECT_EQ(device->CreateBlendState(&bd, state.put()), S_OK);
  return state;
}

// A frame of two lists into one target, the second adding light over what the
// first drew (as a camera's ambient and light passes do): repeated, neither
// runs, and the target holds the sum.
TEST_F(UnchangedWorkTest, AChainOfListsRepeatedDoesNotRun) {
  auto add = additive(device.get());
  const float red_step[4] = {0.2f, 0, 0, 1};
  for (int i = 0; i < 2; ++i) {
    frame(kGreen, true, nullptr);
    frame(red_step, false, add.get());
  }
  const WorkCounts before = counts();
  for (int i = 0; i < 10; ++i) {
    frame(kGreen, true, nullptr);
    frame(red_step, false, add.get());
  }
  EXPECT_TRUE(near(read_rgba(target.texture.get())[0], Rgba{51, 255, 0, 255}, 2)) << read_rgba(target.texture.get())[0];
  EXPECT_EQ(since(before).lists_run, 0u);
  EXPECT_EQ(since(before).lists_skipped, 20u);
}

// A list held back halfway through such a chain still sees its inputs as they
// were when it was handed over, when they change before it is carried out.
TEST_F(UnchangedWorkTest, AHeldBackListSeesItsInputsAsTheyWere) {
  auto add = additive(device.get());
  const float red_step[4] = {0.2f, 0, 0, 1};
  for (int i = 0; i < 2; ++i) {
    frame(kGreen, true, nullptr);
    frame(red_step, false, add.get());
  }
  frame(kGreen, true, nullptr);  // held back: the target is not yet what it says
  // What that list copied changes: the list is carried out first.
  set_source(Rgba{200, 100, 50, 255});
  EXPECT_EQ(read_rgba(copy.get()), std::vector<Rgba>(16, (Rgba{10, 20, 30, 255})));
  frame(red_step, false, add.get());
  EXPECT_TRUE(near(read_rgba(target.texture.get())[0], Rgba{51, 255, 0, 255}, 2));
  EXPECT_EQ(read_rgba(copy.get()), std::vector<Rgba>(16, (Rgba{200, 100, 50, 255})));
}

// A frame that repeats an older one (a camera back where it was) holds its
// lists back until their outcome is needed. Carried out then, lists whose
// writes already hold what they would leave there (an unmoved camera's
// picture, through its ambient and light passes, beside the moved one) are
// not run again; the list whose target is behind is. A list in place whose
// target the carried-out list passes through first runs too, to leave it as
// it would be.
struct Unmoved {
  std::string name;
  bool behind_list_clears_target;
  std::function<void(UnchangedWorkTest&)> lists;
  Rgba target;
  std::uint64_t run;
  std::uint64_t skipped;
};

TEST_F(UnchangedWorkTest, CarryingOutHeldBackListsLeavesOutThoseInPlace) {
  const std::vector<Unmoved> cases = {
      {"one list", false, [](UnchangedWorkTest& t) { t.frame(kGreen); }, kGreenPixel, 1, 1},
      {"a chain of lists through one target", false,
       [](UnchangedWorkTest& t) {
         static const float red_step[4] = {0.2f, 0, 0, 1};
         const auto add = additive(t.device.get());
         t.frame(kGreen, true, nullptr);
         t.frame(red_step, false, add.get());
       },
       Rgba{51, 255, 0, 255}, 1, 2},
      {"a list whose target the one behind clears first", true, [](UnchangedWorkTest& t) { t.frame(kGreen); },
       kGreenPixel, 2, 0},
  };
  Target other = make_target(4, 4);
  auto clear_other = [&](const float colour[4], bool and_target) {
    com_ptr<ID3D11DeviceContext> c;
    ASSERT_EQ(device->CreateDeferredContext(0, c.put()), S_OK);
    c->ClearRenderTargetView(other.view.get(), colour);
    const float black[4] = {0, 0, 0, 1};
    if (and_target) c->ClearRenderTargetView(target.view.get(), black);
    com_ptr<ID3D11CommandList> list;
    ASSERT_EQ(c->FinishCommandList(FALSE, list.put()), S_OK);
    context->ExecuteCommandList(list.get(), FALSE);
  };
  const float there[4] = {1, 0, 0, 1};
  const float back[4] = {0, 0, 1, 1};
  for (const Unmoved& c : cases) {
    SCOPED_TRACE(c.name);
    clear_other(there, c.behind_list_clears_target);
    c.lists(*this);
    clear_other(back, c.behind_list_clears_target);
    c.lists(*this);
    // Everything carried out: `other` holds `back`, the target its picture.
    read_rgba(other.texture.get());
    read_rgba(target.texture.get());
    const WorkCounts before = counts();
    clear_other(there, c.behind_list_clears_target);  // known, and not what `other` holds: held back, behind
    c.lists(*this);                                   // known and in place, held back behind it
    EXPECT_EQ(read_rgba(other.texture.get()), std::vector<Rgba>(16, (Rgba{255, 0, 0, 255})));
    const std::vector<Rgba> drawn = read_rgba(target.texture.get());
    EXPECT_TRUE(near(drawn[0], c.target, 2)) << drawn[0];
    EXPECT_EQ(read_rgba(copy.get()), std::vector<Rgba>(16, (Rgba{10, 20, 30, 255})));
    const WorkCounts done = since(before);
    EXPECT_EQ(done.lists_run, c.run);
    EXPECT_EQ(done.lists_skipped, c.skipped);
  }
}

// A list that draws over what its target held (blending, no clear) depends on
// its own last output: it runs every time.
TEST_F(UnchangedWorkTest, FramesThatReadTheirOwnOutputAlwaysRun) {
  blend = additive(device.get());
  ASSERT_TRUE(blend);
  const float black[4] = {0, 0, 0, 1};
  context->ClearRenderTargetView(target.view.get(), black);
  const float step[4] = {0.2f, 0, 0, 1};
  const WorkCounts before = counts();
  for (int i = 0; i < 3; ++i) frame(step, false);
  EXPECT_EQ(since(before).lists_run, 3u);
  EXPECT_EQ(since(before).lists_skipped, 0u);
  EXPECT_TRUE(near(read_rgba(target.texture.get())[0], Rgba{153, 0, 0, 255}, 3)) << read_rgba(target.texture.get())[0];
}

TEST_F(UnchangedWorkTest, AnUploadOfWhatIsThereIsLeftOut) {
  const WorkCounts before = counts();
  set_source(Rgba{10, 20, 30, 255});
  set_source(Rgba{10, 20, 30, 255});
  EXPECT_EQ(since(before).uploads_skipped, 2u);
  set_source(Rgba{11, 20, 30, 255});
  EXPECT_EQ(since(before).uploads_skipped, 2u);
  EXPECT_EQ(read_rgba(source.get())[5], (Rgba{11, 20, 30, 255}));
}

// Copies and clears outside command lists (a depth copy taken at every bind,
// a window cleared every frame) repeated over unchanged inputs are left out;
// after a change the next one runs and shows it.
struct RepeatedOp {
  std::string name;
  std::function<void(UnchangedWorkTest&, Rgba)> op;  // with the input's colour
  std::function<ID3D11Texture2D*(UnchangedWorkTest&)> written;
};

TEST_F(UnchangedWorkTest, AnOpOutsideListsWhoseOutcomeIsInPlaceIsLeftOut) {
  const std::vector<RepeatedOp> cases = {
      {"copy of an unchanged texture",
       [](UnchangedWorkTest& t, Rgba c) {
         t.set_source(c);
         t.context->CopyResource(t.copy.get(), t.source.get());
       },
       [](UnchangedWorkTest& t) { return t.copy.get(); }},
      {"clear to the colour the target holds",
       [](UnchangedWorkTest& t, Rgba c) {
         const float color[4] = {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f};
         t.context->ClearRenderTargetView(t.target.view.get(), color);
       },
       [](UnchangedWorkTest& t) { return t.target.texture.get(); }},
  };
  constexpr Rgba kFirst{10, 20, 30, 255};
  constexpr Rgba kSecond{200, 100, 50, 255};
  for (const RepeatedOp& c : cases) {
    SCOPED_TRACE(c.name);
    c.op(*this, kFirst);
    const WorkCounts before = counts();
    constexpr int kRepeats = 5;
    for (int i = 0; i < kRepeats; ++i) c.op(*this, kFirst);
    EXPECT_EQ(since(before).ops_skipped, std::uint64_t{kRepeats});
    EXPECT_EQ(read_rgba(c.written(*this)), std::vector<Rgba>(16, kFirst));
    c.op(*this, kSecond);
    EXPECT_EQ(since(before).ops_skipped, std::uint64_t{kRepeats});
    EXPECT_EQ(read_rgba(c.written(*this)), std::vector<Rgba>(16, kSecond));
    c.op(*this, kFirst);
    EXPECT_EQ(read_rgba(c.written(*this)), std::vector<Rgba>(16, kFirst));
  }
}

TEST_F(UnchangedWorkTest, SwitchedOffEveryOpOutsideListsRuns) {
  context->CopyResource(copy.get(), source.get());
  platform::testing::set_skip_unchanged_work(false);
  const WorkCounts before = counts();
  for (int i = 0; i < 3; ++i) context->CopyResource(copy.get(), source.get());
  EXPECT_EQ(since(before).ops_skipped, 0u);
}

}  // namespace
