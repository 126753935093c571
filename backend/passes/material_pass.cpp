/*
 * Renders one camera's lit image into a colour target and a depth target that it owns. record
 * checks the size and remakes the targets when it changes. It then creates and executes, in order,
 * an ambient pass, one additive pass per light and, when an environment texture is given, the
 * sky-box pass, keeping each pass so get_outputs can wait for all of them. Binders, the cube and
 * the render-pass system are made once in the constructor and reused every frame. Pass names are
 * rebuilt only when the camera id changes, and pipelines come from the pipeline source by shader
 * name and size for each pass.
 */
#include "backend/passes/material_pass.hpp"

#include <fmt/format.h>
#include <spdlog/logger.h>

#include <array>
#include <stdexcept>
#include <utility>

#include "backend/device/errors.hpp"
#include "backend/graph/device.hpp"
#include "backend/graph/render_pass.hpp"
#include "backend/passes/ambient_binder.hpp"
#include "backend/passes/env_map_binder.hpp"
#include "backend/passes/pass_resources.hpp"
#include "foundation/loggers.hpp"

namespace corvan::backend {

namespace {
template <class Binder>
std::shared_ptr<Binder> make_binder(Device& device) {
  // The context lives only while the binder is constructed, so a binder must not keep a reference
  // to it.
  auto context = device.create_immediate_context();
  return std::make_shared<Binder>(*context);
}

// Each light adds its light where the ambient pass laid down the same depth.
RenderPassConfig light_config() {
  RenderPassConfig config;
  config.blend =
      PassBlend{true, BlendFactor::one, BlendFactor::one, BlendFactor::one, BlendFactor::one, CompareOp::equal, true};
  return config;
}

RenderPassConfig ambient_config() {
  RenderPassConfig config;
  config.clear_colour = std::array<float, 4>{0.0f, 0.0f, 0.0f, 0.0f};
  config.clear_depth = 1.0;
  config.clear_stencil = 1u;
  return config;
}

// The sky box lies on the far plane, where the ambient pass's clear left depth
// 1.0: "less or equal" lets it fill exactly the pixels nothing was drawn on.
RenderPassConfig env_config() {
  RenderPassConfig config;
  config.blend = PassBlend{false,
                           BlendFactor::src_alpha,
                           BlendFactor::inv_src_alpha,
                           BlendFactor::src_alpha,
                           BlendFactor::inv_src_alpha,
                           CompareOp::less_equal,
                           true};
  return config;
}
}  // namespace

// Every binder and the cube are made here, so their default textures count from construction, as
// memory() describes.
MaterialPass::MaterialPass(Device& device_, const PipelineSource& pipeline_source_)
    : device(device_),
      pipeline_source(pipeline_source_),
      ambient_binder(make_binder<AmbientBinder>(device_)),
      dir_binder(make_binder<PhongDirLight>(device_)),
      spot_binder(make_binder<PhongSpotLight>(device_)),
      point_binder(make_binder<PhongPointLight>(device_)),
      env_binder(make_binder<EnvMapBinder>(device_)),
      pass_system(device_.create_render_pass_system()),
      cube_mesh(make_cube_mesh(device_)) {}

MaterialPass::~MaterialPass() = default;

device_memory::Cost MaterialPass::memory(const utils::ImgSize& size) {
  // The ambient binder's blank texture, and a blank and a shadow texture of
  // each of the three light binders; the white of the blank ones is
  // uploaded one at a time. The cube, the samplers and the binders' sets
  // take a few KiB, within what each texture is counted beside its levels.
  constexpr std::uint64_t kBlank = 4;
  constexpr std::uint64_t kShadow = 3;
  const device_memory::Cost blank = passes::blank_texture_memory();
  device_memory::Cost cost{kBlank * blank.storage + kShadow * passes::shadow_texture_memory().storage, blank.upload};
  // The targets, made at the first frame without content (none for a
  // camera of no size, which is not drawn).
  cost.storage += device_memory::plain_texture(size, utils::pix::RGBA8).storage +
                  device_memory::plain_texture(size, utils::pix::Depth24Stencil8).storage;
  return cost;
}

std::shared_ptr<GraphicsPipeline> MaterialPass::pipeline(std::string_view shader, const utils::ImgSize& size) {
  // Called for every pass of every frame: an empty source and a shader the source has no pipeline
  // for both throw.
  if (!pipeline_source) fail<excpt::InvalidConfigError>("Material Pass Without Pipeline Source");
  auto found = pipeline_source(shader, size);
  if (!found) fail<excpt::InvalidConfigError>(fmt::format("Material Pass Pipeline {} not Available", shader));
  return found;
}

void MaterialPass::make_targets(const utils::ImgSize& size) {
  TextureDesc colour;
  colour.generate_mip_map = false;
  colour.meta = utils::ImageMetaData(size, utils::pix::RGBA8);
  colour.target = texture::target_type::texture_2d;
  colour.samples = texture::sample_bits::x1;
  // Depth copies the colour description and changes only the format, so both targets share size,
  // single sampling and no mip maps.
  TextureDesc depth = colour;
  depth.meta = utils::ImageMetaData(size, utils::pix::Depth24Stencil8);
  color_target = device.create_immediate_context()->create_texture("Material Pass Color", colour, false);
  depth_target = device.create_immediate_context()->create_texture("Material Pass Depth", depth, false);
  // The target list is rebuilt only here; together with the two members, it keeps the textures
  // alive.
  targets.colours.assign(1, color_target);
  targets.depth = depth_target;
}

void MaterialPass::name_passes(std::uint32_t camera_id) {
  // named_camera starts empty, so the first call always formats; recording camera 3 twice formats
  // the names only once.
  if (named_camera == camera_id) return;
  ambient_name = fmt::format("Ambient Pass {}", camera_id);
  light_name = fmt::format("Light Pass {}", camera_id);
  dir_name = fmt::format("Dir Light Pass {}", camera_id);
  env_name = fmt::format("Env Pass {}", camera_id);
  named_camera = camera_id;
}

void MaterialPass::record(const Camera& camera, const std::shared_ptr<CommandList>& commands, const LightLists& lights,
                          const std::shared_ptr<Texture>& env_texture) {
  const utils::ImgSize size{camera.dimension.width, camera.dimension.height};
  // This check comes before the command-list check, so a zero-sized camera with an empty command
  // list returns without throwing.
  if (size.width == 0 || size.height == 0) {
    // A zero-sized camera has no image to draw; say so once, not every frame.
    if (!zero_size_logged) {
      logger()->warn("Camera {} Has No Size {} x {}, not Rendered", camera.id, size.width, size.height);
      zero_size_logged = true;
    }
    return;
  }
  // Cleared on each drawn frame, so a camera that becomes zero-sized again logs once more.
  zero_size_logged = false;
  if (!commands) throw std::invalid_argument("Material Pass Record Without Command List");

  // Targets are remade only on a size change: going from 800 x 600 to 1024 x 600 remakes both,
  // while the same size keeps them.
  if (!color_target || color_target->levels.at(0).meta.size.width != size.width ||
      color_target->levels.at(0).meta.size.height != size.height) {
    make_targets(size);
  }
  name_passes(camera.id);

  {
    // The ambient pass runs first: it clears, then writes the depth that each light pass's
    // equal-depth test compares against.
    auto pass_pipeline = pipeline("Custom Color", size);
    auto body = create_ambient_exec_queue(camera, ambient_binder, commands);
    auto pass = pass_system->create_pass(ambient_name, body, pass_pipeline, targets, ambient_config());
    pass->execute();
    ambient_pass = std::move(pass);
  }

  const RenderPassConfig lit = light_config();
  // Clearing drops the previous frame's light passes, so the list holds only this frame's passes
  // and get_outputs waits for no stale pass.
  light_passes.clear();
  // Every light pass gets an empty shadow texture and an empty sampler.
  const std::shared_ptr<Texture> no_shadow;
  const std::shared_ptr<Sampler> no_sampler;
  auto add_light_pass = [&](std::string_view shader, const std::string& name, const ExecFunction& body) {
    auto pass = pass_system->create_pass(name, body, pipeline(shader, size), targets, lit);
    pass->execute();
    light_passes.push_back(std::move(pass));
  };
  for (const auto& light : lights.dir_lights) {
    // Directional lights use their own pass name; spot and point lights share light_name.
    add_light_pass("Phong Dir", dir_name,
                   create_dir_light_exec_queue(light, camera, no_shadow, no_sampler, dir_binder, commands));
  }
  for (const auto& light : lights.spot_lights) {
    add_light_pass("Phong Spot", light_name,
                   create_spot_light_exec_queue(light, camera, no_shadow, no_sampler, spot_binder, commands));
  }
  for (const auto& light : lights.point_lights) {
    add_light_pass("Phong Point", light_name,
                   create_point_light_exec_queue(light, camera, no_shadow, no_sampler, point_binder, commands));
  }

  if (!env_texture) {
    // Without an environment texture the last sky pass is dropped, so get_outputs does not wait on
    // it and no sky is drawn this frame.
    env_pass.reset();
    return;
  }
  // One sampler for the pass's life rather than a new sampler state every frame.
  if (!env_sampler) env_sampler = device.create_immediate_context()->create_sampler(passes::blank_sampler_desc());
  // The texture is set again each frame, since the caller may pass a different one.
  env_binder->set_env_texture(env_texture, env_sampler);
  auto env_pipeline = pipeline("Env Map", size);
  auto pass = pass_system->create_pass(env_name, create_env_map_exec(camera, env_binder, cube_mesh), env_pipeline,
                                       targets, env_config());
  pass->execute();
  env_pass = std::move(pass);
}

std::pair<std::shared_ptr<Texture>, std::shared_ptr<Texture>> MaterialPass::get_outputs() {
  // Waits in the order the passes were recorded; before the first record there is nothing to wait
  // for and both targets are empty.
  if (ambient_pass) ambient_pass->wait();
  for (const auto& pass : light_passes) pass->wait();
  if (env_pass) env_pass->wait();
  return {color_target, depth_target};
}

std::shared_ptr<Mesh> make_cube_mesh(Device& device) {
  using Vec3 = std::array<float, 3>;
  struct Face {
    Vec3 normal;
    std::array<Vec3, 4> corners;
  };
  static constexpr std::array<Face, 6> kFaces{{
      {{0, 0, 1}, {{{-1, 1, 1}, {1, 1, 1}, {-1, -1, 1}, {1, -1, 1}}}},
      {{0, 0, -1}, {{{-1, 1, -1}, {1, 1, -1}, {-1, -1, -1}, {1, -1, -1}}}},
      {{-1, 0, 0}, {{{-1, -1, 1}, {-1, 1, 1}, {-1, -1, -1}, {-1, 1, -1}}}},
      {{1, 0, 0}, {{{1, -1, 1}, {1, 1, 1}, {1, -1, -1}, {1, 1, -1}}}},
      {{0, -1, 0}, {{{-1, -1, 1}, {1, -1, 1}, {-1, -1, -1}, {1, -1, -1}}}},
      {{0, 1, 0}, {{{-1, 1, 1}, {1, 1, 1}, {-1, 1, -1}, {1, 1, -1}}}},
  }};
  // The same four texture coordinates are used for the corners of every face.
  static constexpr std::array<std::array<float, 2>, 4> kTexCoords{{{0, 0}, {0, 1}, {1, 1}, {1, 0}}};

  std::vector<Vec3> positions;
  std::vector<Vec3> normals;
  std::vector<std::array<float, 2>> tex_coords;
  std::vector<std::array<std::uint32_t, 3>> triangles;
  for (std::uint32_t f = 0; f < kFaces.size(); ++f) {
    for (std::size_t i = 0; i < 4; ++i) {
      positions.push_back(kFaces[f].corners[i]);
      normals.push_back(kFaces[f].normal);
      tex_coords.push_back(kTexCoords[i]);
    }
    const std::uint32_t first = 4 * f;
    triangles.push_back({first, first + 1, first + 2});
    // The two triangles of a face share the edge between corners 1 and 2; face 2 has first 8 and
    // gives (8, 9, 10) and (10, 9, 11).
    triangles.push_back({first + 2, first + 1, first + 3});
  }

  auto context = device.create_immediate_context();
  auto mesh = context->create_mesh(Mesh::Mode{Mesh::draw_mode_std::triangles});
  // The last argument is the attribute slot (0 positions, 2 normals, 3 texture coordinates); 12
  // and 8 equal the byte size of one Vec3 and of one coordinate pair.
  context->update_mesh_attribute(mesh->id, &std::as_const(positions), 0, 4, 12, 0);
  context->update_mesh_attribute(mesh->id, &std::as_const(normals), 0, 4, 12, 2);
  context->update_mesh_attribute(mesh->id, &std::as_const(tex_coords), 0, 4, 8, 3);
  context->update_mesh_indices(mesh->id, &std::as_const(triangles), 4, 12);
  return mesh;
}

}  // namespace corvan::backend
