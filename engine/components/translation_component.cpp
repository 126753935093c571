#include "engine/components/translation_component.hpp"

#include <spdlog/spdlog.h>

#include <array>
#include <span>
#include <typeinfo>
#include <vector>

#define GLM_ENABLE_EXPERIMENTAL
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtx/matrix_decompose.hpp>

#include "engine/scene/game_object.hpp"
#include "engine/scene/logger.hpp"

namespace corvan::engine {

glm::mat4 compose_transform(const glm::vec3& translate, const glm::vec3& rotate, const glm::vec3& scale) {
  const glm::mat4 scaling = glm::scale(glm::mat4(1.0f), scale);
  const glm::mat4 rotation = glm::mat4_cast(glm::quat(rotate));
  const glm::mat4 translation = glm::translate(glm::mat4(1.0f), translate);
  return translation * (rotation * scaling);
}

std::optional<WorldTransform> decompose_transform(const glm::mat4& matrix) {
  glm::vec3 scale;
  glm::quat orientation;
  glm::vec3 translation;
  glm::vec3 skew;
  glm::vec4 perspective;
  if (!glm::decompose(matrix, scale, orientation, translation, skew, perspective)) return std::nullopt;
  return WorldTransform{translation, glm::eulerAngles(orientation), scale};
}

TranslationComponent::TranslationComponent(const TranslationComponent& source)
    : IComponent(), CompServiceHandle(), translate(source.translate), scale(source.scale), rotate(source.rotate) {}

TranslationComponent::~TranslationComponent() { logger()->debug("Translation Component Delete"); }

std::shared_ptr<IComponent> TranslationComponent::clone() const {
  return std::make_shared<TranslationComponent>(*this);
}

glm::mat4 TranslationComponent::get_local_matrix() const { return compose_transform(translate, rotate, scale); }

const TranslationComponent* TranslationComponent::parent_transform() const {
  const auto owner = get_owner().lock();
  if (!owner) return nullptr;
  const auto parent = owner->get_parent().lock();
  if (!parent) return nullptr;
  return parent->get_component<TranslationComponent>().get();
}

// A walk up the chain of transforms that place one, with Brent's cycle
// finding: one transform is kept as a mark, moved ahead at each power of two
// steps, so a walk that comes back to a transform it passed ends within
// twice the chain's length without keeping a set of what it passed.
class PlacementWalk {
 public:
  enum class End { top, stopped, loop };

  // Hands `visit` the start, then each transform above it, until `visit`
  // answers true (stopped), the chain ends (top) or the next transform is
  // one it passed (loop); `loop_length` then tells how many transforms the
  // loop holds, the last of them the one visited last.
  template <class Visit>
  static End walk(const TranslationComponent& start, Visit&& visit, std::size_t* loop_length = nullptr) {
    const TranslationComponent* mark = &start;
    std::size_t power = 1;
    std::size_t since_mark = 0;
    for (const TranslationComponent* at = &start;;) {
      if (visit(*at)) return End::stopped;
      at = at->parent_transform();
      if (!at) return End::top;
      ++since_mark;
      if (at == mark) {
        if (loop_length) *loop_length = since_mark;
        return End::loop;
      }
      if (since_mark == power) {
        mark = at;
        power *= 2;
        since_mark = 0;
      }
    }
  }
};

namespace {

// The transforms that place one, itself first, each once: a chain that
// comes back to a transform it passed is cut before that transform. Chains
// are short (as deep as the objects' tree, unless objects share
// transforms), so they are kept in place, where only what was passed is
// written; a longer one moves to the heap.
class PlacementChain {
 public:
  explicit PlacementChain(const TranslationComponent& start) {
    std::size_t loop_length = 0;
    const auto end = PlacementWalk::walk(
        start,
        [this](const TranslationComponent& transform) {
          push(&transform);
          return false;
        },
        &loop_length);
    if (end == PlacementWalk::End::loop) cut_at_first_repeat(loop_length);
  }

  // Nearest first.
  std::span<const TranslationComponent* const> links() const {
    return {size_ <= near_.size() ? near_.data() : far_.data(), size_};
  }

 private:
  void push(const TranslationComponent* transform) {
    if (size_ < near_.size()) {
      near_[size_] = transform;
    } else {
      if (far_.empty()) far_.assign(near_.begin(), near_.end());
      far_.push_back(transform);
    }
    ++size_;
  }
  // The walk's next transform is the one `loop_length` back from its end;
  // the first transform met again is the first whose successor by the
  // loop's length is itself.
  void cut_at_first_repeat(std::size_t loop_length) {
    const auto passed = links();
    const std::size_t mark = size_ - loop_length;
    std::size_t first = 0;
    while (first < mark && passed[first] != passed[first + loop_length]) ++first;
    size_ = first + loop_length;
  }

  std::array<const TranslationComponent*, 64> near_;
  std::vector<const TranslationComponent*> far_;
  std::size_t size_ = 0;
};

// The world matrix of the first of `chain`, composed from the top down as
// each transform's world matrix is its parent's times its own local one.
glm::mat4 world_of(std::span<const TranslationComponent* const> chain) {
  glm::mat4 world = chain.back()->get_local_matrix();
  for (std::size_t i = chain.size() - 1; i-- > 0;) world = world * chain[i]->get_local_matrix();
  return world;
}

}  // namespace

glm::mat4 TranslationComponent::get_world_matrix() const { return world_of(PlacementChain(*this).links()); }

std::optional<WorldTransform> TranslationComponent::get_world_transform() const {
  return decompose_transform(get_world_matrix());
}

void TranslationComponent::set_world_matrix(const glm::mat4& world) {
  const PlacementChain chain(*this);
  const auto above = chain.links().subspan(1);
  const glm::mat4 local = above.empty() ? world : glm::inverse(world_of(above)) * world;
  const auto parts = decompose_transform(local);
  if (!parts) return;
  translate = parts->translate;
  rotate = parts->rotate;
  scale = parts->scale;
}

void TranslationComponent::set_world_transform(const WorldTransform& transform) {
  set_world_matrix(compose_transform(transform.translate, transform.rotate, transform.scale));
}

bool placement_loops(const TranslationComponent& transform) {
  return PlacementWalk::walk(transform, [](const TranslationComponent&) { return false; }) == PlacementWalk::End::loop;
}

bool placement_loops_under(const IGameObject& object, const IGameObject& group) {
  const auto above = group.get_component<TranslationComponent>();
  if (!above) return false;
  // A transform is the object's own where the object is its owner: one
  // shared with an object that took it later is placed by that object's
  // parent, whatever this object's parent is.
  const auto own = [&object](const TranslationComponent& transform) {
    return transform.get_owner().lock().get() == &object;
  };
  bool owns_one = false;
  for (const auto& [type, component] : *object.get_components()) {
    if (type == typeid(TranslationComponent) && own(static_cast<const TranslationComponent&>(*component))) {
      owns_one = true;
      break;
    }
  }
  // Its own transforms would be placed by `above`: the chain loops where the
  // chain above them comes to one of them, or to a loop already there.
  return owns_one && PlacementWalk::walk(*above, own) != PlacementWalk::End::top;
}

}  // namespace corvan::engine
