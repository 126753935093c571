/*
 * Copies one texture into another, choosing on each call between a plain GPU copy and a drawn
 * copy. TextureCopyPass::State::dispatch takes the plain copy when copies_as_is allows it,
 * recording it on a deferred context and tracking it by a future. Otherwise a depth source goes to
 * DepthCopyPassScheduler and any other source to CopyPassScheduler; each draws a full-target quad
 * that samples the source through a render pass. Both schedulers share the base class's quad,
 * identity-matrix binder and size-keyed pipeline. State remembers which route ran last, and wait
 * waits on that route's work.
 */
#include "backend/graph/texture_copy_pass.hpp"

#include <array>
#include <future>
#include <mutex>
#include <vector>

#include "backend/device/errors.hpp"
#include "backend/device/mesh_manager.hpp"
#include "backend/device/pipeline_manager.hpp"
#include "backend/device/sampler_manager.hpp"
#include "backend/device/shader_manager.hpp"
#include "backend/device/texture_manager.hpp"
#include "backend/graph/copy_shaders.hpp"
#include "backend/graph/deferred_context.hpp"
#include "backend/graph/descriptor_set.hpp"
#include "backend/graph/device.hpp"
#include "backend/graph/device_context.hpp"
#include "backend/graph/render_pass.hpp"

namespace corvan::backend {

namespace {
// The identity matrix written into block 0 of the vertex set, so the quad's positions pass through
// unchanged.
constexpr std::array<float, 16> kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

const utils::ImgSize& top_size(const Texture& texture) { return texture.levels.at(0).meta.size; }

// A quad drawn over a target of the source's own size and pixel format,
// replacing what it holds, lands each texel on itself: a copy of the first
// subresource leaves the same texels (depth exactly, where sampling it
// through a filter rounds) without the clear, the draw and, for depth, the
// readable copy the draw samples.
bool copies_as_is(const Texture& source, const Texture& target, const std::optional<OutputMergerBlend>& blend) {
  // A copy onto itself, or one that blends with what the target already holds, has to be drawn.
  if (&source == &target || (blend && blend->blend_enable)) return false;
  const auto flat = [](const Texture& t) {
    // Only single-sample 2D textures with a first level qualify: 512x512 RGBA8 into 512x512 RGBA8
    // is a plain copy, while 512x512 into 256x256, or into a multisampled target, is drawn.
    return t.target == texture::target_type::texture_2d && t.samples == texture::sample_bits::x1 && !t.levels.empty();
  };
  if (!flat(source) || !flat(target)) return false;
  const utils::ImageMetaData& from = source.levels.front().meta;
  const utils::ImageMetaData& to = target.levels.front().meta;
  return from.size == to.size && from.format == to.format;
}

std::shared_ptr<Texture> make_rgba_target(Device& device, const char* name, const utils::ImgSize& size) {
  TextureDesc desc;
  desc.generate_mip_map = false;
  // RGBA8, one level and single-sample, whether it backs a colour copy target or the depth
  // scheduler's colour attachment.
  desc.meta = utils::ImageMetaData(size, utils::pix::RGBA8);
  desc.target = texture::target_type::texture_2d;
  desc.samples = texture::sample_bits::x1;
  return device.create_immediate_context()->create_texture(name, desc, false);
}
}  // namespace

std::shared_ptr<GraphicsPipeline> create_basic_pipeline(Device& device, const std::shared_ptr<Shader>& shader,
                                                        const utils::ImgSize& size) {
  PipelineDesc desc;
  desc.primitive = 0;
  desc.layout = 0;
  // Locations 0 and 3 match the locations make_copy_quad writes positions and coordinates to.
  desc.attributes = {
      {shader_loader::FormatType::vec3, shader_loader::SemanticType::POSITION, 0},
      {shader_loader::FormatType::vec2, shader_loader::SemanticType::TEXCOORD, 3},
  };
  // A single viewport of the given size, so each pipeline fits one target size and run rebuilds it
  // when the size changes.
  desc.viewports = {
      Viewport{0, 0, static_cast<std::uint32_t>(size.width), static_cast<std::uint32_t>(size.height), 0.0f, 1.0f}};
  desc.shader = shader;
  desc.rasterizer = RasterizerDesc{};
  // Blending off, depth test on with less; a pass can override these through
  // RenderPassConfig::blend.
  desc.output_merger = OutputMergerDesc{false,
                                        BlendFactor::src_alpha,
                                        BlendFactor::inv_src_alpha,
                                        BlendFactor::src_alpha,
                                        BlendFactor::inv_src_alpha,
                                        CompareOp::less,
                                        true};
  return device.create_immediate_context()->create_pipeline(desc);
}

TextureBinder::TextureBinder(Device& device) {
  auto context = device.create_immediate_context();
  vertex_set = context->create_descriptor_set();
  pixel_set = context->create_descriptor_set();
  // The sampler sits in slot 1 of the pixel set, and run's body binds the source texture in slot
  // 0.
  pixel_set->bind_sampler(1, context->create_sampler(SamplerDesc{}));
  vertex_set->set_use_binding_index(false);
  pixel_set->set_use_binding_index(false);
  vertex_set->set_stages({0});
  pixel_set->set_stages({1});
  vertex_set->set_block_data(0, kIdentity.data(), sizeof(kIdentity));
}

namespace tex_utils {

std::shared_ptr<Mesh> make_copy_quad(Device& device) {
  auto context = device.create_immediate_context();
  auto mesh = context->create_mesh(Mesh::Mode{static_cast<Mesh::draw_mode_std>(4)});
  // The corners span all of clip space, and coordinate (0, 0) sits at the top-left corner, so with
  // Direct3D's downward v the source is drawn upright.
  const std::vector<std::array<float, 3>> positions = {{-1, 1, 0}, {1, 1, 0}, {1, -1, 0}, {-1, -1, 0}};
  const std::vector<std::array<float, 2>> coordinates = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  const std::vector<std::array<std::uint32_t, 3>> triangles = {{0, 1, 2}, {2, 3, 0}};
  // Strides 12 and 8 are three and two floats, and the last arguments 0 and 3 match the attribute
  // locations in create_basic_pipeline.
  context->update_mesh_attribute(mesh->id, &positions, 0, 4, 12, 0);
  context->update_mesh_attribute(mesh->id, &coordinates, 0, 4, 8, 3);
  context->update_mesh_indices(mesh->id, &triangles, 4, 12);
  return mesh;
}

// Records and submits one copy pass of its kind; keeps the last one.
class CopyPassScheduler {
 public:
  CopyPassScheduler(Device& device, IRenderPassSystem& passes, const char* shader_name, std::string vertex_program,
                    std::string pixel_program)
      : device_(device),
        passes_(passes),
        binder_(std::make_shared<TextureBinder>(device)),
        shader_(device.create_immediate_context()->create_shader(
            shader_name, ShaderDesc{std::move(vertex_program), std::move(pixel_program), {}})),
        quad_(make_copy_quad(device)) {}

  void schedule(const std::shared_ptr<Texture>& source, const std::shared_ptr<Texture>& target,
                const std::optional<TextureCopyPass::Blend>& blend) {
    // A colour copy renders into the target itself, with no depth attachment, at the target's
    // first-level size.
    run({target}, std::nullopt, top_size(*target), source, blend);
  }

  const std::shared_ptr<IRenderPass>& last_pass() const { return last_pass_; }

 protected:
  void run(std::vector<std::shared_ptr<Texture>> colours, std::optional<std::shared_ptr<Texture>> depth,
           const utils::ImgSize& size, const std::shared_ptr<Texture>& source,
           const std::optional<TextureCopyPass::Blend>& blend) {
    // The pipeline bakes in the viewport, so it is rebuilt only when the size changes: two copies
    // at 1024x768 share one pipeline, and a later 640x480 copy rebuilds it.
    if (!pipeline_ || pipeline_size_ != size) {
      pipeline_size_ = size;
      pipeline_ = create_basic_pipeline(device_, shader_, pipeline_size_);
    }
    RenderPassConfig config;
    // Without an enabled blend the target is first cleared to transparent black; a blended copy
    // keeps what the target holds and blends over it.
    if (!(blend && blend->blend_enable)) config.clear_colour = std::array<float, 4>{0, 0, 0, 0};
    config.clear_depth = 1.0;
    config.clear_stencil = 0;
    if (blend) config.blend = to_pass_blend(OutputMergerDesc{*blend});
    RenderPassTargets targets{std::move(colours), std::move(depth)};
    // The body holds the binder, the source and the quad by shared pointer, so they stay alive for
    // as long as the body does.
    auto body = [binder = binder_, source, quad = quad_](IDeviceContext<1>& context) {
      binder->vertex_set->attach_context(context);
      binder->pixel_set->attach_context(context);
      binder->pixel_set->bind_texture(0, source);
      binder->vertex_set->set_block_data(0, kIdentity.data(), sizeof(kIdentity));
      context.bind_descriptor_set(0, binder->pixel_set);
      context.bind_descriptor_set(1, binder->vertex_set);
      context.draw_mesh(quad->id);
      // The sets are detached after the draw, so the shared binder is not left tied to this pass's
      // context when the next pass attaches it.
      binder->vertex_set->detach_context();
      binder->pixel_set->detach_context();
    };
    auto pass = passes_.create_pass("Render Pass", body, pipeline_, targets, config);
    // Replacing last_pass_ may drop the last reference to the previous pass; per the interface,
    // its destructor then waits for it if it was executed and not waited for.
    last_pass_ = std::move(pass);
    last_pass_->execute();
  }

  Device& device_;
  IRenderPassSystem& passes_;
  std::shared_ptr<IRenderPass> last_pass_;
  std::shared_ptr<TextureBinder> binder_;
  std::shared_ptr<Shader> shader_;
  std::shared_ptr<Mesh> quad_;
  std::shared_ptr<GraphicsPipeline> pipeline_;
  utils::ImgSize pipeline_size_;
};

class DepthCopyPassScheduler : public CopyPassScheduler {
 public:
  DepthCopyPassScheduler(Device& device, IRenderPassSystem& passes)
      : CopyPassScheduler(device, passes, "Depth Def Shader", depth_copy_vertex_program(), depth_copy_pixel_program()) {
  }

  // Draws the source's depth into `target`'s depth; an own colour attachment
  // of the target's size takes the colour output.
  void schedule(const std::shared_ptr<Texture>& source, const std::shared_ptr<Texture>& target,
                const std::optional<TextureCopyPass::Blend>& blend) {
    const utils::ImgSize& size = top_size(*target);
    // The colour attachment is made again only when the target's size changes.
    if (!colour_attachment_ || top_size(*colour_attachment_) != size) {
      colour_attachment_ = make_rgba_target(device_, "Associate Col Name", size);
    }
    run({colour_attachment_}, target, size, source, blend);
  }

  // Follows a plain copy of a depth source into `target`, in the same
  // recording, with what the drawn copy leaves beside the depth: the
  // stencil 0 (the plain copy brought the source's along) and the colour
  // attachment of the target's size, clear. Per copy this is one stencil
  // clear, left out by the device while the stencil is 0 anyway (as in every
  // depth the cameras render); the attachment and the view are made only for
  // another target.
  void finish_plain_copy(ID3D11DeviceContext* recording, const std::shared_ptr<Texture>& target) {
    // Throws std::bad_cast unless the device is a DeviceDX11, since the views and the immediate
    // clear need its Direct3D objects.
    auto& dx = dynamic_cast<DeviceDX11&>(device_);
    ID3D11Device* d3d = dx.d3d_device();
    const utils::ImgSize& size = top_size(*target);
    if (!colour_attachment_ || top_size(*colour_attachment_) != size) {
      auto attachment = make_rgba_target(device_, "Associate Col Name", size);
      winrt::com_ptr<ID3D11RenderTargetView> view;
      check_hr(
          d3d->CreateRenderTargetView(dx.texture_manager().at(attachment->id).resource.get(), nullptr, view.put()));
      // Cleared once, at once: the copies' recordings stay the same each
      // time, so a repeated copy of unchanged depth is left out whole.
      const std::array<float, 4> clear{0, 0, 0, 0};
      {
        DevGroup& group = dx.dev_group();
        // The device group's context is shared, so the clear holds the group's mutex.
        std::lock_guard lock(group.mutex);
        group.context->ClearRenderTargetView(view.get(), clear.data());
      }
      colour_attachment_ = std::move(attachment);
    }
    const utils::PixelFormat& format = target->levels.at(0).meta.format;
    // Only a depth-stencil target has a stencil to clear; a depth-only target stops after the
    // attachment check.
    if (format.type != utils::PixelType::DepthStencil) return;
    ID3D11Texture2D* resource = dx.texture_manager().at(target->id).resource.get();
    // The view is cached per Direct3D resource, so repeated copies into the same depth-stencil
    // texture create no new view.
    if (stencil_target_.get() != resource) {
      D3D11_DEPTH_STENCIL_VIEW_DESC desc{};
      desc.Format = dx11::to_dxgi_format(format);
      desc.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2D;
      desc.Texture2D.MipSlice = 0;
      winrt::com_ptr<ID3D11DepthStencilView> view;
      check_hr(d3d->CreateDepthStencilView(resource, &desc, view.put()));
      stencil_view_ = std::move(view);
      stencil_target_.copy_from(resource);
    }
    // Recorded on the deferred recording context after the copy, so once submitted the stencil is
    // cleared after the copied stencil lands.
    recording->ClearDepthStencilView(stencil_view_.get(), D3D11_CLEAR_STENCIL, 0.0f, 0);
  }

 private:
  std::shared_ptr<Texture> colour_attachment_;
  // The view the stencil of the last plain copy's target was cleared through.
  winrt::com_ptr<ID3D11Texture2D> stencil_target_;
  winrt::com_ptr<ID3D11DepthStencilView> stencil_view_;
};

struct TextureCopyPass::State {
  explicit State(Device& device)
      : device(device),
        passes(device.create_render_pass_system()),
        colour(device, *passes, "Def Shader", copy_vertex_program(), copy_pixel_program()),
        depth(device, *passes) {}

  Device& device;
  std::shared_ptr<IRenderPassSystem> passes;
  CopyPassScheduler colour;
  DepthCopyPassScheduler depth;
  std::shared_ptr<Texture> target;
  enum class Last { colour, depth, as_is };
  Last last = Last::colour;
  // Valid only from a plain copy's submit until wait takes it.
  std::future<void> as_is_copy;

  void dispatch(const std::shared_ptr<Texture>& source, const std::optional<Blend>& blend) {
    if (copies_as_is(*source, *target, blend)) {
      // Each plain copy uses a deferred context of its own: begin, copy, end, then submit, whose
      // future is kept for wait.
      auto context = std::static_pointer_cast<DeferredContextImpl>(device.create_deferred_context());
      context->begin();
      context->copy_texture(ImageView{source.get(), 0}, ImageView{target.get(), 0});
      // A depth source adds finish_plain_copy's stencil and attachment work inside the same
      // recording, before end.
      if (utils::is_depth_type(source->levels.at(0).meta.format.type)) {
        depth.finish_plain_copy(context->recording_context().get(), target);
      }
      context->end();
      as_is_copy = context->submit();
      last = Last::as_is;
    } else if (utils::is_depth_type(source->levels.at(0).meta.format.type)) {
      depth.schedule(source, target, blend);
      last = Last::depth;
    } else {
      colour.schedule(source, target, blend);
      last = Last::colour;
    }
  }
};

std::unique_ptr<TextureCopyPass> TextureCopyPass::create(Device& device) {
  return std::make_unique<TextureCopyPass>(device);
}

TextureCopyPass::TextureCopyPass(Device& device) : state_(std::make_unique<State>(device)) {}
TextureCopyPass::~TextureCopyPass() = default;

void TextureCopyPass::copy(const std::shared_ptr<Texture>& source, const std::shared_ptr<Texture>& target,
                           const std::optional<Blend>& blend) {
  // The caller's target replaces the kept one, so a later copy_to_size of the same size draws into
  // this same texture.
  state_->target = target;
  state_->dispatch(source, blend);
}

void TextureCopyPass::copy_to_size(const std::shared_ptr<Texture>& source, const utils::ImgSize& size) {
  // A new RGBA8 target is made only when none is kept or the kept one's first-level size differs
  // from size.
  if (!state_->target || top_size(*state_->target) != size) {
    state_->target = make_rgba_target(state_->device, "Texture Copy Target Texture", size);
  }
  state_->dispatch(source, std::nullopt);
}

std::shared_ptr<Texture> TextureCopyPass::get_target() const { return state_->target; }

void TextureCopyPass::wait() {
  if (state_->last == State::Last::as_is) {
    // Moving the future into a temporary leaves the kept one invalid, so a second wait returns at
    // once; get rethrows any failure of the submitted copy.
    if (state_->as_is_copy.valid()) std::future<void>(std::move(state_->as_is_copy)).get();
    return;
  }
  const auto& pass = state_->last == State::Last::depth ? state_->depth.last_pass() : state_->colour.last_pass();
  // With no pass yet on that route, as when wait comes before any copy, it returns without
  // waiting.
  if (pass) pass->wait();
}

}  // namespace tex_utils
}  // namespace corvan::backend
