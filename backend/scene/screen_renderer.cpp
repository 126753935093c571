/*
 * Drives one screen each frame according to its type. In window mode the renderer makes the
 * desktop surface and swap chain once, writes the window's client size back into the screen record
 * and presents. It then hands the pipe's output to a BackBufferCopier, which scales it with a copy
 * pass and copies the previously scaled picture into the back buffer. In texture mode it keeps an
 * output texture it made itself at the screen's size, and copies or scales the pipe's colour
 * output into it. Each new copy first waits for the one before, and destructors wait and log
 * instead of throwing.
 */
#include "backend/scene/screen_renderer.hpp"

#include <spdlog/spdlog.h>

#include <stdexcept>

#include "backend/device/surface_context.hpp"
#include "backend/device/swap_chain.hpp"
#include "backend/device/texture_desc.hpp"
#include "backend/device/window.hpp"
#include "backend/graph/device.hpp"
#include "backend/graph/device_context.hpp"
#include "backend/graph/failure_log.hpp"
#include "backend/graph/texture_copy_pass.hpp"
#include "backend/scene/pipe_filter_pass.hpp"
#include "backend/scene/screen.hpp"
#include "backend/scene/target_texture.hpp"
#include "foundation/loggers.hpp"

namespace corvan::backend {

namespace {
// Level 0's size; at() throws std::out_of_range for a texture with no levels.
const utils::ImgSize& size_of(const Texture& texture) { return texture.levels.at(0).meta.size; }

// The size truncated to whole pixels. A negative, NaN or larger side has no
// such value: it is refused before it reaches a window or a texture.
utils::ImgSize screen_size(const Screen& screen) {
  // NaN fails both comparisons and is refused. A side of 1920.7 passes and truncates to 1920, and
  // the upper bound keeps every truncated side at most kMaxSide.
  const auto valid = [](float side) { return side >= 0.0f && side < static_cast<float>(texture::kMaxSide) + 1.0f; };
  if (!valid(screen.size.width) || !valid(screen.size.height)) {
    throw std::invalid_argument(
        fmt::format("Screen {} Size {} x {} Not Valid", screen.id, screen.size.width, screen.size.height));
  }
  return {static_cast<std::uint64_t>(screen.size.width), static_cast<std::uint64_t>(screen.size.height)};
}
}  // namespace

// A destructor may not throw, so a failed copy is only logged here.
PendingCopy::~PendingCopy() {
  try {
    wait();
  } catch (...) {
    log_current_exception("Screen Copy");
  }
}

BackBufferCopier::BackBufferCopier(Device& device_)
    : device(&device_), copy_pass(tex_utils::TextureCopyPass::create(device_)) {}

// The copy pass is waited for before it and the pending copy, whose own destructor also waits, are
// released.
BackBufferCopier::~BackBufferCopier() {
  try {
    copy_pass->wait();
  } catch (...) {
    log_current_exception("Back Buffer Copy");
  }
  copy_pass.reset();
  pending_copy.reset();
}

void BackBufferCopier::wait() {
  if (pending_copy) pending_copy->wait();
}

void BackBufferCopier::deferred_copy(IDeviceContext<1>& context, const std::shared_ptr<Texture>& source,
                                     const std::shared_ptr<Texture>& destination) {
  const utils::ImgSize& from = size_of(*source);
  const utils::ImgSize& to = size_of(*destination);
  // Only level 0 is compared and no scaling happens here, so copying 800x600 into 1024x768 throws.
  if (from != to) {
    throw std::invalid_argument(fmt::format("Def Copy Src {} View Dim {}, {} and Dst {} View Dim {}, {} Doesn't match",
                                            source->name, from.width, from.height, destination->name, to.width,
                                            to.height));
  }
  context.copy_texture(ImageView{source.get(), 0}, ImageView{destination.get(), 0});
}

std::future<void> BackBufferCopier::submit_copy(Device& device, const std::shared_ptr<Texture>& source,
                                                const std::shared_ptr<Texture>& destination) {
  auto context = device.create_deferred_context();
  context->begin();
  deferred_copy(*context, source, destination);
  context->end();
  return context->submit();
}

void BackBufferCopier::copy_pipe_output(PipeFilterPass& pipe, ISwapChain& swap_chain) {
  // Both the last back-buffer copy and the last scaling must finish before either is reused.
  wait();
  copy_pass->wait();
  const SurfaceSize buffer = swap_chain.back_buffer_size();
  const utils::ImgSize buffer_size{buffer.width, buffer.height};
  // The target scaled in the previous call is copied only if it still matches the back buffer.
  // After a resize from 800x600 to 1024x768, that call copies nothing and the new scaling is to
  // 1024x768.
  if (auto scaled = copy_pass->get_target(); scaled && size_of(*scaled) == buffer_size) {
    pending_copy.emplace(submit_copy(*device, scaled, swap_chain.back_buffer()));
  }
  const auto [colour, depth] = pipe.output();
  // A back buffer with a zero side gets no scaling.
  if (colour && buffer_size.width > 0 && buffer_size.height > 0) copy_pass->copy_to_size(colour, buffer_size);
}

ScreenRenderer::ScreenRenderer(Screen& screen_, screen::ImplRef& state, Device& device_)
    : screen(&screen_), device(&device_), screen_ref(&state), back_buffer_copier(device_) {
  ensure_window();
}

ScreenRenderer::~ScreenRenderer() {
  // Cleared first, so render does nothing from here on.
  running = false;
  // The state object outlives nothing of ours that it could still point to.
  if (screen_ref->surface_ptr == surface.get()) screen_ref->surface_ptr = nullptr;
  // Outstanding work is waited for before the swap chain and surface go; the swap chain, created
  // over the surface, is released first.
  try {
    if (scaler) scaler->wait();
    back_buffer_copier.wait();
  } catch (...) {
    log_current_exception("Screen Renderer");
  }
  pending_copy.reset();
  swap_chain.reset();
  surface.reset();
}

void ScreenRenderer::ensure_window() {
  // Texture-mode screens need no window.
  if (screen->type != 1) return;
  // The window is made once, and its title, icon and initial size are read only here.
  if (!surface) {
    logger()->info("Create Desktop Surface Context");
    SurfaceDesc desc;
    desc.title = screen_ref->name ? *screen_ref->name : fmt::format("Screen {}", screen->id);
    // An invalid screen size throws before any window exists.
    const utils::ImgSize size = screen_size(*screen);
    desc.width = static_cast<std::uint32_t>(size.width);
    desc.height = static_cast<std::uint32_t>(size.height);
    if (screen_ref->icon) desc.icon = *screen_ref->icon;
    auto made = create_surface_context(desc);
    swap_chain.reset();
    auto chain = device->create_swap_chain(made.get());
    // If no swap chain can be made, the new surface is dropped with `made` and neither member is
    // set.
    if (!chain) throw std::runtime_error("Cannot Create Swap Chain For Screen");
    surface = std::move(made);
    swap_chain = std::move(chain);
    logger()->info("Create Swap Chain");
    screen_ref->surface_ptr = surface.get();
    // The flag is cleared before the call, so the callback runs once even if it throws.
    if (screen_ref->surface_callback_pending && screen_ref->surface_callback) {
      screen_ref->surface_callback_pending = false;
      screen_ref->surface_callback(surface.get());
    }
  }
  // The window's client size wins: when the window's size differs, the record is updated to match
  // it.
  const SurfaceSize client = surface->client_size();
  const utils::ImgSize size = screen_size(*screen);
  if (client.width != size.width || client.height != size.height) {
    logger()->info("Screen Size Dim Change {} {}", client.width, client.height);
    screen->size.width = static_cast<float>(client.width);
    screen->size.height = static_cast<float>(client.height);
  }
}

void ScreenRenderer::render(const PipeLookup& pipe_lookup) {
  // Nothing runs once the destructor has started.
  if (!running) return;
  if (screen->type == 1) {
    render_window(pipe_lookup);
  } else if (screen->type == 0) {
    render_texture(pipe_lookup);
  } else {
    // Any type other than 0 or 1 throws each time the screen is rendered.
    throw std::invalid_argument(fmt::format("Screen {} Type {} not Supported", screen->id, screen->type));
  }
}

void ScreenRenderer::render_window(const PipeLookup& pipe_lookup) {
  ensure_window();
  // The previous call's copy into the back buffer must finish before it is presented.
  back_buffer_copier.wait();
  swap_chain->present();
  if (pumps_messages) pump_messages();
  const std::shared_ptr<PipeFilterPass> pipe = pipe_lookup();
  if (!pipe) {
    // Warns once per stretch without a pipe; finding a pipe resets the latch.
    if (!pipe_missing) logger()->warn("No Pipe Attached For Screen {}", screen->id);
    pipe_missing = true;
    return;
  }
  pipe_missing = false;
  // The picture scaled now reaches the back buffer on the next call, after that call's present.
  back_buffer_copier.copy_pipe_output(*pipe, *swap_chain);
}

void ScreenRenderer::render_texture(const PipeLookup& pipe_lookup) {
  const utils::ImgSize size = screen_size(*screen);
  // A zero side leaves the screen without a texture until it has a size.
  if (size.width == 0 || size.height == 0) return;
  std::shared_ptr<Texture> output = screen_ref->output;
  // A texture this renderer made follows the screen's size; one that the
  // screen's owner set is kept, and the picture is scaled into it.
  if (!output || (output == own_texture && size_of(*output) != size)) {
    // An own 640x480 texture is replaced at 800x600 and published through the state object, while
    // a 640x480 texture set by the owner stays and gets a scaled picture.
    output = make_target_texture(*device, fmt::format("Screen Texture {}", screen->id), size, utils::pix::RGBA8);
    own_texture = output;
    screen_ref->output = output;
    logger()->info("Allocates Texture For Screen {}", screen->id);
  }
  const std::shared_ptr<PipeFilterPass> pipe = pipe_lookup();
  if (!pipe) return;
  const auto [colour, depth] = pipe->output();
  if (!colour) return;

  // At most one copy or scaling into the output is in flight: the previous ones finish first.
  if (pending_copy) pending_copy->wait();
  pending_copy.reset();
  if (scaler) scaler->wait();
  // Equal sizes use a plain copy; otherwise a scaling pass, made on first need, is used.
  if (size_of(*colour) == size_of(*output)) {
    pending_copy.emplace(BackBufferCopier::submit_copy(*device, colour, output));
  } else {
    if (!scaler) scaler = tex_utils::TextureCopyPass::create(*device);
    scaler->copy(colour, output);
  }
}

}  // namespace corvan::backend
