#include "workspace/mesh_store.hpp"

#include <spdlog/spdlog.h>

#include <array>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <vector>

#include "backend/graph/device.hpp"
#include "backend/graph/device_context.hpp"
#include "backend/scene/mesh_primitives.hpp"
#include "foundation/quoted.hpp"
#include "workspace/json_guard.hpp"
#include "workspace/json_values.hpp"

namespace corvan::k5 {

namespace {

using nlohmann::json;
using namespace json_values;

using Triples = std::vector<std::array<float, 3>>;
using Pairs = std::vector<std::array<float, 2>>;
using Indices = std::vector<std::array<std::uint32_t, 3>>;

// Attribute slots of the device mesh.
constexpr std::int32_t kVertices = 0;
constexpr std::int32_t kColors = 1;
constexpr std::int32_t kNormals = 2;
constexpr std::int32_t kTexCoords = 3;
constexpr std::int32_t kTangents = 4;
constexpr std::int32_t kBiTangents = 5;

struct MeshLists {
  Triples vertices, colors, normals, tangents, bitangents;
  Pairs tex_coords;
  Indices indices;
};

template <class Entry>
void write_list(json& points, const char* key, const std::vector<Entry>& list) {
  if (list.empty()) return;
  json& out = points[key];
  for (const Entry& entry : list) {
    json element = json::array();
    for (const auto component : entry) {
      if constexpr (std::is_floating_point_v<decltype(component)>) {
        element.push_back(static_cast<double>(component));
      } else {
        element.push_back(component);
      }
    }
    out.push_back(std::move(element));
  }
}

// Each element gives the tuple's components in order; missing ones stay 0.
// An element with more components than the tuple holds is refused.
template <class Entry>
void read_list(const json& value, const char* key, std::vector<Entry>& list) {
  visit_elements(value, [&](const json& element) {
    Entry entry{};
    std::size_t count = 0;
    visit_elements(element, [&](const json& component) {
      if (count == entry.size()) {
        throw std::out_of_range(std::string("Too many components in an element of \"") + key + "\"");
      }
      if constexpr (std::is_floating_point_v<typename Entry::value_type>) {
        entry[count++] = read_float(component);
      } else {
        entry[count++] = static_cast<std::uint32_t>(read_uint64(component) & 0xFFFFFFFFu);
      }
    });
    list.push_back(entry);
  });
}

template <class Entry>
void upload(backend::Device& device, std::uint32_t mesh, const std::vector<Entry>& list, std::int32_t slot) {
  if (list.empty()) return;
  const auto bytes = static_cast<std::uint32_t>(sizeof(Entry));
  device.create_immediate_context()->update_mesh_attribute(mesh, &list, 0, 4, bytes, slot);
}

template <class Entry>
void download(backend::IDeviceContext<0>& context, std::uint32_t mesh, std::vector<Entry>& list, std::int32_t slot) {
  const auto bytes = static_cast<std::uint32_t>(sizeof(Entry));
  context.read_mesh_attribute(mesh, &list, 0, 4, bytes, slot);
}

}  // namespace

// ---------------------------------------------------------------- store

std::uint64_t MeshStore::key(const std::shared_ptr<backend::MeshWrapper>& mesh) const { return mesh->mesh->id; }

json MeshStore::serialize() noexcept {
  json document;
  run_guarded("Mesh Store Serialize", last_error_, [&] { document = write(); });
  return document;
}

void MeshStore::deserialize(const json& document) noexcept {
  run_guarded("Mesh Store Deserialize", last_error_, [&] { read(document); });
}

json MeshStore::write() {
  json document;
  for (const auto& mesh : elements) document["Meshes"].push_back(MeshLoadSaver2(mesh, device).write());
  return document;
}

void MeshStore::read(const json& document) {
  if (!document.is_object() || !document.contains("Meshes")) return;
  visit_elements(document["Meshes"], [&](const json& entry) {
    auto wrapper = std::make_shared<backend::MeshWrapper>();
    wrapper->mesh =
        device->create_immediate_context()->create_mesh(backend::Mesh::Mode{backend::Mesh::draw_mode_std::triangles});
    wrapper->flag = false;
    MeshLoadSaver2(wrapper, device).read(entry);
    add(wrapper);
  });
}

// ---------------------------------------------------------------- one mesh

json MeshLoadSaver2::serialize() noexcept {
  json entry;
  std::string error;
  run_guarded("Mesh Serialize", error, [&] { entry = write(); });
  return entry;
}

void MeshLoadSaver2::deserialize(const json& entry) noexcept {
  std::string error;
  run_guarded("Mesh Deserialize", error, [&] { read(entry); });
}

json MeshLoadSaver2::write() {
  if (!mesh || !mesh->mesh) throw std::invalid_argument("Mesh serializer without mesh");
  json entry;
  entry["MeshID"] = mesh->mesh->id;
  entry["DynamicMesh"] = mesh->flag ? "ON" : "OFF";
  entry["name"] = mesh->mesh->name;

  MeshLists lists;
  {
    const auto context = device->create_immediate_context();
    const std::uint32_t id = mesh->mesh->id;
    download(*context, id, lists.vertices, kVertices);
    download(*context, id, lists.normals, kNormals);
    download(*context, id, lists.colors, kColors);
    context->read_mesh_indices(id, &lists.indices, 4, 12);
    download(*context, id, lists.tex_coords, kTexCoords);
    download(*context, id, lists.tangents, kTangents);
    download(*context, id, lists.bitangents, kBiTangents);
  }
  json points;
  write_list(points, "Vertices", lists.vertices);
  write_list(points, "Normals", lists.normals);
  write_list(points, "Colors", lists.colors);
  write_list(points, "Indices", lists.indices);
  write_list(points, "TextureCoordinates", lists.tex_coords);
  write_list(points, "Tangents", lists.tangents);
  write_list(points, "BiTangents", lists.bitangents);
  entry["Points"] = std::move(points);
  return entry;
}

void MeshLoadSaver2::read(const json& entry) {
  const std::string& name = read_string(required(entry, "name"));
  const json& dynamic = required(entry, "DynamicMesh");
  const json& points = required(entry, "Points");

  MeshLists lists;
  if (points.is_object()) {
    for (const auto& [key, value] : points.items()) {
      if (key == "Vertices") read_list(value, "Vertices", lists.vertices);
      if (key == "Colors") read_list(value, "Colors", lists.colors);
      if (key == "Normals") read_list(value, "Normals", lists.normals);
      if (key == "TextureCoordinates") read_list(value, "TextureCoordinates", lists.tex_coords);
      if (key == "Tangents") read_list(value, "Tangents", lists.tangents);
      if (key == "BiTangents") read_list(value, "BiTangents", lists.bitangents);
      if (key == "Indices") read_list(value, "Indices", lists.indices);
    }
  }
  // A triangle must not name a vertex the mesh does not have: the device
  // would read past its buffers.
  for (const auto& triangle : lists.indices) {
    for (const std::uint32_t index : triangle) {
      if (index >= lists.vertices.size()) {
        throw std::out_of_range("Mesh " + utils::quoted_excerpt(name) + ": triangle index " + std::to_string(index) +
                                " past the vertices");
      }
    }
  }
  if (lists.tangents.empty() && !lists.vertices.empty() && !lists.tex_coords.empty() && !lists.indices.empty()) {
    lists.tangents = backend::compute_tangents({lists.vertices, lists.tex_coords, lists.indices});
    spdlog::default_logger()->info("Generating Mesh Tangent on Workspace Load");
  }

  mesh->mesh->name = name;
  mesh->flag = dynamic.is_string() && dynamic.get_ref<const std::string&>() == "ON";
  const std::uint32_t id = mesh->mesh->id;
  upload(*device, id, lists.vertices, kVertices);
  upload(*device, id, lists.colors, kColors);
  upload(*device, id, lists.normals, kNormals);
  upload(*device, id, lists.tex_coords, kTexCoords);
  upload(*device, id, lists.tangents, kTangents);
  upload(*device, id, lists.bitangents, kBiTangents);
  if (!lists.indices.empty()) {
    const Indices* indices = &lists.indices;
    device->create_immediate_context()->update_mesh_indices(id, indices, 4, 12);
  }
}

}  // namespace corvan::k5
