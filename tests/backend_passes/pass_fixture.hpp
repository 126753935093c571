#pragma once
// A device with the shipped shader description, pipelines made as the render
// system's cache makes them, a quad mesh and draw-command helpers.

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "backend/device/command_list.hpp"
#include "backend/device/pipeline_manager.hpp"
#include "backend/graph/shader_loader.hpp"
#include "backend/passes/camera.hpp"
#include "backend/passes/material_pass.hpp"
#include "backend_graph/gpu_fixture.hpp"

namespace corvan::backend::testing {

using Vec3 = std::array<float, 3>;

class PassTest : public GpuTest {
 protected:
  std::unique_ptr<shader_loader::IShaderLoader> loader =
      shader_loader::create_file_shader_loader("resources/materials.json", device);
  std::map<std::pair<std::string, std::pair<std::uint64_t, std::uint64_t>>, std::shared_ptr<GraphicsPipeline>> cache;

  // What the render system's pipeline cache hands out: no culling, no
  // blending, depth "less" with writes, a viewport over the whole output.
  PipelineSource pipelines = [this](std::string_view name, const utils::ImgSize& size) {
    auto key = std::make_pair(std::string(name), std::make_pair(size.width, size.height));
    auto found = cache.find(key);
    if (found != cache.end()) return found->second;
    auto entry = loader->find_shader(name);
    if (!entry) return std::shared_ptr<GraphicsPipeline>();
    PipelineDesc desc;
    desc.attributes = entry->attributes;
    desc.viewports = {
        Viewport{0, 0, static_cast<std::uint32_t>(size.width), static_cast<std::uint32_t>(size.height), 0.0f, 1.0f}};
    desc.shader = entry->shader;
    auto pipeline = immediate->create_pipeline(desc);
    cache.emplace(key, pipeline);
    return pipeline;
  };

  // A square of half-size `half` in the plane through `centre` spanned by
  // `right` and `up` (unit axes), facing along `normal`: positions at
  // attribute 0, normals at 2, texture coordinates at 3, like every mesh.
  std::shared_ptr<Mesh> make_quad(Vec3 centre, float half, Vec3 right, Vec3 up, Vec3 normal) {
    std::vector<Vec3> positions;
    const std::array<std::array<float, 2>, 4> corners{{{-1, 1}, {1, 1}, {-1, -1}, {1, -1}}};
    for (const auto& c : corners) {
      Vec3 p{};
      for (int i = 0; i < 3; ++i) p[i] = centre[i] + half * (c[0] * right[i] + c[1] * up[i]);
      positions.push_back(p);
    }
    const std::vector<Vec3> normals(4, normal);
    const std::vector<std::array<float, 2>> coords{{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    const std::vector<std::array<std::uint32_t, 3>> triangles{{0, 1, 2}, {2, 1, 3}};
    auto mesh = immediate->create_mesh(Mesh::Mode{Mesh::draw_mode_std::triangles});
    immediate->update_mesh_attribute(mesh->id, &std::as_const(positions), 0, 4, 12, 0);
    immediate->update_mesh_attribute(mesh->id, &std::as_const(normals), 0, 4, 12, 2);
    immediate->update_mesh_attribute(mesh->id, &std::as_const(coords), 0, 4, 8, 3);
    immediate->update_mesh_indices(mesh->id, &std::as_const(triangles), 4, 12);
    return mesh;
  }

  // A square facing a camera that looks along +z from z = -5.
  std::shared_ptr<Mesh> make_facing_quad(float half, Vec3 centre = {0, 0, 0}) {
    return make_quad(centre, half, {1, 0, 0}, {0, 1, 0}, {0, 0, -1});
  }

  static Camera camera_at(Vec3 position, Vec3 front = {0, 0, 1}, Vec3 up = {0, 1, 0}, utils::ImgSize size = {200, 200},
                          std::uint32_t id = 1) {
    Camera camera;
    camera.position = {position[0], position[1], position[2]};
    camera.front_vector = {front[0], front[1], front[2]};
    camera.up_vector = {up[0], up[1], up[2]};
    camera.dimension = size;
    camera.id = id;
    return camera;
  }

  static cmd_list::Material material(std::array<float, 4> ambient, std::array<float, 4> diffuse = {},
                                     std::array<float, 4> specular = {}, float shineness = 1.0f) {
    cmd_list::Material record;
    record.ambient = ambient;
    record.diffuse = diffuse;
    record.specular = specular;
    record.shineness = shineness;
    return record;
  }

  static Instance identity_instance() {
    Instance instance;
    instance.translation = {0, 0, 0};
    instance.scale = {1, 1, 1};
    instance.rotation = {0, 0, 0, 1};
    return instance;
  }

  // material, instance, mesh for each entry.
  static std::shared_ptr<CommandList> commands_of(
      const std::vector<std::pair<cmd_list::Material, std::shared_ptr<Mesh>>>& draws) {
    auto list = std::make_shared<CommandList>();
    for (const auto& [record, mesh] : draws) {
      auto copy = record;
      list->add_material(std::move(copy));
      list->add_instance(identity_instance());
      list->add_mesh(cmd_list::Mesh{mesh, false});
    }
    return list;
  }

  std::shared_ptr<Texture> solid_texture(utils::ImgSize size, Rgba colour) {
    auto texture = make_texture("solid", size);
    immediate->update_texture(texture, solid_image(size, colour));
    return texture;
  }
};

}  // namespace corvan::backend::testing
