// Deferred contexts: recorded on one thread, executed on another, each list
// from the default state, keeping alive what it uses.

#include <algorithm>
#include <chrono>
#include <future>
#include <limits>
#include <thread>

#include "d3d_test_support.hpp"
#include "support/thread_allocations.hpp"

namespace {

using namespace d3d_test;

class DeferredTest : public FullscreenTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    make_shaders();
  }

  com_ptr<ID3D11DeviceContext> deferred_context() {
    com_ptr<ID3D11DeviceContext> c;
    EXPECT_EQ(device->CreateDeferredContext(0, c.put()), S_OK);
    return c;
  }

  // Records a screen-covering draw in `color` into `target` on `c`, with constants updated in the list.
  void record_fill(ID3D11DeviceContext* c, const Target& target, ID3D11Buffer* constants, const float color[4]) {
    bind_target(target, nullptr, c);
    const float params[12] = {0.5f, 0, 0, 0, color[0], color[1], color[2], color[3], 0, 0, 0, 0};
    c->UpdateSubresource(constants, 0, nullptr, params, 0, 0);
    draw_with(c, constants);
  }

  com_ptr<ID3D11CommandList> finish(ID3D11DeviceContext* c) {
    com_ptr<ID3D11CommandList> list;
    EXPECT_EQ(c->FinishCommandList(FALSE, list.put()), S_OK);
    return list;
  }
};

constexpr float kRed[4] = {1, 0, 0, 1};
constexpr float kGreen[4] = {0, 1, 0, 1};
constexpr Rgba kRedPixel{255, 0, 0, 255};
constexpr Rgba kGreenPixel{0, 255, 0, 255};

TEST_F(DeferredTest, RecordedOnOneThreadExecutedOnAnother) {
  Target target = make_target(4, 4);
  auto constants = make_buffer(48, D3D11_BIND_CONSTANT_BUFFER);
  auto recorded = std::async(std::launch::async, [&] {
    auto c = deferred_context();
    record_fill(c.get(), target, constants.get(), kGreen);
    return finish(c.get());
  });
  ASSERT_EQ(recorded.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "recording never finished";
  auto list = recorded.get();
  ASSERT_TRUE(list);
  std::thread executor([&] { context->ExecuteCommandList(list.get(), FALSE); });
  executor.join();
  EXPECT_EQ(read_rgba(target.texture.get()), std::vector<Rgba>(16, kGreenPixel));
}

TEST_F(DeferredTest, ListsRunInSubmissionOrderAndCanRunAgain) {
  Target target = make_target(2, 2);
  auto red_constants = make_buffer(48, D3D11_BIND_CONSTANT_BUFFER);
  auto green_constants = make_buffer(48, D3D11_BIND_CONSTANT_BUFFER);
  auto first = deferred_context();
  auto second = deferred_context();
  record_fill(first.get(), target, red_constants.get(), kRed);
  record_fill(second.get(), target, green_constants.get(), kGreen);
  auto red = finish(first.get());
  auto green = finish(second.get());
  context->ExecuteCommandList(red.get(), FALSE);
  context->ExecuteCommandList(green.get(), FALSE);
  EXPECT_EQ(read_rgba(target.texture.get())[0], kGreenPixel);
  context->ExecuteCommandList(red.get(), FALSE);
  EXPECT_EQ(read_rgba(target.texture.get())[0], kRedPixel);
}

TEST_F(DeferredTest, EveryListStartsFromTheDefaultState) {
  Target target = make_target(2, 2);
  auto constants = make_buffer(48, D3D11_BIND_CONSTANT_BUFFER);
  // The immediate context masks every colour write; the list does not set a blend state.
  D3D11_BLEND_DESC bd{};
  bd.RenderTarget[0].RenderTargetWriteMask = 0;
  com_ptr<ID3D11BlendState> nothing;
  ASSERT_EQ(device->CreateBlendState(&bd, nothing.put()), S_OK);
  context->OMSetBlendState(nothing.get(), nullptr, D3D11_DEFAULT_SAMPLE_MASK);
  auto c = deferred_context();
  record_fill(c.get(), target, constants.get(), kGreen);
  // Its state does not carry into the next list from the same context either.
  c->OMSetBlendState(nothing.get(), nullptr, D3D11_DEFAULT_SAMPLE_MASK);
  auto first = finish(c.get());
  record_fill(c.get(), target, constants.get(), kRed);
  auto second = finish(c.get());
  context->ExecuteCommandList(first.get(), FALSE);
  EXPECT_EQ(read_rgba(target.texture.get())[0], kGreenPixel);
  context->ExecuteCommandList(second.get(), FALSE);
  EXPECT_EQ(read_rgba(target.texture.get())[0], kRedPixel);
}

TEST_F(DeferredTest, UpdateDataIsCopiedWhenRecorded) {
  Target target = make_target(2, 2);
  auto constants = make_buffer(48, D3D11_BIND_CONSTANT_BUFFER);
  auto c = deferred_context();
  bind_target(target, nullptr, c.get());
  float params[12] = {0.5f, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0};
  c->UpdateSubresource(constants.get(), 0, nullptr, params, 0, 0);
  params[4] = 1;  // the caller reuses its memory at once
  params[5] = 0;
  draw_with(c.get(), constants.get());
  auto list = finish(c.get());
  context->ExecuteCommandList(list.get(), FALSE);
  EXPECT_EQ(read_rgba(target.texture.get())[0], kGreenPixel);
}

TEST_F(DeferredTest, ListKeepsAliveWhatItUses) {
  auto result = make_texture(texture_desc(2, 2, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE));
  com_ptr<ID3D11CommandList> list;
  {
    // Target, constants and context are released before the list runs.
    Target target = make_target(2, 2);
    auto constants = make_buffer(48, D3D11_BIND_CONSTANT_BUFFER);
    auto c = deferred_context();
    record_fill(c.get(), target, constants.get(), kGreen);
    c->CopyResource(result.get(), target.texture.get());
    list = finish(c.get());
  }
  vs = nullptr;
  ps = nullptr;
  context->ExecuteCommandList(list.get(), FALSE);
  list = nullptr;
  EXPECT_EQ(read_rgba(result.get()), std::vector<Rgba>(4, kGreenPixel));
}

TEST_F(DeferredTest, ImmediateStateIsClearedOrRestoredAfterAList) {
  Target target = make_target(2, 2);
  auto constants = make_buffer(48, D3D11_BIND_CONSTANT_BUFFER);
  auto empty = deferred_context();
  auto list = finish(empty.get());
  record_fill(context.get(), target, constants.get(), kRed);
  context->ExecuteCommandList(list.get(), TRUE);
  // Restored: a draw with the earlier bindings still lands.
  const float params[12] = {0.5f, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0};
  context->UpdateSubresource(constants.get(), 0, nullptr, params, 0, 0);
  context->Draw(3, 0);
  EXPECT_EQ(read_rgba(target.texture.get())[0], kGreenPixel);
  // Not restored: nothing is bound any more, so the draw changes nothing.
  context->ExecuteCommandList(list.get(), FALSE);
  const float red_params[12] = {0.5f, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0};
  context->UpdateSubresource(constants.get(), 0, nullptr, red_params, 0, 0);
  context->Draw(3, 0);
  EXPECT_EQ(read_rgba(target.texture.get())[0], kGreenPixel);
}

TEST_F(DeferredTest, StagingCannotBeMappedOnADeferredContext) {
  auto staging =
      make_texture(texture_desc(2, 2, DXGI_FORMAT_R8G8B8A8_UNORM, 0, D3D11_USAGE_STAGING, D3D11_CPU_ACCESS_READ));
  auto c = deferred_context();
  EXPECT_EQ(c->GetType(), D3D11_DEVICE_CONTEXT_DEFERRED);
  D3D11_MAPPED_SUBRESOURCE mapped{};
  EXPECT_EQ(c->Map(staging.get(), 0, D3D11_MAP_READ, 0, &mapped), E_INVALIDARG);
  com_ptr<ID3D11CommandList> list;
  EXPECT_EQ(context->FinishCommandList(FALSE, list.put()), DXGI_ERROR_INVALID_CALL);
}

// A frame's lists are recorded anew every frame on new deferred contexts: the
// memory their commands are recorded into is that of lists already let go,
// not new memory (a list's recording starts with a 64 KB block).
TEST_F(DeferredTest, ListsRecordedAgainReuseTheMemoryOfListsLetGo) {
  Target target = make_target(8, 8);
  auto constants = make_buffer(48, D3D11_BIND_CONSTANT_BUFFER);
  const auto one_frame = [&] {
    for (const float* color : {kRed, kGreen}) {
      com_ptr<ID3D11DeviceContext> c = deferred_context();
      record_fill(c.get(), target, constants.get(), color);
      com_ptr<ID3D11CommandList> list = finish(c.get());
      context->ExecuteCommandList(list.get(), FALSE);
    }
  };
  for (int i = 0; i < 3; ++i) one_frame();
  platform::testing::finish_device(device.get());
  // How many lists are alive at once (held back, not yet run) depends on how
  // far the GL thread has got, so a frame may still find no stream to take:
  // the fewest a frame needs is what shows the reuse.
  std::size_t fewest = std::numeric_limits<std::size_t>::max();
  for (int i = 0; i < 5; ++i) {
    fewest = std::min(fewest, test::thread_allocations::of(one_frame));
    platform::testing::finish_device(device.get());
  }
  // What remains per list is the context and the list objects and the
  // bookkeeping of the objects they keep: five, where the recording's own
  // stream and blocks added four more.
  EXPECT_LE(fewest, 2u * 5u);
  EXPECT_EQ(read_rgba(target.texture.get()), std::vector<Rgba>(64, kGreenPixel));
}

class FenceTest : public DeferredTest {
 protected:
  com_ptr<ID3D11Fence> make_fence(UINT64 initial) {
    com_ptr<ID3D11Fence> fence;
    EXPECT_EQ(device->CreateFence(initial, D3D11_FENCE_FLAG_NONE, IID_PPV_ARGS(fence.put())), S_OK);
    return fence;
  }
};

TEST_F(FenceTest, ReachesItsValueOnlyWhenTheWorkBeforeItHasRun) {
  com_ptr<ID3D11Fence> fence = make_fence(0);
  ASSERT_TRUE(fence);
  auto release = platform::testing::hold_device(device.get());
  ASSERT_EQ(context->Signal(fence.get(), 1), S_OK);
  EXPECT_EQ(fence->GetCompletedValue(), 0u);
  auto waited = std::async(std::launch::async, [&] { return fence->SetEventOnCompletion(1, nullptr); });
  release();
  ASSERT_EQ(waited.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(waited.get(), S_OK);
  EXPECT_EQ(fence->GetCompletedValue(), 1u);
}

TEST_F(FenceTest, SignalsArriveInOrderAndAWaitForAnEarlierValueEndsAtOnce) {
  com_ptr<ID3D11Fence> fence = make_fence(5);
  EXPECT_EQ(fence->SetEventOnCompletion(3, nullptr), S_OK);
  for (UINT64 value = 6; value <= 8; ++value) ASSERT_EQ(context->Signal(fence.get(), value), S_OK);
  EXPECT_EQ(fence->SetEventOnCompletion(8, nullptr), S_OK);
  EXPECT_EQ(fence->GetCompletedValue(), 8u);
}

TEST_F(FenceTest, WhatTheLayerDoesNotOfferIsRefused) {
  com_ptr<ID3D11Fence> fence = make_fence(0);
  com_ptr<ID3D11Fence> refused;
  EXPECT_EQ(device->CreateFence(0, static_cast<D3D11_FENCE_FLAG>(1), IID_PPV_ARGS(refused.put())), E_INVALIDARG);
  EXPECT_FALSE(refused);
  int event = 0;
  EXPECT_EQ(fence->SetEventOnCompletion(0, &event), E_INVALIDARG);
  EXPECT_EQ(deferred_context()->Signal(fence.get(), 1), DXGI_ERROR_INVALID_CALL);
  EXPECT_EQ(context->Signal(nullptr, 1), E_INVALIDARG);
  EXPECT_EQ(fence->GetCompletedValue(), 0u);
}

}  // namespace
