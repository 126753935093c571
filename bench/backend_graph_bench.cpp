// A frame of 200 render passes of 10 draws each, recorded on the main thread
// and executed on the device's worker, through the render-pass system and,
// as the baseline, through bare Direct3D deferred contexts; and the copy a
// pipe makes of its camera's colour and depth every moving frame.
#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <mutex>
#include <vector>

#include "backend/device/mesh_manager.hpp"
#include "backend/device/pipeline_manager.hpp"
#include "backend/device/pipeline_states.hpp"
#include "backend/device/shader_manager.hpp"
#include "backend/device/texture_manager.hpp"
#include "backend/graph/copy_shaders.hpp"
#include "backend/graph/descriptor_set.hpp"
#include "backend/graph/device.hpp"
#include "backend/graph/device_context.hpp"
#include "backend/graph/render_pass.hpp"
#include "backend/graph/texture_copy_pass.hpp"
#include "platform/testing_d3d.hpp"

namespace corvan::backend {
namespace {

using platform::testing::finish_device;

constexpr int kPasses = 200;
constexpr int kDraws = 10;

struct Scene {
  std::unique_ptr<Device> owner = create_device();
  DeviceDX11& device = dynamic_cast<DeviceDX11&>(*owner);
  std::shared_ptr<IDeviceContext<0>> immediate = device.create_immediate_context();
  std::shared_ptr<Shader> shader = immediate->create_shader(
      "Def Shader", ShaderDesc{tex_utils::copy_vertex_program(), tex_utils::copy_pixel_program(), {}});
  std::shared_ptr<GraphicsPipeline> pipeline = create_basic_pipeline(device, shader, {64, 64});
  std::shared_ptr<Mesh> quad = tex_utils::make_copy_quad(device);
  std::shared_ptr<TextureBinder> binder = std::make_shared<TextureBinder>(device);
  std::shared_ptr<Texture> source;
  std::shared_ptr<Texture> target;

  Scene() {
    TextureDesc desc;
    desc.meta = utils::ImageMetaData({64, 64}, utils::pix::RGBA8);
    source = immediate->create_texture("bench source", desc, false);
    target = immediate->create_texture("bench target", desc, false);
    binder->pixel_set->bind_texture(0, source);
  }
};

Scene& scene() {
  static Scene instance;
  return instance;
}

void BM_RenderPassFrame(benchmark::State& state) {
  Scene& s = scene();
  auto system = s.device.create_render_pass_system();
  RenderPassConfig config;
  config.clear_colour = std::array<float, 4>{0, 0, 0, 1};
  const RenderPassTargets targets{{s.target}, std::nullopt};
  auto body = [binder = s.binder, quad = s.quad](IDeviceContext<1>& context) {
    context.bind_descriptor_set(0, binder->pixel_set);
    context.bind_descriptor_set(0, binder->vertex_set);
    for (int i = 0; i < kDraws; ++i) context.draw_mesh(quad->id);
  };
  std::vector<std::shared_ptr<IRenderPass>> frame;
  frame.reserve(kPasses);
  for (auto _ : state) {
    for (int i = 0; i < kPasses; ++i) {
      frame.push_back(system->create_pass("bench", body, s.pipeline, targets, config));
      frame.back()->execute();
    }
    frame.back()->wait();
    finish_device(s.device.d3d_device());
    frame.clear();
  }
  state.counters["passes_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kPasses, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RenderPassFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same Direct3D work on bare deferred contexts from one thread: a view,
// state and draws set by hand per pass, one command list per pass, all
// executed under the device mutex at the end.
void BM_RawDeferredFrame(benchmark::State& state) {
  Scene& s = scene();
  ID3D11Device* d3d = s.device.d3d_device();
  DevGroup& group = s.device.dev_group();
  const PipelineData& pipeline = s.device.pipeline_manager().at(s.pipeline->id);
  const ShaderStages& stages = s.device.shader_manager().stages_of(s.shader->id);
  const MeshData& mesh = s.device.mesh_manager().at(s.quad->id);
  ID3D11Texture2D* target = s.device.texture_manager().at(s.target->id).resource.get();
  auto pixel_set = std::static_pointer_cast<DescriptorImpl>(s.binder->pixel_set);
  auto vertex_set = std::static_pointer_cast<DescriptorImpl>(s.binder->vertex_set);
  const D3D11_VIEWPORT viewport{0, 0, 64, 64, 0, 1};
  const float clear[4] = {0, 0, 0, 1};
  std::array<ID3D11Buffer*, 2> buffers{mesh.vertex_buffers.at(0).buffer.get(), mesh.vertex_buffers.at(3).buffer.get()};
  std::array<UINT, 2> strides{mesh.vertex_buffers.at(0).stride, mesh.vertex_buffers.at(3).stride};
  std::array<UINT, 2> offsets{0, 0};

  std::vector<winrt::com_ptr<ID3D11CommandList>> lists(kPasses);
  for (auto _ : state) {
    for (int i = 0; i < kPasses; ++i) {
      winrt::com_ptr<ID3D11DeviceContext> context;
      d3d->CreateDeferredContext(0, context.put());
      // A pass makes its target views afresh, as render passes do.
      winrt::com_ptr<ID3D11RenderTargetView> view;
      d3d->CreateRenderTargetView(target, nullptr, view.put());
      ID3D11RenderTargetView* views[] = {view.get()};
      context->OMSetRenderTargets(1, views, nullptr);
      context->IASetInputLayout(pipeline.input_layout.get());
      context->RSSetViewports(1, &viewport);
      context->RSSetState(pipeline.rasterizer_state.get());
      context->OMSetBlendState(pipeline.blend_state.get(), nullptr, 0xFFFFFFFF);
      context->OMSetDepthStencilState(pipeline.depth_stencil_state.get(), 1);
      context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
      context->VSSetShader(stages.vertex.get(), nullptr, 0);
      context->PSSetShader(stages.pixel.get(), nullptr, 0);
      context->ClearRenderTargetView(view.get(), clear);
      pixel_set->apply(context.get());
      vertex_set->apply(context.get());
      context->IASetVertexBuffers(0, 2, buffers.data(), strides.data(), offsets.data());
      context->IASetIndexBuffer(mesh.index_buffer.buffer.get(), DXGI_FORMAT_R32_UINT, 0);
      for (int d = 0; d < kDraws; ++d) context->DrawIndexed(6, 0, 0);
      context->FinishCommandList(FALSE, lists[i].put());
    }
    {
      std::lock_guard lock(group.mutex);
      for (auto& list : lists) {
        group.context->ExecuteCommandList(list.get(), FALSE);
        list = nullptr;
      }
    }
    finish_device(d3d);
  }
  state.counters["passes_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kPasses, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RawDeferredFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// A pipe's copy of its camera's 2400 x 1800 colour (argument 0) or depth (1)
// into its own texture of that size and format, as in every frame in which
// the camera's picture changed: each copy is carried out (none is left out
// as unchanged) and timed until the GL thread has done it.
void BM_SameSizeCopy(benchmark::State& state) {
  Scene& s = scene();
  TextureDesc desc;
  desc.meta = utils::ImageMetaData({2400, 1800}, state.range(0) ? utils::pix::Depth24Stencil8 : utils::pix::RGBA8);
  auto camera = s.immediate->create_texture("bench camera", desc, false);
  auto pipe = s.immediate->create_texture("bench pipe", desc, false);
  auto copies = tex_utils::TextureCopyPass::create(s.device);
  const bool skipping = platform::testing::skip_unchanged_work();
  platform::testing::set_skip_unchanged_work(false);
  // The first copy makes what the pass keeps for its target.
  copies->copy(camera, pipe);
  copies->wait();
  finish_device(s.device.d3d_device());
  for (auto _ : state) {
    copies->copy(camera, pipe);
    copies->wait();
    finish_device(s.device.d3d_device());
  }
  platform::testing::set_skip_unchanged_work(skipping);
}
BENCHMARK(BM_SameSizeCopy)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace corvan::backend
