#include "backend/device/command_list.hpp"

#include <stdexcept>

namespace corvan::backend {

namespace {
using MaterialPtr = std::shared_ptr<cmd_list::Material>;
}

void CommandList::push(cmd_list::CommandKind kind, std::any&& payload) {
  kinds.push_back(kind);
  try {
    payloads.push_back(std::move(payload));
  } catch (...) {
    kinds.pop_back();  // kinds and payloads stay in step
    throw;
  }
}

void CommandList::add_mesh(cmd_list::Mesh&& mesh) {
  if (!mesh.mesh) return;
  const auto kind = mesh.dynamic ? cmd_list::CommandKind::DynamicMesh : cmd_list::CommandKind::Mesh;
  push(kind, std::any(std::move(mesh)));
}

void CommandList::add_material(cmd_list::Material&& material) {
  push(cmd_list::CommandKind::Material, std::any(std::make_shared<cmd_list::Material>(std::move(material))));
}

void CommandList::add_instance(const Instance& instance) { push(cmd_list::CommandKind::Instance, std::any(instance)); }

void CommandList::append(const std::shared_ptr<CommandList>& other) {
  // Counted from a snapshot of the size, so a list appended to itself is copied once.
  const std::size_t count = other->kinds.size();
  auto payload = other->payloads.begin();
  for (std::size_t i = 0; i < count; ++i, ++payload) {
    if (const auto* material = std::any_cast<MaterialPtr>(&*payload)) {
      push(other->kinds[i], std::any(std::make_shared<cmd_list::Material>(**material)));
    } else {
      push(other->kinds[i], std::any(*payload));
    }
  }
}

void CommandList::clear() {
  kinds.clear();
  payloads.clear();
}

CommandList::Reader::Reader(const CommandList& list_)
    : list(&list_), position(list_.payloads.begin()), end(list_.payloads.end()) {}

std::size_t CommandList::Reader::remaining() const {
  const std::size_t size = list->kinds.size();
  const std::size_t reached = static_cast<std::size_t>(index) + (taken ? 0 : 1);
  return reached >= size ? 0 : size - reached;
}

void CommandList::Reader::advance() {
  if (position != end) ++position;
  ++index;
}

cmd_list::CommandKind CommandList::Reader::next_kind() {
  if (!taken) advance();
  taken = false;
  if (index >= list->kinds.size()) throw std::out_of_range("invalid vector subscript");
  return list->kinds[index];
}

template <class T>
const T& CommandList::Reader::current() const {
  if (position == end) throw std::bad_any_cast();
  const T* value = std::any_cast<T>(&*position);
  if (value == nullptr) throw std::bad_any_cast();
  return *value;
}

cmd_list::Mesh CommandList::Reader::next_mesh() {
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
  cmd_list::Material material = *current<MaterialPtr>();
  taken = true;
  advance();
  return material;
}

}  // namespace corvan::backend
