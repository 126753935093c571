// Work that would leave every pixel as it is gets left out: a command list
// recorded again with the same commands over unchanged inputs, an upload of
// what a resource already holds, a present of the picture a window shows.
// Every change still shows in the frame that makes it.

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <string>

#include "d3d_test_support.hpp"
#include "support/scoped_variable.hpp"

namespace {

using namespace d3d_test;
using platform::testing::work_counts;
using platform::testing::WorkCounts;

constexpr Rgba kGreenPixel{0, 255, 0, 255};

// The program takes nothing from its environment: that everything is
// executed, as a reference, is for tests and benchmarks to ask.
TEST(WorkSkippingSwitch, NoVariableOfTheEnvironmentTurnsItOff) {
  const corvan::test::ScopedVariable redraw("K5_REDRAW_ALWAYS", "1");
  EXPECT_TRUE(platform::testing::skip_unchanged_work());
}

class UnchangedWorkTest : public FullscreenTest {
 public:
  void SetUp() override {
    DeviceTest::SetUp();
    platform::testing::set_skip_unchanged_work(true);
    make_shaders();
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
    if (blending) c->OMSetBlendState(blending, nullptr, D3D11_DEFAULT_SAMPLE_MASK);
    draw_with(c.get(), constants.get());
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

// Frames of many lists, each clearing a 1 x 1 target of its own to a colour
// of its own; lit, a second list adds light over each by blending (as a
// camera's light pass over its ambient one), so that what the first list
// leaves is never what its target holds. However many there are and
// whichever colours they clear to, an unchanged frame runs none of them after
// its first two. A target changed behind their back gets its colour back from
// its own lists, and no other list runs.
TEST_F(UnchangedWorkTest, UnchangedFramesOfManyListsRunNoneAfterTheFirstTwo) {
  struct Case {
    std::size_t targets;
    bool lit;
  };
  const auto add = additive(device.get());
  const float light[12] = {0.5f, 0, 0, 0, 0, 0, 0.2f, 1, 0, 0, 0, 0};
  const auto light_constants = make_buffer(48, D3D11_BIND_CONSTANT_BUFFER, light);
  for (const Case c : {Case{2, false}, Case{300, false}, Case{3000, false}, Case{2, true}, Case{1500, true}}) {
    SCOPED_TRACE(std::to_string(c.targets) + (c.lit ? " lit targets" : " targets"));
    std::vector<Target> targets;
    std::vector<std::array<float, 4>> colours;
    const auto expected = [&c](std::size_t i) {
      return Rgba{std::uint8_t(i % 251), std::uint8_t(i / 251 % 251), std::uint8_t(c.lit ? 51 : 0), 255};
    };
    for (std::size_t i = 0; i < c.targets; ++i) {
      targets.push_back(make_target(1, 1));
      const Rgba colour = expected(i);
      colours.push_back({colour.r / 255.0f, colour.g / 255.0f, 0, 1});
    }
    const auto frame_of_lists = [&] {
      for (std::size_t i = 0; i < c.targets; ++i) {
        list([&](ID3D11DeviceContext* d) { d->ClearRenderTargetView(targets[i].view.get(), colours[i].data()); });
        if (!c.lit) continue;
        list([&](ID3D11DeviceContext* d) {
          bind_target(targets[i], nullptr, d);
          d->OMSetBlendState(add.get(), nullptr, D3D11_DEFAULT_SAMPLE_MASK);
          draw_with(d, light_constants.get());
        });
      }
    };
    frame_of_lists();
    frame_of_lists();
    WorkCounts before = counts();
    constexpr int kFrames = 3;
    for (int f = 0; f < kFrames; ++f) frame_of_lists();
    const std::uint64_t lists = c.targets * (c.lit ? 2 : 1);
    EXPECT_EQ(since(before).lists_run, 0u);
    EXPECT_EQ(since(before).lists_skipped, kFrames * lists);

    const std::size_t changed = c.targets / 2;
    const float grey[4] = {0.5f, 0.5f, 0.5f, 1};
    context->ClearRenderTargetView(targets[changed].view.get(), grey);
    before = counts();
    frame_of_lists();
    EXPECT_EQ(read_rgba(targets[changed].texture.get()), std::vector<Rgba>{expected(changed)});
    EXPECT_EQ(since(before).lists_run, c.lit ? 2u : 1u);
    for (const std::size_t i : {std::size_t{0}, c.targets - 1})
      EXPECT_EQ(read_rgba(targets[i].texture.get()), std::vector<Rgba>{expected(i)}) << "target " << i;
  }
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

// A sequence of calls run twice, each time on a fresh device: once with
// unchanged work left out and once with everything executed. Every byte read
// back must be the same both times: a left-out write that changes a single
// byte is a wrong picture.
class LeftOutWorkAgreesTest;
struct Sequence {
  std::string name;
  std::function<void(LeftOutWorkAgreesTest&)> run;
};

class LeftOutWorkAgreesTest : public FullscreenTest {
 public:
  void SetUp() override {}
  void TearDown() override {
    platform::testing::set_skip_unchanged_work(true);
    DeviceTest::TearDown();
  }

  using DeviceTest::bind_target;
  using DeviceTest::context;
  using DeviceTest::device;
  using DeviceTest::list;
  using DeviceTest::make_buffer;
  using DeviceTest::make_target;
  using DeviceTest::make_texture;
  using Target = DeviceTest::Target;

  // What `run` reads back on a fresh device with work skipping as given.
  std::vector<std::vector<std::uint8_t>> outcome(const std::function<void(LeftOutWorkAgreesTest&)>& run, bool skip) {
    context = nullptr;
    device = nullptr;
    kept.clear();
    platform::testing::set_skip_unchanged_work(skip);
    DeviceTest::SetUp();
    make_shaders();
    run(*this);
    context->ClearState();
    std::vector<std::vector<std::uint8_t>> result = std::move(kept);
    vs = nullptr;
    ps = nullptr;
    return result;
  }

  // Each sequence reads back the same bytes with work left out as executed.
  void expect_same_both_ways(const std::vector<Sequence>& sequences) {
    for (const Sequence& sequence : sequences) {
      SCOPED_TRACE(sequence.name);
      const auto skipping = outcome(sequence.run, true);
      const auto everything = outcome(sequence.run, false);
      ASSERT_EQ(skipping.size(), everything.size());
      for (std::size_t i = 0; i < skipping.size(); ++i) {
        ASSERT_EQ(skipping[i].size(), everything[i].size()) << "read-back " << i;
        const auto differs = std::mismatch(skipping[i].begin(), skipping[i].end(), everything[i].begin());
        EXPECT_TRUE(differs.first == skipping[i].end())
            << "read-back " << i << " differs first at byte " << differs.first - skipping[i].begin() << ": "
            << int(*differs.first) << " with work left out, " << int(*differs.second) << " executed";
      }
    }
  }

  // Every subresource of a texture, read back now.
  void keep(ID3D11Texture2D* texture) {
    D3D11_TEXTURE2D_DESC d{};
    texture->GetDesc(&d);
    for (UINT sub = 0; sub < d.MipLevels * d.ArraySize; ++sub) kept.push_back(read_bytes(texture, sub));
  }
  void keep(ID3D11Buffer* buffer) {
    D3D11_BUFFER_DESC d{};
    buffer->GetDesc(&d);
    auto staging = make_buffer(d.ByteWidth, 0, nullptr, D3D11_USAGE_STAGING, D3D11_CPU_ACCESS_READ);
    context->CopyResource(staging.get(), buffer);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    ASSERT_EQ(context->Map(staging.get(), 0, D3D11_MAP_READ, 0, &mapped), S_OK);
    const auto* bytes = static_cast<const std::uint8_t*>(mapped.pData);
    kept.emplace_back(bytes, bytes + d.ByteWidth);
    context->Unmap(staging.get(), 0);
  }

  // A screen-covering triangle at `depth` in `colour`, its constants uploaded on `c`.
  void draw(ID3D11DeviceContext* c, float depth, const float colour[4]) {
    const float params[12] = {depth, 0, 0, 0, colour[0], colour[1], colour[2], colour[3], 0, 0, 0, 0};
    auto constants = make_buffer(48, D3D11_BIND_CONSTANT_BUFFER);
    c->UpdateSubresource(constants.get(), 0, nullptr, params, 0, 0);
    draw_with(c, constants.get());
  }

  struct DepthTarget {
    com_ptr<ID3D11Texture2D> texture;
    com_ptr<ID3D11DepthStencilView> view;
  };
  DepthTarget depth_target(UINT width, UINT height) {
    DepthTarget t;
    t.texture = make_texture(texture_desc(width, height, DXGI_FORMAT_D24_UNORM_S8_UINT, D3D11_BIND_DEPTH_STENCIL));
    EXPECT_EQ(device->CreateDepthStencilView(t.texture.get(), nullptr, t.view.put()), S_OK);
    return t;
  }
  // Depth tested (LESS) and written as asked; stencil, when on, passes where it equals the reference.
  com_ptr<ID3D11DepthStencilState> depth_state(bool depth_test, bool depth_write, bool stencil_test) {
    D3D11_DEPTH_STENCIL_DESC d{};
    d.DepthEnable = depth_test;
    d.DepthWriteMask = depth_write ? D3D11_DEPTH_WRITE_MASK_ALL : D3D11_DEPTH_WRITE_MASK_ZERO;
    d.DepthFunc = D3D11_COMPARISON_LESS;
    d.StencilEnable = stencil_test;
    d.StencilReadMask = 0xff;
    d.StencilWriteMask = 0xff;
    d.FrontFace = {D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_COMPARISON_EQUAL};
    d.BackFace = d.FrontFace;
    com_ptr<ID3D11DepthStencilState> state;
    EXPECT_EQ(device->CreateDepthStencilState(&d, state.put()), S_OK);
    return state;
  }
  com_ptr<ID3D11RenderTargetView> level_view(ID3D11Texture2D* texture, UINT level, UINT layer) {
    D3D11_TEXTURE2D_DESC d{};
    texture->GetDesc(&d);
    D3D11_RENDER_TARGET_VIEW_DESC desc{};
    desc.Format = d.Format;
    if (d.ArraySize > 1) {
      desc.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2DARRAY;
      desc.Texture2DArray = {level, layer, 1};
    } else {
      desc.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2D;
      desc.Texture2D = {level};
    }
    com_ptr<ID3D11RenderTargetView> view;
    EXPECT_EQ(device->CreateRenderTargetView(texture, &desc, view.put()), S_OK);
    return view;
  }

  std::vector<std::vector<std::uint8_t>> kept;
};

constexpr float kRed[4] = {1, 0, 0, 1};
constexpr float kBlue[4] = {0, 0, 1, 1};
constexpr float kBlack[4] = {0, 0, 0, 1};

// A list drawing green over a cleared target, through `state` (reference 7)
// against `depth`, which the list clears first to depth 1 when `clear_depth`.
auto stencil_list(LeftOutWorkAgreesTest& t, const LeftOutWorkAgreesTest::Target& target,
                  const LeftOutWorkAgreesTest::DepthTarget& depth, ID3D11DepthStencilState* state, bool clear_depth) {
  return [&t, &target, &depth, state, clear_depth](ID3D11DeviceContext* c) {
    t.bind_target(target, depth.view.get(), c);
    c->ClearRenderTargetView(target.view.get(), kBlack);
    if (clear_depth) c->ClearDepthStencilView(depth.view.get(), D3D11_CLEAR_DEPTH, 1.0f, 0);
    c->OMSetDepthStencilState(state, 7);
    t.draw(c, 0.5f, kGreen);
  };
}

TEST_F(LeftOutWorkAgreesTest, WritesThatKeepPartOfAResource) {
  const std::vector<Sequence> sequences = {
      {"a depth clear keeps the stencil, which a copy takes along",
       [](LeftOutWorkAgreesTest& t) {
         auto depth = t.depth_target(4, 4);
         auto copy = t.make_texture(texture_desc(4, 4, DXGI_FORMAT_D24_UNORM_S8_UINT, 0));
         t.context->ClearDepthStencilView(depth.view.get(), D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL, 1.0f, 5);
         t.context->ClearDepthStencilView(depth.view.get(), D3D11_CLEAR_DEPTH, 1.0f, 0);
         t.context->CopyResource(copy.get(), depth.texture.get());
         t.context->ClearDepthStencilView(depth.view.get(), D3D11_CLEAR_STENCIL, 0.0f, 7);
         t.context->ClearDepthStencilView(depth.view.get(), D3D11_CLEAR_DEPTH, 1.0f, 0);
         t.context->CopyResource(copy.get(), depth.texture.get());
         t.keep(copy.get());
       }},
      {"a depth clear keeps the stencil, which a later list tests",
       [](LeftOutWorkAgreesTest& t) {
         LeftOutWorkAgreesTest::Target target = t.make_target(4, 4);
         auto depth = t.depth_target(4, 4);
         auto state = t.depth_state(false, false, true);
         for (const UINT8 stencil : {5, 7}) {
           t.context->ClearDepthStencilView(depth.view.get(), D3D11_CLEAR_STENCIL, 0.0f, stencil);
           t.context->ClearDepthStencilView(depth.view.get(), D3D11_CLEAR_DEPTH, 1.0f, 0);
           t.list(stencil_list(t, target, depth, state.get(), false));
           t.keep(target.texture.get());
         }
       }},
      {"a list clears depth and tests the stencil it kept",
       [](LeftOutWorkAgreesTest& t) {
         LeftOutWorkAgreesTest::Target target = t.make_target(4, 4);
         auto depth = t.depth_target(4, 4);
         auto state = t.depth_state(false, false, true);
         for (const UINT8 stencil : {5, 7, 5}) {
           t.context->ClearDepthStencilView(depth.view.get(), D3D11_CLEAR_STENCIL, 0.0f, stencil);
           t.list(stencil_list(t, target, depth, state.get(), true));
           t.keep(target.texture.get());
           t.keep(depth.texture.get());
         }
       }},
      {"a stencil clear keeps the depth, which a later list tests",
       [](LeftOutWorkAgreesTest& t) {
         LeftOutWorkAgreesTest::Target target = t.make_target(4, 4);
         auto depth = t.depth_target(4, 4);
         auto state = t.depth_state(true, false, false);
         for (const float value : {0.7f, 0.3f, 0.7f}) {
           t.context->ClearDepthStencilView(depth.view.get(), D3D11_CLEAR_DEPTH, value, 0);
           t.context->ClearDepthStencilView(depth.view.get(), D3D11_CLEAR_STENCIL, 0.0f, 3);
           t.list(stencil_list(t, target, depth, state.get(), false));
           t.keep(target.texture.get());
         }
       }},
      {"draws that test depth without writing it, or write depth and keep the stencil",
       [](LeftOutWorkAgreesTest& t) {
         LeftOutWorkAgreesTest::Target target = t.make_target(4, 4);
         auto depth = t.depth_target(4, 4);
         auto tested = t.depth_state(true, false, false);
         auto written = t.depth_state(true, true, false);
         for (const float value : {0.7f, 0.3f, 0.7f}) {
           t.context->ClearDepthStencilView(depth.view.get(), D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL, value, 2);
           t.list(stencil_list(t, target, depth, tested.get(), false));
           t.keep(target.texture.get());
           t.list(stencil_list(t, target, depth, written.get(), false));
           t.keep(depth.texture.get());
         }
       }},
      {"a clear of one level of a texture with several",
       [](LeftOutWorkAgreesTest& t) {
         auto texture = t.make_texture(
             texture_desc(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_RENDER_TARGET, D3D11_USAGE_DEFAULT, 0, 2));
         auto copy = t.make_texture(texture_desc(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM, 0, D3D11_USAGE_DEFAULT, 0, 2));
         auto top = t.level_view(texture.get(), 0, 0);
         auto small = t.level_view(texture.get(), 1, 0);
         t.context->ClearRenderTargetView(top.get(), kRed);
         t.context->ClearRenderTargetView(small.get(), kBlue);
         t.context->CopyResource(copy.get(), texture.get());
         t.context->ClearRenderTargetView(small.get(), kGreen);
         t.context->ClearRenderTargetView(top.get(), kRed);
         t.context->CopyResource(copy.get(), texture.get());
         t.keep(copy.get());
       }},
      {"a clear of one slice of an array",
       [](LeftOutWorkAgreesTest& t) {
         auto texture = t.make_texture(
             texture_desc(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_RENDER_TARGET, D3D11_USAGE_DEFAULT, 0, 1, 2));
         auto first = t.level_view(texture.get(), 0, 0);
         auto second = t.level_view(texture.get(), 0, 1);
         for (const float* colour : {kRed, kBlue, kRed}) {
           t.context->ClearRenderTargetView(second.get(), colour);
           t.context->ClearRenderTargetView(first.get(), kGreen);
           t.keep(texture.get());
         }
       }},
      {"copies of a region and into one level",
       [](LeftOutWorkAgreesTest& t) {
         std::vector<Rgba> texels(16);
         for (std::size_t i = 0; i < texels.size(); ++i) texels[i] = Rgba{std::uint8_t(i * 16), 1, 2, 255};
         auto source = t.make_texture(texture_desc(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM, 0), texels.data(), 16);
         auto target = t.make_texture(
             texture_desc(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_RENDER_TARGET, D3D11_USAGE_DEFAULT, 0, 2));
         auto top = t.level_view(target.get(), 0, 0);
         const D3D11_BOX corner{0, 0, 0, 2, 2, 1};
         for (const float* colour : {kRed, kBlue, kRed}) {
           t.context->ClearRenderTargetView(top.get(), colour);
           t.context->CopySubresourceRegion(target.get(), 0, 2, 2, 0, source.get(), 0, &corner);
           t.context->CopySubresourceRegion(target.get(), 1, 0, 0, 0, source.get(), 0, &corner);
           t.keep(target.get());
         }
       }},
      {"uploads of a region and into one level",
       [](LeftOutWorkAgreesTest& t) {
         auto target = t.make_texture(
             texture_desc(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_RENDER_TARGET, D3D11_USAGE_DEFAULT, 0, 2));
         auto top = t.level_view(target.get(), 0, 0);
         const std::vector<Rgba> texels(4, Rgba{9, 8, 7, 6});
         const D3D11_BOX corner{1, 1, 0, 3, 3, 1};
         for (const float* colour : {kRed, kBlue, kRed}) {
           t.context->ClearRenderTargetView(top.get(), colour);
           t.context->UpdateSubresource(target.get(), 0, &corner, texels.data(), 8, 0);
           t.context->UpdateSubresource(target.get(), 1, nullptr, texels.data(), 8, 0);
           t.keep(target.get());
         }
       }},
      {"draws through a smaller viewport, a scissor and a colour write mask",
       [](LeftOutWorkAgreesTest& t) {
         LeftOutWorkAgreesTest::Target target = t.make_target(4, 4);
         D3D11_RASTERIZER_DESC rd{D3D11_FILL_SOLID, D3D11_CULL_NONE, FALSE, 0, 0, 0, TRUE, TRUE, FALSE, FALSE};
         com_ptr<ID3D11RasterizerState> scissored;
         ASSERT_EQ(t.device->CreateRasterizerState(&rd, scissored.put()), S_OK);
         D3D11_BLEND_DESC bd{};
         bd.RenderTarget[0].SrcBlend = D3D11_BLEND_ONE;
         bd.RenderTarget[0].DestBlend = D3D11_BLEND_ZERO;
         bd.RenderTarget[0].BlendOp = D3D11_BLEND_OP_ADD;
         bd.RenderTarget[0].SrcBlendAlpha = D3D11_BLEND_ONE;
         bd.RenderTarget[0].DestBlendAlpha = D3D11_BLEND_ZERO;
         bd.RenderTarget[0].BlendOpAlpha = D3D11_BLEND_OP_ADD;
         bd.RenderTarget[0].RenderTargetWriteMask = D3D11_COLOR_WRITE_ENABLE_GREEN;
         com_ptr<ID3D11BlendState> green_only;
         ASSERT_EQ(t.device->CreateBlendState(&bd, green_only.put()), S_OK);
         for (const float* colour : {kRed, kBlue, kRed}) {
           t.context->ClearRenderTargetView(target.view.get(), colour);
           t.list([&](ID3D11DeviceContext* c) {
             t.bind_target(target, nullptr, c);
             const D3D11_VIEWPORT top{0, 0, 4, 2, 0, 1};
             c->RSSetViewports(1, &top);
             t.draw(c, 0.5f, kGreen);
           });
           t.keep(target.texture.get());
           t.list([&](ID3D11DeviceContext* c) {
             t.bind_target(target, nullptr, c);
             const D3D11_RECT left{0, 0, 2, 4};
             c->RSSetState(scissored.get());
             c->RSSetScissorRects(1, &left);
             t.draw(c, 0.5f, kBlack);
           });
           t.keep(target.texture.get());
           t.list([&](ID3D11DeviceContext* c) {
             t.bind_target(target, nullptr, c);
             c->OMSetBlendState(green_only.get(), nullptr, D3D11_DEFAULT_SAMPLE_MASK);
             t.draw(c, 0.5f, kBlue);
           });
           t.keep(target.texture.get());
         }
       }},
      {"parts of buffers written by uploads, copies and a map that does not overwrite",
       [](LeftOutWorkAgreesTest& t) {
         auto buffer = t.make_buffer(64, D3D11_BIND_CONSTANT_BUFFER);
         const std::vector<std::uint8_t> ones(16, 1), twos(16, 2);
         auto source = t.make_buffer(16, D3D11_BIND_VERTEX_BUFFER, twos.data());
         auto dynamic =
             t.make_buffer(48, D3D11_BIND_CONSTANT_BUFFER, nullptr, D3D11_USAGE_DYNAMIC, D3D11_CPU_ACCESS_WRITE);
         LeftOutWorkAgreesTest::Target target = t.make_target(4, 4);
         for (int round = 0; round < 3; ++round) {
           const D3D11_BOX first{0, 0, 0, 16, 1, 1}, second{16, 0, 0, 32, 1, 1};
           t.context->UpdateSubresource(buffer.get(), 0, &first, (round == 1 ? twos : ones).data(), 0, 0);
           t.context->UpdateSubresource(buffer.get(), 0, &second, ones.data(), 0, 0);
           const D3D11_BOX half{0, 0, 0, 8, 1, 1};
           t.context->CopySubresourceRegion(buffer.get(), 0, 40, 0, 0, source.get(), 0, &half);
           t.keep(buffer.get());
           D3D11_MAPPED_SUBRESOURCE mapped{};
           ASSERT_EQ(t.context->Map(dynamic.get(), 0,
                                    round == 0 ? D3D11_MAP_WRITE_DISCARD : D3D11_MAP_WRITE_NO_OVERWRITE, 0, &mapped),
                     S_OK);
           const float params[12] = {0.5f, 0, 0, 0, 0, 1, round == 1 ? 1.0f : 0.0f, 1, 0, 0, 0, 0};
           std::memcpy(static_cast<std::uint8_t*>(mapped.pData) + 16, params + 4, 16);
           if (round == 0) std::memcpy(mapped.pData, params, 16);
           t.context->Unmap(dynamic.get(), 0);
           t.list([&](ID3D11DeviceContext* c) {
             t.bind_target(target, nullptr, c);
             c->ClearRenderTargetView(target.view.get(), kBlack);
             t.draw_with(c, dynamic.get());
           });
           t.keep(target.texture.get());
         }
       }},
  };
  expect_same_both_ways(sequences);
}

// An upload that repeats the last one is left out; one of the same bytes
// into another region is not, whatever the region's fields are.
TEST_F(LeftOutWorkAgreesTest, UploadsOfTheSameBytesIntoAnotherRegion) {
  struct Region {
    UINT subresource, x, y, width, height;
  };
  // Pairs of regions of one texture with as many texels, each uploaded with the same bytes.
  const std::vector<std::pair<Region, Region>> pairs = {
      {{0, 0, 0, 4, 512}, {0, 0, 0, 2, 1024}},
      {{0, 0, 0, 2, 2}, {0, 2, 0, 2, 2}},
      {{0, 0, 0, 2, 2}, {0, 0, 2, 2, 2}},
      {{0, 0, 0, 2, 2}, {1, 0, 0, 2, 2}},
  };
  std::vector<Sequence> sequences;
  for (const auto& [first, second] : pairs) {
    sequences.push_back(
        {"regions at " + std::to_string(first.x) + "," + std::to_string(first.y) + " (" + std::to_string(first.width) +
             " x " + std::to_string(first.height) + ") and " + std::to_string(second.x) + "," +
             std::to_string(second.y) + " (" + std::to_string(second.width) + " x " + std::to_string(second.height) +
             ") of level " + std::to_string(second.subresource),
         [first = first, second = second](LeftOutWorkAgreesTest& t) {
           auto texture =
               t.make_texture(texture_desc(4, 1024, DXGI_FORMAT_R8G8B8A8_UNORM, 0, D3D11_USAGE_DEFAULT, 0, 2));
           const std::vector<Rgba> texels(std::size_t{first.width} * first.height, Rgba{40, 80, 120, 160});
           for (const Region& r : {first, second}) {
             const D3D11_BOX box{r.x, r.y, 0, r.x + r.width, r.y + r.height, 1};
             t.context->UpdateSubresource(texture.get(), r.subresource, &box, texels.data(), r.width * 4, 0);
           }
           t.keep(texture.get());
         }});
  }
  sequences.push_back({"buffer regions at 0 and 16", [](LeftOutWorkAgreesTest& t) {
                         auto buffer = t.make_buffer(64, D3D11_BIND_VERTEX_BUFFER);
                         const std::vector<std::uint8_t> bytes(16, 7);
                         for (const UINT offset : {0u, 16u}) {
                           const D3D11_BOX box{offset, 0, 0, offset + 16, 1, 1};
                           t.context->UpdateSubresource(buffer.get(), 0, &box, bytes.data(), 0, 0);
                         }
                         t.keep(buffer.get());
                       }});
  expect_same_both_ways(sequences);
}

}  // namespace
