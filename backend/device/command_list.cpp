/*
 * Stores draw commands as an ordered list of (kind, slot) entries, with each payload in a vector
 * for its type. The store<T> specializations pick that vector, and push appends a payload and its
 * entry together or neither. A Reader walks the entries: next_kind moves to the next command, and
 * next_mesh, next_instance or next_material copies out the current payload after checking its type
 * against the command's kind.
 */
#include "backend/device/command_list.hpp"

#include <any>
#include <stdexcept>
#include <type_traits>

namespace corvan::backend {

namespace {
// The payload type that commands of a kind carry.
template <class T>
bool carries(cmd_list::CommandKind kind) {
  // Mesh and DynamicMesh share the mesh store; any kind not listed carries no type.
  switch (kind) {
    case cmd_list::CommandKind::Mesh:
    case cmd_list::CommandKind::DynamicMesh:
      return std::is_same_v<T, cmd_list::Mesh>;
    case cmd_list::CommandKind::Material:
      return std::is_same_v<T, cmd_list::Material>;
    case cmd_list::CommandKind::Instance:
      return std::is_same_v<T, Instance>;
  }
  return false;
}
}  // namespace

template <>
std::vector<cmd_list::Mesh>& CommandList::store<cmd_list::Mesh>() {
  return meshes;
}
template <>
std::vector<Instance>& CommandList::store<Instance>() {
  return instances;
}
template <>
std::vector<cmd_list::Material>& CommandList::store<cmd_list::Material>() {
  return materials;
}
template <>
const std::vector<cmd_list::Mesh>& CommandList::store<cmd_list::Mesh>() const {
  return meshes;
}
template <>
const std::vector<Instance>& CommandList::store<Instance>() const {
  return instances;
}
template <>
const std::vector<cmd_list::Material>& CommandList::store<cmd_list::Material>() const {
  return materials;
}

template <class T>
void CommandList::push(cmd_list::CommandKind kind, T&& payload) {
  using Payload = std::remove_cvref_t<T>;
  std::vector<Payload>& payloads = store<Payload>();
  // The slot is the payload's index before the push; with two meshes already stored the new one
  // gets slot 2.
  const auto slot = static_cast<std::uint32_t>(payloads.size());
  payloads.push_back(std::forward<T>(payload));
  try {
    commands.push_back(Entry{kind, slot});
  } catch (...) {
    payloads.pop_back();  // commands and payloads stay in step
    throw;
  }
}

void CommandList::add_mesh(cmd_list::Mesh&& mesh) {
  // A mesh command without a mesh handle is dropped, and nothing is recorded.
  if (!mesh.mesh) return;
  const auto kind = mesh.dynamic ? cmd_list::CommandKind::DynamicMesh : cmd_list::CommandKind::Mesh;
  push(kind, std::move(mesh));
}

void CommandList::add_material(cmd_list::Material&& material) {
  push(cmd_list::CommandKind::Material, std::move(material));
}

void CommandList::add_instance(const Instance& instance) { push(cmd_list::CommandKind::Instance, instance); }

void CommandList::append(const std::shared_ptr<CommandList>& other) {
  // Counted from a snapshot of the size, and each payload copied out before
  // it is pushed, so a list appended to itself is copied once.
  const std::size_t count = other->commands.size();
  for (std::size_t i = 0; i < count; ++i) {
    // The entry and payloads are copied out because a push can reallocate other's vectors when
    // other is this list.
    const Entry entry = other->commands[i];
    switch (entry.kind) {
      case cmd_list::CommandKind::Mesh:
      case cmd_list::CommandKind::DynamicMesh: {
        cmd_list::Mesh mesh = other->meshes[entry.slot];
        push(entry.kind, std::move(mesh));
        break;
      }
      case cmd_list::CommandKind::Material: {
        cmd_list::Material material = other->materials[entry.slot];
        push(entry.kind, std::move(material));
        break;
      }
      case cmd_list::CommandKind::Instance: {
        const Instance instance = other->instances[entry.slot];
        push(entry.kind, instance);
        break;
      }
    }
  }
}

// All four vectors are cleared together, so no entry is left pointing at a missing slot.
void CommandList::clear() {
  commands.clear();
  meshes.clear();
  instances.clear();
  materials.clear();
}

CommandList::Reader::Reader(const CommandList& list_) : list(&list_) {}

std::size_t CommandList::Reader::remaining() const {
  const std::size_t size = list->commands.size();
  // The next command sits one past index unless its payload is still untaken. Example: a fresh
  // reader on 3 commands reports 3; after next_kind it reports 2.
  const std::size_t reached = static_cast<std::size_t>(index) + (taken ? 0 : 1);
  return reached >= size ? 0 : size - reached;
}

void CommandList::Reader::advance() { ++index; }

cmd_list::CommandKind CommandList::Reader::next_kind() {
  // Moves past the current command unless its payload was read, so calling next_kind twice skips
  // the first command's payload.
  if (!taken) advance();
  taken = false;
  if (index >= list->commands.size()) throw std::out_of_range("invalid vector subscript");
  return list->commands[index].kind;
}

template <class T>
const T& CommandList::Reader::current() const {
  // Both a cursor past the end and a mismatched kind raise bad_any_cast.
  if (index >= list->commands.size()) throw std::bad_any_cast();
  const Entry& entry = list->commands[index];
  if (!carries<T>(entry.kind)) throw std::bad_any_cast();
  return list->store<T>()[entry.slot];
}

cmd_list::Mesh CommandList::Reader::next_mesh() {
  // The payload is copied out, so the list is not changed; taken and the cursor move only after
  // the read succeeds.
  cmd_list::Mesh mesh = current<cmd_list::Mesh>();
  taken = true;
  advance();
  return mesh;
}

Instance CommandList::Reader::next_instance() {
  Instance instance = current<Instance>();
  taken = true;
  advance();
  return instance;
}

cmd_list::Material CommandList::Reader::next_material() {
  cmd_list::Material material = current<cmd_list::Material>();
  taken = true;
  advance();
  return material;
}

}  // namespace corvan::backend
