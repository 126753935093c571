/*
 * Implements the UI filter behind a private Impl. init stores the shared filter services and
 * builds a FilterExec whose pipeline lookup goes through them. Each process call waits for the
 * previous UI pass, starts a library frame at the screen's size, runs the draw callback and
 * renders. It then hands the executor colour and depth targets sized to the screen. init must come
 * before process, which otherwise throws.
 */
#include "ui/backend/im_filter.hpp"

#include <imgui.h>
#include <spdlog/spdlog.h>

#include <stdexcept>

#include "backend/scene/screen.hpp"
#include "foundation/loggers.hpp"
#include "ui/backend/im_filter_parts.hpp"
#include "ui/popups/callback_guard.hpp"

namespace corvan::imgui {

namespace {

constexpr const char* kPipelineName = "Custom 2D Texture";
constexpr const char* kNoPipeline = "No Custom 2d Texture Pipeline for ImFilter";

}  // namespace

// Members in this order, so that the library context is destroyed last.
struct ImFilter::Impl {
  ContextGuard guard;
  // Built from guard's context, so guard must be declared before it, as it is.
  PlatformData platform{guard.context()};
  std::unique_ptr<FilterExec> exec;
  RenderTargets targets;
  std::function<void()> draw_callback;
  std::unique_ptr<backend::IFilterCommon> common;
};

ImFilter::ImFilter() : impl_(std::make_unique<Impl>()) {}

ImFilter::~ImFilter() = default;

void ImFilter::init(std::unique_ptr<backend::IFilterCommon>&& common) {
  impl_->common = std::move(common);
  logger()->info("ImFilter Init");
  backend::IFilterCommon* filter_common = impl_->common.get();
  // The getter turns both a thrown lookup error and a null pipeline into one logged runtime_error,
  // so FilterExec sees a single kind of failure.
  FilterExec::PipelineGetter getter = [filter_common](const utils::ImgSize& size) {
    std::shared_ptr<backend::GraphicsPipeline> pipeline;
    try {
      pipeline = filter_common->pipeline(kPipelineName, size);
    } catch (const std::exception&) {
      pipeline.reset();
    }
    if (!pipeline) {
      logger()->error(kNoPipeline);
      throw std::runtime_error(kNoPipeline);
    }
    return pipeline;
  };
  ImGui::SetCurrentContext(impl_->guard.context());
  // Destroying the old executor waits out its last pass before the new one is built, so a second
  // init replaces the executor cleanly.
  impl_->exec.reset();
  impl_->exec = std::make_unique<FilterExec>(std::move(getter), filter_common->device());
}

backend::Filter::PassTarget ImFilter::process(const backend::Camera&, const backend::Screen& screen,
                                              const PassTarget&) {
  if (!impl_->exec) throw std::logic_error("ImFilter Process before Init");
  // Blocks until the previous UI pass has finished before a new frame begins.
  impl_->exec->wait();
  backend::Device& device = *impl_->common->device();
  const float width = screen.size.width;
  const float height = screen.size.height;
  // Below one pixel (also a negative or undefined size) there is nothing to
  // draw into.
  if (!(width >= 1.0f && height >= 1.0f)) {
    // The pair is cached in targets, so the next real size replaces it.
    auto [colour, depth] = impl_->targets.acquire(device, 100, 100);
    return PassTarget{{colour}, depth};
  }

  ImGui::SetCurrentContext(impl_->guard.context());
  impl_->platform.start_frame(width, height);
  impl_->guard.new_frame();
  if (impl_->draw_callback) {
    const k5::ImGuiStackMark mark = k5::mark_imgui_stacks();
    // A throwing callback is logged and does not end the frame; Render below still runs on what
    // was built.
    try {
      impl_->draw_callback();
    } catch (const std::exception& error) {
      k5::unwind_imgui_stacks(mark);
      logger()->error("UI Frame Failed: {}", error.what());
    }
  }
  ImGui::Render();
  auto [colour, depth] =
      impl_->targets.acquire(device, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
  impl_->exec->execute(colour, depth);
  return PassTarget{{colour}, depth};
}

std::any ImFilter::get_context() { return std::any(impl_->guard.context()); }

backend::SurfaceInputcallbacks ImFilter::get_surface_callback() { return impl_->platform.callbacks(); }

void ImFilter::set_draw_callback(std::function<void()> callback) { impl_->draw_callback = std::move(callback); }

}  // namespace corvan::imgui
