// Work skipping proven against executing everything: random frame programs
// from fixed seeds, and the programs in which the checker found a fault,
// each run on a fresh device both ways with every byte read back compared.

#include <gtest/gtest.h>

#include <string>

#include "work_skipping_checker.hpp"

namespace {

using namespace work_skipping_checker;

constexpr int kFrames = 24;

std::string explain(const Program& program, const Mismatch& mismatch) {
  return "differs after op " + std::to_string(mismatch.op) + ": " + mismatch.what + "\n" + to_text(program);
}

// A group of seeds a test, so that the program starts a few times only.
constexpr std::uint64_t kSeedsPerTest = 12;

class FixedSeeds : public ::testing::TestWithParam<std::uint64_t> {};

TEST_P(FixedSeeds, SkippingReadsBackWhatExecutingDoes) {
  for (std::uint64_t seed = GetParam(); seed < GetParam() + kSeedsPerTest; ++seed) {
    const Program program = generate(seed, kFrames);
    const auto mismatch = compare(program);
    EXPECT_FALSE(mismatch) << "seed " << seed << " " << explain(program, *mismatch);
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, FixedSeeds, ::testing::Range<std::uint64_t>(1, 85, kSeedsPerTest),
                         [](const auto& info) {
                           return "From" + std::to_string(info.param) + "To" +
                                  std::to_string(info.param + kSeedsPerTest - 1);
                         });

// A fault the checker found, as the program it shrank to, run `runs` times
// where the fault showed in some runs only.
struct FoundFault {
  const char* name;
  const char* program;
  int runs = 1;
};

void PrintTo(const FoundFault& fault, std::ostream* out) { *out << fault.name; }

class Fault : public ::testing::TestWithParam<FoundFault> {};

TEST_P(Fault, SkippingReadsBackWhatExecutingDoes) {
  const FoundFault& fault = GetParam();
  std::string error;
  const auto program = from_text(fault.program, &error);
  ASSERT_TRUE(program) << error;
  for (int run = 0; run < fault.runs; ++run) {
    const auto mismatch = compare(*program);
    ASSERT_FALSE(mismatch) << "run " << run + 1 << " " << explain(*program, *mismatch);
  }
}

const FoundFault kFaults[] = {
    // The stencil kept by a depth-only clear is not part of the contents the
    // clear names: the same clear again is taken as done, and the copy after
    // it, of a depth buffer whose stencil changed meanwhile, too.
    {"DepthOnlyClearKeepsTheStencil",
     R"(clear_depth ctx=0 dst=d0 flags=1 depth=2 stencil=3
        copy_resource ctx=0 dst=s2 src=d0
        clear_depth ctx=1 dst=d0 flags=3 depth=3 stencil=1
        finish_list ctx=1 slot=0
        execute_list slot=0 restore=0
        clear_depth ctx=0 dst=d0 flags=1 depth=2 stencil=3
        copy_resource ctx=0 dst=s2 src=d0)"},
    // A second device presents into the window between two presents of the
    // first: the first device's second present is taken as shown.
    {"TwoDevicesPresentIntoOneWindow",
     R"(present window=0
        other_present color=3
        present window=0)"},
    // A list drawing into the back buffer is held back (the frame repeats
    // the last one); it keeps the buffer, and the resize is refused.
    {"ResizeWhileAListIsHeldBack",
     R"(resize window=0 size=3
        clear_target ctx=2 dst=bb0 mip=0 slice=-1 color=0
        draw ctx=2 pipe=textured_auto dst=bb0 mip=0 slice=-1 ds=none blend=0 color=0 dss=4 ref=1 raster=0 vx=6 vy=0
             vw=2 vh=5 range=0 sl=6 st=3 sr=7 sb=8 topology=triangles count=3 start=0 indexed=0 gs=0 instances=1
             vb=vb1 vb_offset=3 srv=t3 srv_mip=-1 sampler=0 cb=cb0 cb2=cb0
        finish_list ctx=2 slot=0
        execute_list slot=0 restore=0
        resize window=0 size=3
        clear_target ctx=2 dst=bb0 mip=0 slice=-1 color=0
        draw ctx=2 pipe=textured_auto dst=bb0 mip=0 slice=-1 ds=none blend=0 color=0 dss=4 ref=1 raster=0 vx=6 vy=0
             vw=2 vh=5 range=0 sl=6 st=3 sr=7 sb=8 topology=triangles count=3 start=0 indexed=0 gs=0 instances=1
             vb=vb1 vb_offset=3 srv=t3 srv_mip=-1 sampler=0 cb=cb0 cb2=cb0
        finish_list ctx=2 slot=0
        execute_list slot=0 restore=0
        resize window=0 size=3)"},
    // A texture sampled by a draw, the driver's work then finished (a present
    // of a sampled back buffer), a list drawing into the texture, and the
    // texture read back: on Mesa's software rasteriser the read went ahead
    // of the draw in about one run in five, either way.
    {"ReadAfterADrawIntoATextureSampledBeforeAFinish",
     R"(resize window=0 size=1
        check
        clear_target ctx=2 dst=t5 mip=0 slice=-1 color=1
        draw ctx=2 pipe=textured dst=t5 mip=0 slice=-1 ds=d1 blend=2 color=4 dss=4 ref=3 raster=3 vx=0 vy=0 vw=8
             vh=8 range=0 sl=6 st=1 sr=7 sb=6 topology=triangles count=6 start=1 indexed=1 gs=0 instances=1 vb=vb0
             vb_offset=0 srv=bb0 srv_mip=-1 sampler=5 cb=cb0 cb2=cb1
        finish_list ctx=2 slot=2
        execute_list slot=1 restore=0
        execute_list slot=0 restore=0
        execute_list slot=2 restore=0
        draw ctx=1 pipe=textured dst=t5 mip=0 slice=-1 ds=d0 blend=4 color=2 dss=0 ref=0 raster=1 vx=3 vy=5 vw=1
             vh=2 range=0 sl=2 st=3 sr=8 sb=5 topology=triangles count=3 start=2 indexed=0 gs=0 instances=2 vb=vb1
             vb_offset=6 srv=t0 srv_mip=-1 sampler=4 cb=cb0 cb2=cb0
        finish_list ctx=1 slot=2
        execute_list slot=2 restore=0
        present window=0
        clear_target ctx=0 dst=t1 mip=2 slice=-1 color=7
        clear_target ctx=2 dst=t5 mip=0 slice=-1 color=1
        draw ctx=2 pipe=stages dst=t0 mip=0 slice=-1 ds=d0 blend=4 color=5 dss=3 ref=1 raster=1 vx=0 vy=7 vw=2
             vh=1 range=0 sl=4 st=1 sr=6 sb=3 topology=triangles count=3 start=0 indexed=0 gs=0 instances=1 vb=none
             vb_offset=0 srv=none srv_mip=-1 sampler=0 cb=cb0 cb2=cb1
        finish_list ctx=2 slot=2
        execute_list slot=1 restore=0
        execute_list slot=2 restore=0
        clear_target ctx=0 dst=t1 mip=2 slice=-1 color=7)",
     12},
    // The same through a copy of the sampled texture in between, and a draw
    // into its second mip read back.
    {"ReadAfterADrawIntoAMipSampledBeforeACopy",
     R"(present window=0
        draw ctx=0 pipe=textured dst=bb1 mip=0 slice=-1 ds=d0 blend=0 color=5 dss=0 ref=2 raster=0 vx=1 vy=0
             vw=2 vh=3 range=0 sl=1 st=3 sr=2 sb=6 topology=strip count=4 start=7 indexed=0 gs=0 instances=2 vb=vb0
             vb_offset=1 srv=t1 srv_mip=1 sampler=5 cb=cb1 cb2=cb1
        map_dynamic ctx=0 dst=cb1 map=write_discard left=0 right=0 data=4
        copy_region ctx=0 dst=bb0 dst_sub=0 x=2 y=4 src=t1 src_sub=0 box=1 left=5 top=4 right=6 bottom=6
        copy_resource ctx=2 dst=s1 src=t1
        clear_target ctx=0 dst=t3 mip=0 slice=-1 color=1
        clear_target ctx=0 dst=bb0 mip=0 slice=-1 color=1
        draw ctx=0 pipe=fill dst=t1 mip=1 slice=-1 ds=none blend=4 color=6 dss=0 ref=2 raster=1 vx=0 vy=0 vw=4
             vh=4 range=0 sl=2 st=1 sr=3 sb=4 topology=triangles count=3 start=0 indexed=0 gs=0 instances=1 vb=none
             vb_offset=0 srv=none srv_mip=-1 sampler=0 cb=cb1 cb2=cb0
        draw ctx=0 pipe=fill dst=t3 mip=0 slice=-1 ds=none blend=0 color=3 dss=3 ref=2 raster=2 vx=0 vy=0 vw=8
             vh=8 range=0 sl=4 st=3 sr=6 sb=8 topology=triangles count=3 start=0 indexed=0 gs=0 instances=1 vb=none
             vb_offset=0 srv=none srv_mip=-1 sampler=0 cb=cb0 cb2=cb1)",
     12},
    // A resize's ClearState released the last reference to a view of a
    // whole back buffer, which has no GL name of its own: GL kept the buffer
    // bound to the unit while the layer took the unit for empty, and a list
    // held back until then sampled it through a slot without a view.
    {"AReleasedViewOfAWholeTextureIsNotSampledThroughAnEmptySlot",
     R"(clear_target ctx=1 dst=t0 mip=0 slice=-1 color=1
        clear_depth ctx=1 dst=d0 flags=1 depth=3 stencil=0
        upload_texture ctx=1 dst=t3 dst_sub=0 box=0 left=0 top=0 right=0 bottom=0 data=1 pad=0
        draw ctx=1 pipe=depth_out dst=t0 mip=0 slice=-1 ds=d0 blend=1 color=2 dss=0 ref=0 raster=4 vx=0 vy=0 vw=8 vh=8
             range=0 sl=4 st=1 sr=7 sb=8 topology=triangles count=3 start=0 indexed=0 gs=0 instances=1 vb=none
             vb_offset=0 srv=none srv_mip=-1 sampler=0 cb=cb0 cb2=cb0
        draw ctx=1 pipe=fill dst=t0 mip=0 slice=-1 ds=d0 blend=4 color=3 dss=0 ref=0 raster=3 vx=0 vy=0 vw=8 vh=8
             range=0 sl=1 st=5 sr=2 sb=8 topology=triangles count=3 start=0 indexed=0 gs=0 instances=1 vb=none
             vb_offset=0 srv=none srv_mip=-1 sampler=0 cb=cb1 cb2=cb0
        draw ctx=1 pipe=textured dst=t0 mip=0 slice=-1 ds=d0 blend=1 color=4 dss=2 ref=3 raster=0 vx=0 vy=0 vw=8 vh=8
             range=0 sl=7 st=3 sr=8 sb=4 topology=lines count=4 start=0 indexed=0 gs=0 instances=1 vb=vb0 vb_offset=0
             srv=t2 srv_mip=-1 sampler=0 cb=cb0 cb2=cb0
        redraw ctx=1 count=1 start=10
        finish_list ctx=1 slot=2
        execute_list slot=2 restore=0
        draw ctx=1 pipe=textured dst=t0 mip=0 slice=-1 ds=d0 blend=1 color=4 dss=2 ref=3 raster=0 vx=0 vy=0 vw=8 vh=8
             range=0 sl=7 st=3 sr=8 sb=4 topology=lines count=4 start=0 indexed=0 gs=0 instances=1 vb=vb0 vb_offset=6
             srv=t2 srv_mip=-1 sampler=0 cb=cb0 cb2=cb0
        finish_list ctx=1 slot=2
        execute_list slot=2 restore=0
        clear_target ctx=1 dst=t0 mip=0 slice=-1 color=1
        clear_depth ctx=1 dst=d0 flags=1 depth=3 stencil=0
        upload_texture ctx=1 dst=t3 dst_sub=0 box=0 left=0 top=0 right=0 bottom=0 data=1 pad=0
        draw ctx=1 pipe=depth_out dst=t0 mip=0 slice=-1 ds=d0 blend=1 color=2 dss=0 ref=0 raster=4 vx=0 vy=0 vw=8 vh=8
             range=0 sl=4 st=1 sr=7 sb=8 topology=triangles count=3 start=0 indexed=0 gs=0 instances=1 vb=none
             vb_offset=0 srv=none srv_mip=-1 sampler=0 cb=cb0 cb2=cb0
        draw ctx=1 pipe=fill dst=t0 mip=0 slice=-1 ds=d0 blend=4 color=3 dss=0 ref=0 raster=3 vx=0 vy=0 vw=8 vh=8
             range=0 sl=1 st=5 sr=2 sb=8 topology=triangles count=3 start=0 indexed=0 gs=0 instances=1 vb=none
             vb_offset=0 srv=none srv_mip=-1 sampler=0 cb=cb1 cb2=cb0
        draw ctx=1 pipe=textured dst=t0 mip=0 slice=-1 ds=d0 blend=1 color=4 dss=2 ref=3 raster=0 vx=0 vy=0 vw=8 vh=8
             range=0 sl=7 st=3 sr=8 sb=4 topology=lines count=4 start=0 indexed=0 gs=0 instances=1 vb=vb0 vb_offset=0
             srv=t2 srv_mip=-1 sampler=0 cb=cb0 cb2=cb0
        redraw ctx=1 count=1 start=10
        finish_list ctx=1 slot=2
        execute_list slot=2 restore=0
        draw ctx=0 pipe=textured dst=bb1 mip=0 slice=-1 ds=d1 blend=4 color=0 dss=4 ref=3 raster=3 vx=7 vy=7 vw=1 vh=1
             range=1 sl=2 st=5 sr=7 sb=8 topology=triangles count=6 start=4 indexed=0 gs=0 instances=1 vb=vb0
             vb_offset=0 srv=bb0 srv_mip=-1 sampler=1 cb=cb0 cb2=cb1
        resize window=1 size=0)"},
};

INSTANTIATE_TEST_SUITE_P(Found, Fault, ::testing::ValuesIn(kFaults),
                         [](const auto& info) { return std::string(info.param.name); });

// The text a shrunk program is printed as reads back into the same program,
// so that a fault becomes a case of the table above by copying its text.
TEST(WorkSkippingCheckerText, AProgramReadsBackFromItsText) {
  for (const std::uint64_t seed : {1, 2, 3}) {  // the odd ones with limits
    const std::string text = to_text(generate(seed, kFrames));
    std::string error;
    const auto program = from_text(text, &error);
    ASSERT_TRUE(program) << error;
    EXPECT_EQ(to_text(*program), text);
  }
  std::string error;
  EXPECT_FALSE(from_text("draw pipe=fill\nclear_everything ctx=0\n", &error));
  EXPECT_EQ(error, "line 2: no op named 'clear_everything'");
  EXPECT_FALSE(from_text("draw pipe=sideways", &error));
  EXPECT_FALSE(from_text("limits held_back=two\n", &error));
  EXPECT_EQ(error, "line 1: 'held_back=two' is no limit");
}

}  // namespace
