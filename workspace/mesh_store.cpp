#include "workspace/mesh_store.hpp"

#include <spdlog/spdlog.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <vector>

#include "backend/device/device_memory.hpp"
#include "backend/graph/device.hpp"
#include "backend/graph/device_context.hpp"
#include "backend/scene/mesh_primitives.hpp"
#include "foundation/heap_block.hpp"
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

// Each list with its key in the file, in the order of the keys: the order
// the file holds them in, and a read meets them in.
template <class Lists, class Visit>
void for_each_list(Lists& lists, Visit&& visit) {
  visit("BiTangents", lists.bitangents);
  visit("Colors", lists.colors);
  visit("Indices", lists.indices);
  visit("Normals", lists.normals);
  visit("Tangents", lists.tangents);
  visit("TextureCoordinates", lists.tex_coords);
  visit("Vertices", lists.vertices);
}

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
  list.reserve(static_cast<std::size_t>(element_count(value)));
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

// The memory making one mesh takes, in the order the reader takes it: its
// lists as they are read (each reserved whole), the tangents worked out where
// the file has none (with two lists of work beside them for a moment), then
// on the device each list's buffer and the copy it is uploaded through, let
// go once the device ran the upload (at once for a large list, else with the
// mesh's last). Once the mesh is made, its buffers stay. Charged to the
// load's memory while a load makes it, each step refused before its memory
// is taken, or only counted, for a save to know what reading it back takes.
class MeshMaking {
 public:
  MeshMaking(utils::JsonMemory* memory, std::string_view name)
      : charge_(memory, "the mesh \"" + utils::quoted_excerpt(name) + "\"") {}

  // The mesh itself, made first.
  void mesh() { keep_bytes(backend::device_memory::mesh_bytes()); }
  // A list of `elements` of `bytes` each, read from the file.
  template <class Entry>
  void list(std::uint64_t elements) {
    const std::uint64_t bytes = utils::heap_block_bytes(elements * sizeof(Entry));
    charge_.take(bytes);
    lists_ += bytes;
  }
  // The tangents of `vertices` worked out.
  void tangents(std::uint64_t vertices) {
    const std::uint64_t list = utils::heap_block_bytes(vertices * sizeof(Triples::value_type));
    charge_.take(3 * list);
    charge_.give(2 * list);
    lists_ += list;
  }
  // A list of `bytes` uploaded into a buffer of its own: true when the upload
  // is large enough to be waited for at once.
  bool upload(std::uint64_t bytes) {
    const backend::device_memory::Cost cost = backend::device_memory::buffer(bytes);
    keep_bytes(cost.storage);
    charge_.take(cost.upload);
    uploads_ += cost.upload;
    return cost.upload >= kUploadWaitedFor;
  }
  // The device ran the uploads so far.
  void uploaded() {
    charge_.give(uploads_);
    uploads_ = 0;
  }
  // The mesh is made: its lists are let go, its buffers stay the load's.
  void made() {
    charge_.give(lists_);
    lists_ = 0;
    charge_.keep(kept_);
    kept_ = 0;
  }

  LoadCost cost() const { return charge_.cost(); }

 private:
  // Copies from this size up are waited for one by one, so that no two are
  // held at once; smaller ones wait for the mesh's last.
  static constexpr std::uint64_t kUploadWaitedFor = std::uint64_t{1} << 20;

  void keep_bytes(std::uint64_t bytes) {
    charge_.take(bytes);
    kept_ += bytes;
  }

  MakingCharge charge_;
  std::uint64_t lists_ = 0;
  std::uint64_t uploads_ = 0;
  std::uint64_t kept_ = 0;
};

bool needs_tangents(const MeshLists& lists) {
  return lists.tangents.empty() && !lists.vertices.empty() && !lists.tex_coords.empty() && !lists.indices.empty();
}

// The bytes of each list the load uploads, in the order it uploads them
// (the tangents it works out where the file has none among them).
constexpr std::size_t kUploads = 7;
std::array<std::uint64_t, kUploads> upload_bytes(const MeshLists& lists) {
  const auto bytes = [](const auto& list) { return std::uint64_t{list.size()} * sizeof(list.front()); };
  const std::uint64_t tangents =
      needs_tangents(lists) ? lists.vertices.size() * sizeof(Triples::value_type) : bytes(lists.tangents);
  return {bytes(lists.vertices),   bytes(lists.colors), bytes(lists.normals), bytes(lists.tex_coords), tangents,
          bytes(lists.bitangents), bytes(lists.indices)};
}

// Making the mesh's buffers on the device, in the order the load makes them,
// `upload(i)` carrying the i-th list there (nothing for a save, which only
// counts) and `finish` waiting for the device to have run the uploads.
template <class Upload, class Finish>
void make_buffers(MeshMaking& making, const std::array<std::uint64_t, kUploads>& bytes, Upload&& upload,
                  Finish&& finish) {
  for (std::size_t i = 0; i < kUploads; ++i) {
    if (bytes[i] == 0) continue;
    const bool wait = making.upload(bytes[i]);
    upload(i);
    if (wait) {
      finish();
      making.uploaded();
    }
  }
  finish();
  making.uploaded();
}

// What reading back a mesh of these lists takes: the lists as read, the
// tangents the load works out, the mesh and its buffers made.
LoadCost mesh_load_cost(const std::string& name, const MeshLists& lists) {
  MeshMaking making(nullptr, name);
  for_each_list(lists, [&](const char*, const auto& list) {
    making.list<typename std::decay_t<decltype(list)>::value_type>(list.size());
  });
  if (needs_tangents(lists)) making.tangents(lists.vertices.size());
  making.mesh();
  make_buffers(
      making, upload_bytes(lists), [](std::size_t) {}, [] {});
  making.made();
  return making.cost();
}

template <class Entry>
void download(backend::IDeviceContext<0>& context, std::uint32_t mesh, std::vector<Entry>& list, std::int32_t slot) {
  const auto bytes = static_cast<std::uint32_t>(sizeof(Entry));
  context.read_mesh_attribute(mesh, &list, 0, 4, bytes, slot);
}

MeshLists download_lists(backend::Device& device, std::uint32_t id) {
  MeshLists lists;
  const auto context = device.create_immediate_context();
  download(*context, id, lists.vertices, kVertices);
  download(*context, id, lists.normals, kNormals);
  download(*context, id, lists.colors, kColors);
  context->read_mesh_indices(id, &lists.indices, 4, 12);
  download(*context, id, lists.tex_coords, kTexCoords);
  download(*context, id, lists.tangents, kTangents);
  download(*context, id, lists.bitangents, kBiTangents);
  return lists;
}

// ---------------------------------------------------------------- the document's text

// The text of mesh_points.json exactly as the JSON library writes the
// document of write() with four spaces of indentation (members in the order
// of their keys, a number as the library writes it), into a sink that keeps
// it or only counts it, and the values it holds told to a walk of what
// parsing it takes. The document holds objects of four members ("DynamicMesh",
// "MeshID", "Points", "name"), "Points" the lists that are not empty in the
// order of their names, each list element an array of its components.
template <class Sink>
class DocumentText {
 public:
  DocumentText(Sink& sink, utils::JsonCostWalk* walk) : sink_(sink), walk_(walk) {}

  void begin(bool any_mesh) {
    if (!any_mesh) {
      sink_.text("null");
      if (walk_) walk_->scalar();
      return;
    }
    sink_.text("{\n");
    if (walk_) walk_->open_object();
    member(4, "Meshes");
    sink_.text("[\n");
    if (walk_) walk_->open_array();
  }

  void mesh(bool first, const backend::Mesh& mesh, bool dynamic, const MeshLists& lists) {
    if (!first) sink_.text(",\n");
    sink_.spaces(8);
    sink_.text("{\n");
    if (walk_) walk_->open_object();
    member(12, "DynamicMesh");
    string(dynamic ? "ON" : "OFF");
    sink_.text(",\n");
    member(12, "MeshID");
    sink_.unsigned_number(mesh.id);
    if (walk_) walk_->scalar();
    sink_.text(",\n");
    member(12, "Points");
    // The lists that are written, in the order of their names.
    bool any = false;
    for_each_list(lists, [&](const char*, const auto& list) { any = any || !list.empty(); });
    if (!any) {
      sink_.text("null");
      if (walk_) walk_->scalar();
    } else {
      sink_.text("{\n");
      if (walk_) walk_->open_object();
      bool first_list = true;
      for_each_list(lists, [&](const char* key, const auto& entries) { list(first_list, key, entries); });
      sink_.text("\n");
      sink_.spaces(12);
      sink_.text("}");
      if (walk_) walk_->close();
    }
    sink_.text(",\n");
    member(12, "name");
    string(mesh.name);
    sink_.text("\n");
    sink_.spaces(8);
    sink_.text("}");
    if (walk_) walk_->close();
  }

  void end(bool any_mesh) {
    if (any_mesh) {
      sink_.text("\n");
      sink_.spaces(4);
      sink_.text("]\n}");
      if (walk_) walk_->close(), walk_->close();
    }
    // The file ends its last line.
    sink_.text("\n");
  }

 private:
  void member(std::size_t indent, std::string_view key) {
    sink_.spaces(indent);
    sink_.text("\"");
    sink_.text(key);
    sink_.text("\": ");
    if (walk_) walk_->key(key);
  }
  void string(const std::string& text) {
    // The library's own writing: escapes, and replacement characters for
    // bytes that are not UTF-8.
    sink_.text(json(text).dump(-1, ' ', false, json::error_handler_t::replace));
    if (walk_) walk_->string(text);
  }
  template <class Entry>
  void list(bool& first, std::string_view key, const std::vector<Entry>& entries) {
    if (entries.empty()) return;
    if (!first) sink_.text(",\n");
    first = false;
    member(16, key);
    sink_.text("[\n");
    if (walk_) walk_->open_array();
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (i != 0) sink_.text(",\n");
      sink_.spaces(20);
      sink_.text("[\n");
      if (walk_) walk_->open_array();
      const Entry& entry = entries[i];
      for (std::size_t c = 0; c < entry.size(); ++c) {
        if (c != 0) sink_.text(",\n");
        sink_.spaces(24);
        if constexpr (std::is_floating_point_v<typename Entry::value_type>) {
          sink_.float_number(static_cast<double>(entry[c]));
        } else {
          sink_.unsigned_number(entry[c]);
        }
        if (walk_) walk_->scalar();
      }
      sink_.text("\n");
      sink_.spaces(20);
      sink_.text("]");
      if (walk_) walk_->close();
    }
    sink_.text("\n");
    sink_.spaces(16);
    sink_.text("]");
    if (walk_) walk_->close();
  }

  Sink& sink_;
  utils::JsonCostWalk* walk_;
};

// Numbers as the library writes them: a double in the shortest form its
// own conversion gives (null when it is not finite), an unsigned number in
// decimal.
struct NumberText {
  std::array<char, 64> digits;
  std::size_t length = 0;
  explicit NumberText(double value) {
    if (!std::isfinite(value)) {
      std::memcpy(digits.data(), "null", 4);
      length = 4;
      return;
    }
    length = static_cast<std::size_t>(nlohmann::detail::to_chars(digits.data(), digits.data() + digits.size(), value) -
                                      digits.data());
  }
  explicit NumberText(std::uint64_t value) {
    length = static_cast<std::size_t>(std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr -
                                      digits.data());
  }
  std::string_view view() const { return {digits.data(), length}; }
};

struct CountingSink {
  std::uint64_t bytes = 0;
  void text(std::string_view text) { bytes += text.size(); }
  void spaces(std::size_t count) { bytes += count; }
  void float_number(double value) { bytes += NumberText(value).length; }
  void unsigned_number(std::uint64_t value) { bytes += NumberText(value).length; }
};

struct StringSink {
  std::string& out;
  void text(std::string_view text) { out.append(text); }
  void spaces(std::size_t count) { out.append(count, ' '); }
  void float_number(double value) { out.append(NumberText(value).view()); }
  void unsigned_number(std::uint64_t value) { out.append(NumberText(value).view()); }
};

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

MeshStore::Document MeshStore::measure() {
  Document document;
  CountingSink counted;
  // The text's length is known only at its end: the walk takes it then.
  utils::JsonCostWalk walk;
  DocumentText text(counted, &walk);
  text.begin(!elements.empty());
  for (std::size_t i = 0; i < elements.size(); ++i) {
    const auto& mesh = elements[i];
    if (!mesh || !mesh->mesh) throw std::invalid_argument("Mesh serializer without mesh");
    MeshLists lists = download_lists(*device, mesh->mesh->id);
    text.mesh(i == 0, *mesh->mesh, mesh->flag, lists);
    document.kept_names += kept_name_bytes(mesh->mesh->name);
    document.meshes.push_back(mesh_load_cost(mesh->mesh->name, lists));
    document.triangles.push_back(!lists.indices.empty() ? lists.indices.size() : lists.vertices.size() / 3);
  }
  text.end(!elements.empty());
  document.text_bytes = counted.bytes;
  document.cost = walk.cost(document.text_bytes);
  return document;
}

std::string MeshStore::write_text(std::uint64_t text_bytes) {
  std::string out;
  out.reserve(static_cast<std::size_t>(text_bytes));
  StringSink sink{out};
  DocumentText text(sink, nullptr);
  text.begin(!elements.empty());
  for (std::size_t i = 0; i < elements.size(); ++i) {
    const auto& mesh = elements[i];
    if (!mesh || !mesh->mesh) throw std::invalid_argument("Mesh serializer without mesh");
    const MeshLists lists = download_lists(*device, mesh->mesh->id);
    text.mesh(i == 0, *mesh->mesh, mesh->flag, lists);
  }
  text.end(!elements.empty());
  return out;
}

void MeshStore::read(const json& document) {
  if (!document.is_object() || !document.contains("Meshes")) return;
  visit_elements(document["Meshes"], [&](const json& entry) {
    auto wrapper = std::make_shared<backend::MeshWrapper>();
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

  const MeshLists lists = download_lists(*device, mesh->mesh->id);
  json points;
  for_each_list(lists, [&](const char* key, const auto& list) { write_list(points, key, list); });
  entry["Points"] = std::move(points);
  return entry;
}

void MeshLoadSaver2::read(const json& entry) {
  const std::string& name = read_string(required(entry, "name"));
  const json& dynamic = required(entry, "DynamicMesh");
  const json& points = required(entry, "Points");

  MeshMaking making(utils::JsonMemory::current(), name);
  MeshLists lists;
  const auto read_charged = [&]<class Entry>(const json& value, const char* key, std::vector<Entry>& list) {
    making.list<Entry>(element_count(value));
    read_list(value, key, list);
  };
  if (points.is_object()) {
    for_each_list(lists, [&](const char* key, auto& list) {
      if (const auto found = points.find(key); found != points.end()) read_charged(*found, key, list);
    });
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
  const auto uploads = upload_bytes(lists);
  if (needs_tangents(lists)) {
    making.tangents(lists.vertices.size());
    lists.tangents = backend::compute_tangents({lists.vertices, lists.tex_coords, lists.indices});
    spdlog::default_logger()->info("Generating Mesh Tangent on Workspace Load");
  }

  // The mesh is made once its lists are known to be sound.
  if (!mesh->mesh) {
    making.mesh();
    mesh->mesh =
        device->create_immediate_context()->create_mesh(backend::Mesh::Mode{backend::Mesh::draw_mode_std::triangles});
  }
  mesh->mesh->name = name;
  mesh->flag = dynamic.is_string() && dynamic.get_ref<const std::string&>() == "ON";
  const std::uint32_t id = mesh->mesh->id;
  const auto context = device->create_immediate_context();
  const auto attribute = [&](const auto& list, std::int32_t slot) {
    context->update_mesh_attribute(id, &list, 0, 4, static_cast<std::uint32_t>(sizeof(list.front())), slot);
  };
  make_buffers(
      making, uploads,
      [&](std::size_t i) {
        switch (i) {
          case 0:
            return attribute(lists.vertices, kVertices);
          case 1:
            return attribute(lists.colors, kColors);
          case 2:
            return attribute(lists.normals, kNormals);
          case 3:
            return attribute(lists.tex_coords, kTexCoords);
          case 4:
            return attribute(lists.tangents, kTangents);
          case 5:
            return attribute(lists.bitangents, kBiTangents);
          default: {
            const Indices* indices = &lists.indices;
            context->update_mesh_indices(id, indices, 4, 12);
          }
        }
      },
      [&] { backend::finish_queued_work(*device); });
  lists = {};
  making.made();
}

}  // namespace corvan::k5
