// Every kind of texture copy, checked by reading the target back.
#include "backend/graph/texture_copy_pass.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "backend/device/shader_manager.hpp"
#include "backend/graph/copy_shaders.hpp"
#include "backend/graph/render_pass.hpp"
#include "gpu_fixture.hpp"

namespace corvan::backend::testing {
namespace {

using tex_utils::TextureCopyPass;

void expect_near(const Rgba& actual, const Rgba& expected, int tolerance, const std::string& where) {
  for (std::size_t c = 0; c < 4; ++c) {
    EXPECT_NEAR(actual[c], expected[c], tolerance) << where << " channel " << c;
  }
}

class TextureCopyTest : public GpuTest {
 protected:
  std::unique_ptr<TextureCopyPass> copies = TextureCopyPass::create(device);
};

TEST_F(TextureCopyTest, NothingToWaitForBeforeTheFirstCopy) {
  copies->wait();
  EXPECT_EQ(copies->get_target(), nullptr);
}

TEST_F(TextureCopyTest, SameSizeCopyIsExact) {
  auto source = make_texture("source", {16, 16});
  auto target = make_texture("target", {16, 16});
  immediate->update_texture(source, gradient_image({16, 16}));
  copies->copy(source, target);
  copies->wait();
  EXPECT_EQ(copies->get_target(), target);
  EXPECT_EQ(read_level(target).data, gradient_image({16, 16}).data);
}

TEST_F(TextureCopyTest, HalfSizeAveragesTwoByTwoTexels) {
  auto source = make_texture("source", {16, 16});
  immediate->update_texture(source, gradient_image({16, 16}));
  copies->copy_to_size(source, {8, 8});
  copies->wait();
  auto target = copies->get_target();
  ASSERT_NE(target, nullptr);
  EXPECT_EQ(target->name, "Texture Copy Target Texture");
  const auto image = read_level(target);
  ASSERT_EQ(image.meta.size, (utils::ImgSize{8, 8}));
  // Each target texel centre lies between four source texels.
  for (std::uint64_t y = 0; y < 8; ++y) {
    for (std::uint64_t x = 0; x < 8; ++x) {
      const Rgba expected{static_cast<std::uint8_t>(8 * x + 2), static_cast<std::uint8_t>(8 * y + 2), 100, 255};
      expect_near(pixel(image, x, y), expected, 1, "texel " + std::to_string(x) + "," + std::to_string(y));
    }
  }
  // The same size again keeps the same target.
  copies->copy_to_size(source, {8, 8});
  copies->wait();
  EXPECT_EQ(copies->get_target(), target);
}

TEST_F(TextureCopyTest, DoubleSizeInterpolatesBetweenTexels) {
  auto source = make_texture("source", {8, 8});
  auto target = make_texture("target", {16, 16});
  immediate->update_texture(source, gradient_image({8, 8}));
  copies->copy(source, target);
  copies->wait();
  const auto image = read_level(target);
  // Away from the wrapping edges, target texel X samples source x = X/2 - 1/4.
  for (std::uint64_t y = 1; y < 15; ++y) {
    for (std::uint64_t x = 1; x < 15; ++x) {
      const Rgba expected{static_cast<std::uint8_t>(2 * x - 1), static_cast<std::uint8_t>(2 * y - 1), 100, 255};
      expect_near(pixel(image, x, y), expected, 1, "texel " + std::to_string(x) + "," + std::to_string(y));
    }
  }
}

TEST_F(TextureCopyTest, BlendComposesOverTheTarget) {
  auto source = make_texture("overlay", {4, 4});
  auto target = make_texture("target", {4, 4});
  immediate->update_texture(source, solid_image({4, 4}, {255, 0, 0, 128}));
  immediate->update_texture(target, solid_image({4, 4}, {0, 0, 255, 255}));
  copies->copy(source, target,
               TextureCopyPass::Blend{true, BlendFactor::src_alpha, BlendFactor::inv_src_alpha, BlendFactor::src_alpha,
                                      BlendFactor::inv_src_alpha});
  copies->wait();
  // 128/255 of the source over 127/255 of the target.
  expect_near(pixel(read_level(target), 2, 2), {128, 0, 127, 191}, 2, "blended");
}

TEST_F(TextureCopyTest, ABlendSettingThatIsOffStillReplaces) {
  auto source = make_texture("overlay", {4, 4});
  auto target = make_texture("target", {4, 4});
  immediate->update_texture(source, solid_image({4, 4}, {255, 0, 0, 128}));
  immediate->update_texture(target, solid_image({4, 4}, {0, 0, 255, 255}));
  copies->copy(source, target, TextureCopyPass::Blend{});
  copies->wait();
  EXPECT_EQ(pixel(read_level(target), 1, 1), (Rgba{255, 0, 0, 128}));
}

TEST_F(TextureCopyTest, DepthSourcesAreCopiedIntoTheTargetsDepth) {
  auto source = make_texture("depth source", {8, 8}, utils::pix::Depth24Stencil8);
  auto target = make_texture("depth target", {8, 8}, utils::pix::Depth24Stencil8);
  {
    // Fill the source's depth with 0.25 by a clearing pass.
    auto passes = device.create_render_pass_system();
    auto shader = immediate->create_shader(
        "clear shader", ShaderDesc{tex_utils::copy_vertex_program(), tex_utils::copy_pixel_program(), {}});
    auto colour = make_texture("clear colour", {8, 8});
    RenderPassConfig config;
    config.clear_depth = 0.25;
    auto pass = passes->create_pass("fill", nullptr, create_basic_pipeline(device, shader, {8, 8}),
                                    RenderPassTargets{{colour}, source}, config);
    pass->execute();
    pass->wait();
  }
  auto colour_source = make_texture("colour", {8, 8});
  copies->copy(colour_source, make_texture("colour target", {8, 8}));
  copies->copy(source, target);
  copies->wait();
  const auto image = read_level(target);
  const std::uint8_t* p = image.data.data() + 3 * image.meta.row_step + 3 * 4;
  const std::uint32_t depth = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16;
  EXPECT_NEAR(depth / double(0xFFFFFF), 0.25, 0.001);
}

// The copy pass samples its depth source through a copy the binding keeps:
// each copy after the source changed carries the new depth, each copy of an
// unchanged source the same.
TEST_F(TextureCopyTest, EachDepthCopyCarriesTheSourcesDepthAsItIsThen) {
  auto source = make_texture("depth source", {8, 8}, utils::pix::Depth24Stencil8);
  auto target = make_texture("depth target", {8, 8}, utils::pix::Depth24Stencil8);
  auto passes = device.create_render_pass_system();
  auto shader = immediate->create_shader(
      "clear shader", ShaderDesc{tex_utils::copy_vertex_program(), tex_utils::copy_pixel_program(), {}});
  auto colour = make_texture("clear colour", {8, 8});
  auto fill = [&](float depth) {
    RenderPassConfig config;
    config.clear_depth = depth;
    auto pass = passes->create_pass("fill", nullptr, create_basic_pipeline(device, shader, {8, 8}),
                                    RenderPassTargets{{colour}, source}, config);
    pass->execute();
    pass->wait();
  };
  auto copied_depth = [&] {
    copies->copy(source, target);
    copies->wait();
    const auto image = read_level(target);
    const std::uint8_t* p = image.data.data() + 3 * image.meta.row_step + 3 * 4;
    return (std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16) / double(0xFFFFFF);
  };
  for (float depth : {0.25f, 0.75f, 0.75f, 0.5f, 0.25f}) {
    fill(depth);
    EXPECT_NEAR(copied_depth(), depth, 0.001) << "after a fill with " << depth;
    EXPECT_NEAR(copied_depth(), depth, 0.001) << "copied again, unchanged";
  }
}

// A copy that replaces a target of the source's own size and format carries
// every texel as it is, at the size the pipes copy every frame as well as at
// an odd one: colour texel for texel, depth to the last of its 24 bits. A
// depth copy leaves beside the depth what a drawn one does: the stencil 0
// (the source's is not carried), and a clear colour attachment "Associate
// Col Name" of the target's size, made once for the target however often it
// is copied into; colour copies make none. `to_size` copies through the
// pass's own target.
struct AsIsCase {
  const char* name;
  utils::ImgSize size;
  bool depth;
  bool to_size;
};

class TextureCopyAsIsTest : public TextureCopyTest, public ::testing::WithParamInterface<AsIsCase> {
 protected:
  // The device's live textures of that name.
  std::vector<std::shared_ptr<Texture>> textures_named(const std::string& name) {
    // Ids count up from 0: every texture made so far has a smaller id.
    const auto probe = make_texture("probe", {1, 1});
    std::vector<std::shared_ptr<Texture>> found;
    for (std::uint32_t id = 0; id < probe->id; ++id) {
      try {
        auto texture = device.texture_manager().at(id).handle.lock();
        if (texture && texture->name == name) found.push_back(std::move(texture));
      } catch (const std::out_of_range&) {
        // released
      }
    }
    return found;
  }
};

// Every byte pseudo-random, so that no texel looks like its neighbours.
utils::Image<> noise_image(utils::ImgSize size, const utils::PixelFormat& format) {
  utils::Image<> image(size, format);
  std::uint32_t state = 0x2545F491u;
  for (std::uint8_t& byte : image.data) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    byte = static_cast<std::uint8_t>(state >> 24);
  }
  return image;
}

TEST_P(TextureCopyAsIsTest, CarriesEveryTexel) {
  const AsIsCase& c = GetParam();
  const utils::PixelFormat format = c.depth ? utils::pix::Depth24Stencil8 : utils::pix::RGBA8;
  auto source = make_texture("source", c.size, format);
  auto target = c.to_size ? nullptr : make_texture("target", c.size, format);
  const utils::Image<> contents = noise_image(c.size, format);
  immediate->update_texture(source, contents);
  std::shared_ptr<Texture> first_attachment;
  // Twice: the second copy finds the target holding the first one's outcome.
  for (int round = 0; round < 2; ++round) {
    if (c.to_size) {
      copies->copy_to_size(source, c.size);
    } else {
      copies->copy(source, target);
    }
    copies->wait();
    ASSERT_NE(copies->get_target(), nullptr);
    if (!c.to_size) {
      EXPECT_EQ(copies->get_target(), target);
    }
    const utils::Image<> image = read_level(copies->get_target());
    ASSERT_EQ(image.data.size(), contents.data.size());
    std::size_t differing = 0;
    std::size_t stencil_set = 0;
    for (std::size_t i = 0; i < image.data.size(); ++i) {
      // A texel of depth with stencil is three bytes of depth, then the stencil.
      if (c.depth && i % 4 == 3) {
        stencil_set += image.data[i] != 0;
      } else {
        differing += image.data[i] != contents.data[i];
      }
    }
    EXPECT_EQ(differing, 0u) << c.name << ", round " << round;
    EXPECT_EQ(stencil_set, 0u) << c.name << ", round " << round << ": texels whose stencil is not 0";

    const auto attachments = textures_named("Associate Col Name");
    if (!c.depth) {
      EXPECT_TRUE(attachments.empty()) << c.name << ", round " << round;
      continue;
    }
    ASSERT_EQ(attachments.size(), 1u) << c.name << ", round " << round;
    EXPECT_EQ(attachments.front()->levels.at(0).meta.size, c.size);
    if (round == 0) first_attachment = attachments.front();
    EXPECT_EQ(attachments.front(), first_attachment) << "made again in round " << round;
    const utils::Image<> attachment = read_level(attachments.front());
    EXPECT_TRUE(std::all_of(attachment.data.begin(), attachment.data.end(), [](std::uint8_t b) { return b == 0; }))
        << "the colour attachment is not clear, round " << round;
  }
}

INSTANTIATE_TEST_SUITE_P(SameSizeAndFormat, TextureCopyAsIsTest,
                         ::testing::Values(AsIsCase{"ColourCameraSize", {2400, 1800}, false, false},
                                           AsIsCase{"ColourOddSize", {37, 23}, false, false},
                                           AsIsCase{"DepthCameraSize", {2400, 1800}, true, false},
                                           AsIsCase{"DepthOddSize", {37, 23}, true, false},
                                           AsIsCase{"ColourToItsOwnSize", {800, 600}, false, true}),
                         [](const ::testing::TestParamInfo<AsIsCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvan::backend::testing
