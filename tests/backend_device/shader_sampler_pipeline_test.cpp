/*
 * Exercises the shader, sampler and pipeline managers over the shared test device group, then the
 * dx11 helpers that turn a pipeline id into pass states and bind them. Each test gets fresh
 * managers, so shader, sampler and pipeline ids start at 1, and a refused creation consumes no id.
 * Shader and sampler handles remove their table entry when the last handle goes, while pipelines
 * keep theirs. PipelineBinding swaps the real context for RecordingContext to check the exact
 * order of binding calls and the values passed, including where a refusal cuts the sequence short.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "backend/device/errors.hpp"
#include "backend/device/pipeline_manager.hpp"
#include "backend/device/sampler_manager.hpp"
#include "backend/device/shader_manager.hpp"
#include "device_fixture.hpp"
#include "platform/testing.hpp"
#include "recording_context.hpp"
#include "shader_files.hpp"
#include "support/log_capture.hpp"

using namespace corvan::backend;
using corvan::shader_loader::FormatType;
using corvan::shader_loader::SemanticType;
using corvan::shader_loader::VertexAttribute;

namespace {

class ManagersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(basic_vertex_code().empty()) << "compiled test shaders missing beside the test program";
  }
  void TearDown() override { platform::testing::clear_failures(); }

  // Members initialise in declaration order: group, then shaders, samplers, and pipelines, which
  // takes the shader manager. Reordering them would hand pipelines an unconstructed manager.
  DevGroup& group = test_device::device().dev_group();
  ShaderManager shaders{group.device.get()};
  SamplerManager samplers{group};
  PipelineManager pipelines{shaders, group};

  // The geometry byte code is empty, so shaders from this description have no geometry stage.
  ShaderDesc basic() const { return ShaderDesc{basic_vertex_code(), basic_pixel_code(), ""}; }
  // One 64 by 32 viewport with depth 0 to 1, and attributes POSITION at location 0 and TEXCOORD at
  // location 3.
  PipelineDesc quad_pipeline(const std::shared_ptr<Shader>& shader) const {
    PipelineDesc desc;
    desc.attributes = {{FormatType::vec3, SemanticType::POSITION, 0}, {FormatType::vec2, SemanticType::TEXCOORD, 3}};
    desc.viewports = {Viewport{0, 0, 64, 32, 0.0f, 1.0f}};
    desc.shader = shader;
    return desc;
  }
};

// Refusals leave no entry behind: after four of them the size is still 1, and the empty
// description gets id 2. The pixel failure count is 2 because both bad pixel code and vertex code
// given as pixel code are refused at the pixel stage. An all-empty description is accepted with no
// stages.
TEST_F(ManagersTest, ShaderIdsStartAtOneAndRefusalsTakeNone) {
  corvan::test::LogCapture device_log(corvan::backend::device_logger());
  const auto first = shaders.create_shader("first", basic());
  ASSERT_TRUE(first);
  EXPECT_EQ(first->id, 1u);
  EXPECT_TRUE(shaders.stages_of(1).vertex);
  EXPECT_TRUE(shaders.stages_of(1).pixel);
  EXPECT_FALSE(shaders.stages_of(1).geometry);
  EXPECT_EQ(shaders.vertex_byte_code_of(1), basic_vertex_code());

  EXPECT_FALSE(shaders.create_shader("bad vertex", ShaderDesc{"not byte code", "", ""}));
  EXPECT_FALSE(shaders.create_shader("bad pixel", ShaderDesc{basic_vertex_code(), "not byte code", ""}));
  EXPECT_FALSE(shaders.create_shader("vertex as pixel", ShaderDesc{"", basic_vertex_code(), ""}));
  EXPECT_FALSE(shaders.create_shader("bad geometry", ShaderDesc{"", "", "not byte code"}));
  EXPECT_EQ(device_log.count("Vertex Shader Compilation Failed", spdlog::level::err), 1u);
  EXPECT_EQ(device_log.count("Pixel Shader Compilation Failed", spdlog::level::err), 2u);
  EXPECT_EQ(device_log.count("Geometry Shader Compilation Failed", spdlog::level::err), 1u);
  EXPECT_EQ(shaders.size(), 1u);

  const auto empty = shaders.create_shader("empty", ShaderDesc{});
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->id, 2u);
  EXPECT_FALSE(shaders.stages_of(2).vertex);
  EXPECT_TRUE(shaders.vertex_byte_code_of(2).empty());
  EXPECT_TRUE(device_log.contains("New Shader Add 2", spdlog::level::debug));
}

// Dropping the only handle erases the entry, so lookups by the old id throw out_of_range.
TEST_F(ManagersTest, ReleasingAShaderRemovesItEverywhere) {
  auto shader = shaders.create_shader("gone", basic());
  const std::uint32_t id = shader->id;
  shader.reset();
  EXPECT_EQ(shaders.size(), 0u);
  EXPECT_THROW(shaders.stages_of(id), std::out_of_range);
  EXPECT_THROW(shaders.vertex_byte_code_of(id), std::out_of_range);
}

// Address mode 3 becomes CLAMP on the device state while the description keeps the raw 3. A
// refused create or update throws before anything changes, so mag_filter keeps its default of 1.
TEST_F(ManagersTest, SamplersTranslateUpdateAndRemoveThemselves) {
  SamplerDesc desc;
  desc.address_mode_u = 3;
  const auto sampler = samplers.create_sampler(desc);
  EXPECT_EQ(sampler->id, 1u);
  D3D11_SAMPLER_DESC state{};
  samplers.at(1).state->GetDesc(&state);
  EXPECT_EQ(state.AddressU, D3D11_TEXTURE_ADDRESS_CLAMP);
  EXPECT_EQ(state.Filter, D3D11_FILTER_MIN_MAG_LINEAR_MIP_POINT);
  EXPECT_EQ(sampler->description().address_mode_u, 3u);

  SamplerDesc bad;
  bad.mag_filter = 2;
  EXPECT_THROW(samplers.create_sampler(bad), excpt::InvalidConfigError);
  EXPECT_THROW(samplers.update_sampler(1, bad), excpt::InvalidConfigError);
  EXPECT_EQ(sampler->description().mag_filter, 1u);

  SamplerDesc point;
  point.mag_filter = 0;
  point.min_filter = 0;
  point.border_color = 7;
  // Kept to show that an update builds a new state object instead of changing the old one.
  const winrt::com_ptr<ID3D11SamplerState> old_state = samplers.at(1).state;
  samplers.update_sampler(1, point);
  EXPECT_EQ(sampler->description().mag_filter, 0u);
  EXPECT_EQ(sampler->description().border_color, 7u);
  EXPECT_NE(samplers.at(1).state, old_state);
  samplers.at(1).state->GetDesc(&state);
  EXPECT_EQ(state.Filter, D3D11_FILTER_MIN_MAG_MIP_POINT);

  // Updating an unknown id surfaces the standard map's out_of_range from at, with its message
  // untouched.
  try {
    samplers.update_sampler(42, point);
    FAIL() << "an unknown sampler was updated";
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "invalid map<K, T> key");
  }
  // The handle from this create is a temporary, released at the end of the statement, so the table
  // is back to one entry. Its id of 2 shows that the refused create with bad took no id.
  EXPECT_EQ(samplers.create_sampler(desc)->id, 2u) << "failed creations take no id";
  EXPECT_EQ(samplers.size(), 1u) << "the released second sampler left the table";
}

// describe is copied out of the handle and outlives it; once the entry is gone, calling it throws
// out_of_range.
TEST_F(ManagersTest, ReleasedSamplerLeavesTheTableAndItsDescriber) {
  auto sampler = samplers.create_sampler(SamplerDesc{});
  const auto describe = sampler->describe;
  sampler.reset();
  EXPECT_EQ(samplers.size(), 0u);
  EXPECT_THROW(describe(), std::out_of_range);
}

// Each create builds its own input layout, logged once per pipeline. Releasing a handle does not
// erase the pipeline, which still holds its shader. The later checks pin the default states: no
// culling, scissor on, depth test with LESS, and blending off although the source factor is
// SRC_ALPHA.
TEST_F(ManagersTest, PipelinesGetNewIdsAndStayAfterTheirHandles) {
  corvan::test::LogCapture device_log(corvan::backend::device_logger());
  const auto shader = shaders.create_shader("basic", basic());
  auto first = pipelines.create_pipeline(quad_pipeline(shader));
  const auto second = pipelines.create_pipeline(quad_pipeline(shader));
  EXPECT_EQ(first->id, 1u);
  EXPECT_EQ(second->id, 2u);
  EXPECT_EQ(device_log.count("Input Layout Created", spdlog::level::debug), 2u);
  EXPECT_TRUE(device_log.contains("Graphics Pipeline With ID 2", spdlog::level::info));
  first.reset();
  EXPECT_NO_THROW(pipelines.at(1));
  EXPECT_EQ(pipelines.at(1).desc.shader, shader);

  D3D11_RASTERIZER_DESC raster{};
  pipelines.at(2).rasterizer_state->GetDesc(&raster);
  EXPECT_EQ(raster.CullMode, D3D11_CULL_NONE);
  EXPECT_TRUE(raster.ScissorEnable);
  D3D11_DEPTH_STENCIL_DESC depth{};
  pipelines.at(2).depth_stencil_state->GetDesc(&depth);
  EXPECT_TRUE(depth.DepthEnable);
  EXPECT_EQ(depth.DepthFunc, D3D11_COMPARISON_LESS);
  D3D11_BLEND_DESC blend{};
  pipelines.at(2).blend_state->GetDesc(&blend);
  EXPECT_FALSE(blend.RenderTarget[0].BlendEnable);
  EXPECT_EQ(blend.RenderTarget[0].SrcBlend, D3D11_BLEND_SRC_ALPHA);
}

// Semantic 5 is outside the table and fails before any input layout is made. An attribute list
// that does not fit the shader's inputs fails in the device call, surfacing as hresult_error with
// one error line starting with HR Error. Neither refusal takes an id, so the next pipeline is 1
// and the table holds only it.
TEST_F(ManagersTest, RefusedPipelinesTakeNoId) {
  corvan::test::LogCapture device_log(corvan::backend::device_logger());
  const auto shader = shaders.create_shader("basic", basic());
  PipelineDesc bad_semantic = quad_pipeline(shader);
  bad_semantic.attributes[1].semantic_type = static_cast<SemanticType>(5);
  EXPECT_THROW(pipelines.create_pipeline(bad_semantic), std::invalid_argument);

  PipelineDesc missing_inputs = quad_pipeline(shader);
  missing_inputs.attributes = {{FormatType::vec3, SemanticType::NORMAL, 2}};
  EXPECT_THROW(pipelines.create_pipeline(missing_inputs), winrt::hresult_error);
  EXPECT_EQ(device_log.count("Input Layout Created", spdlog::level::debug), 0u);
  const auto lines = device_log.lines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const corvan::test::LogLine& line) {
                            return line.level == spdlog::level::err && line.text.rfind("HR Error ", 0) == 0;
                          }),
            1);

  EXPECT_EQ(pipelines.create_pipeline(quad_pipeline(shader))->id, 1u);
  EXPECT_EQ(pipelines.size(), 1u);
}

// Without its own output-merger settings, a pass carries no blend or depth state and
// use_own_states is off; with them, both states are built from the given settings. An unknown
// pipeline id fails with out_of_range when bound. A line-list pipeline (primitive 1) is accepted
// at creation and refused only when bound.
TEST_F(ManagersTest, PassStatesAndPipelineBinding) {
  const auto shader = shaders.create_shader("basic", basic());
  const auto pipeline = pipelines.create_pipeline(quad_pipeline(shader));
  const dx11::PassStates shared =
      dx11::make_depth_state(pipelines, shaders, group.device.get(), pipeline->id, std::nullopt);
  EXPECT_FALSE(shared.use_own_states);
  EXPECT_FALSE(shared.blend_state);
  EXPECT_FALSE(shared.depth_state);

  OutputMergerDesc own;
  own.blend_enable = false;
  own.depth_compare = CompareOp::always;
  const dx11::PassStates own_states =
      dx11::make_depth_state(pipelines, shaders, group.device.get(), pipeline->id, own, true);
  ASSERT_TRUE(own_states.blend_state);
  ASSERT_TRUE(own_states.depth_state);
  D3D11_DEPTH_STENCIL_DESC depth{};
  own_states.depth_state->GetDesc(&depth);
  EXPECT_EQ(depth.DepthFunc, D3D11_COMPARISON_ALWAYS);

  winrt::com_ptr<ID3D11DeviceContext> deferred;
  ASSERT_EQ(group.device->CreateDeferredContext(0, deferred.put()), S_OK);
  EXPECT_NO_THROW(dx11::apply_pipeline_state(own_states, deferred.get()));

  dx11::PassStates unknown = shared;
  unknown.pipeline_id = 99;
  EXPECT_THROW(dx11::apply_pipeline_state(unknown, deferred.get()), std::out_of_range);

  PipelineDesc lines = quad_pipeline(shader);
  lines.primitive = 1;
  dx11::PassStates line_states = shared;
  line_states.pipeline_id = pipelines.create_pipeline(lines)->id;
  try {
    dx11::apply_pipeline_state(line_states, deferred.get());
    FAIL() << "a line list was bound";
  } catch (const excpt::InvalidConfigError& e) {
    EXPECT_STREQ(e.what(), "Dx11 Primitive Type not Supported");
  }
}

// What binding a pass's states sets on a context, seen call by call.
class PipelineBinding : public ManagersTest {
 protected:
  // A second viewport and blending turned on give the pipeline states that the per-pass settings
  // in later tests visibly replace.
  void SetUp() override {
    ManagersTest::SetUp();
    PipelineDesc desc = quad_pipeline(shader);
    desc.viewports.push_back(Viewport{10, 20, 30, 40, 0.25f, 0.75f});
    desc.output_merger.blend_enable = true;
    pipeline = pipelines.create_pipeline(desc);
  }

  dx11::PassStates states_for(std::uint32_t pipeline_id, const std::optional<OutputMergerDesc>& own) {
    return dx11::make_depth_state(pipelines, shaders, group.device.get(), pipeline_id, own);
  }

  const PipelineData& entry() { return pipelines.at(pipeline->id); }

  // The expected call order for a shader without a geometry stage. GSSetShader is absent because
  // binding skips a stage the shader lacks.
  const std::vector<std::string> all_steps{
      "IASetInputLayout",       "RSSetViewports",         "RSSetScissorRects", "RSSetState", "OMSetBlendState",
      "OMSetDepthStencilState", "IASetPrimitiveTopology", "VSSetShader",       "PSSetShader"};
  // Created during member initialisation, after the base class's managers exist and before SetUp
  // uses it.
  std::shared_ptr<Shader> shader = shaders.create_shader("basic", basic());
  std::shared_ptr<GraphicsPipeline> pipeline;
  // Fresh for each test, so calls starts empty.
  winrt::com_ptr<test_device::RecordingContext> context = test_device::RecordingContext::make();
};

// Scissors are derived from the viewports as left x, top y, right x plus width, bottom y plus
// height. For example, 10,20 with size 30 by 40 gives 10,20,40,60. Binding passes a zero blend
// factor, a full sample mask and stencil reference 1, and the default primitive becomes a triangle
// list.
TEST_F(PipelineBinding, EveryViewportGetsItsScissorAndThePipelinesStatesAreBound) {
  dx11::apply_pipeline_state(states_for(pipeline->id, std::nullopt), context.get());
  EXPECT_EQ(context->calls, all_steps) << "a geometry stage the shader lacks is left alone";

  EXPECT_EQ(context->input_layout, entry().input_layout.get());
  ASSERT_EQ(context->viewports.size(), 2u);
  const D3D11_VIEWPORT& first = context->viewports[0];
  const D3D11_VIEWPORT& second = context->viewports[1];
  EXPECT_EQ((std::array{first.TopLeftX, first.TopLeftY, first.Width, first.Height, first.MinDepth, first.MaxDepth}),
            (std::array{0.0f, 0.0f, 64.0f, 32.0f, 0.0f, 1.0f}));
  EXPECT_EQ(
      (std::array{second.TopLeftX, second.TopLeftY, second.Width, second.Height, second.MinDepth, second.MaxDepth}),
      (std::array{10.0f, 20.0f, 30.0f, 40.0f, 0.25f, 0.75f}));
  ASSERT_EQ(context->scissors.size(), 2u);
  const auto edges = [](const D3D11_RECT& r) { return std::array<LONG, 4>{r.left, r.top, r.right, r.bottom}; };
  EXPECT_EQ(edges(context->scissors[0]), (std::array<LONG, 4>{0, 0, 64, 32}));
  EXPECT_EQ(edges(context->scissors[1]), (std::array<LONG, 4>{10, 20, 40, 60}));

  EXPECT_EQ(context->rasterizer, entry().rasterizer_state.get());
  EXPECT_EQ(context->blend, entry().blend_state.get());
  EXPECT_EQ(context->blend_factor, (std::array<FLOAT, 4>{0, 0, 0, 0}));
  EXPECT_EQ(context->sample_mask, 0xFFFFFFFFu);
  EXPECT_EQ(context->depth_stencil, entry().depth_stencil_state.get());
  EXPECT_EQ(context->stencil_ref, 1u);
  EXPECT_EQ(context->topology, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  EXPECT_EQ(context->vertex_shader, shaders.stages_of(shader->id).vertex.get());
  EXPECT_EQ(context->pixel_shader, shaders.stages_of(shader->id).pixel.get());
  EXPECT_EQ(context->geometry_shader, nullptr);
}

// Per-pass settings swap in their own blend and depth-stencil objects, with blending and depth
// testing off. The call order, sample mask, stencil reference and every other binding stay as they
// are for the pipeline.
TEST_F(PipelineBinding, OwnStatesReplaceOnlyThePipelinesBlendAndDepthStencil) {
  OutputMergerDesc own;
  own.blend_enable = false;
  own.depth_test = false;
  const dx11::PassStates states = states_for(pipeline->id, own);
  dx11::apply_pipeline_state(states, context.get());
  EXPECT_EQ(context->calls, all_steps);

  ASSERT_NE(context->blend, nullptr);
  EXPECT_EQ(context->blend, states.blend_state.get());
  EXPECT_NE(context->blend, entry().blend_state.get());
  D3D11_BLEND_DESC blend{};
  context->blend->GetDesc(&blend);
  EXPECT_FALSE(blend.RenderTarget[0].BlendEnable) << "blending is off for this pass though the pipeline blends";
  EXPECT_EQ(context->sample_mask, 0xFFFFFFFFu);

  ASSERT_NE(context->depth_stencil, nullptr);
  EXPECT_EQ(context->depth_stencil, states.depth_state.get());
  EXPECT_NE(context->depth_stencil, entry().depth_stencil_state.get());
  D3D11_DEPTH_STENCIL_DESC depth{};
  context->depth_stencil->GetDesc(&depth);
  EXPECT_FALSE(depth.DepthEnable);
  EXPECT_EQ(context->stencil_ref, 1u);

  // Everything else is still the pipeline's.
  EXPECT_EQ(context->input_layout, entry().input_layout.get());
  EXPECT_EQ(context->rasterizer, entry().rasterizer_state.get());
  EXPECT_EQ(context->viewports.size(), 2u);
  EXPECT_EQ(context->vertex_shader, shaders.stages_of(shader->id).vertex.get());
}

// An unknown id throws before the first call. A line-list pipeline gets through the first six
// steps and throws at topology, so topology keeps the recorder's UNDEFINED and no shader is bound.
TEST_F(PipelineBinding, RefusalsStopWhereTheyAreFound) {
  EXPECT_THROW(dx11::apply_pipeline_state(states_for(99, std::nullopt), context.get()), std::out_of_range);
  EXPECT_TRUE(context->calls.empty()) << "an unknown pipeline binds nothing";

  PipelineDesc lines = quad_pipeline(shader);
  lines.primitive = 1;
  const auto line_pipeline = pipelines.create_pipeline(lines);
  EXPECT_THROW(dx11::apply_pipeline_state(states_for(line_pipeline->id, std::nullopt), context.get()),
               excpt::InvalidConfigError);
  EXPECT_EQ(context->calls, std::vector<std::string>(all_steps.begin(), all_steps.begin() + 6))
      << "topology and shaders are left as they were";
  EXPECT_EQ(context->topology, D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED);
}

}  // namespace
