/*
 * Checks how TranslationComponent turns translate, rotate and scale into matrices, and how it
 * works them back out again. The local matrix is built from the component's own three vectors. The
 * world matrix multiplies in the local matrices of the transforms above the object in the scene,
 * stopping at the first parent without a transform. The set_world_* calls store local values that
 * give back the requested world placement. The last two tests cover objects that share one
 * component: Scene::add_obj and add_component refuse any step whose placement chain would loop,
 * unless the builder says it has checked the tree itself.
 */
#include "engine/components/translation_component.hpp"

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <memory>
#include <numbers>
#include <stdexcept>
#include <vector>

#include "engine/scene/game_object.hpp"
#include "engine/scene/logger.hpp"
#include "engine/scene/scene.hpp"

namespace corvan::engine {
namespace {

// Default tolerance; tests that decompose or invert a matrix pass 1e-4 instead.
constexpr float kEps = 1e-5f;

// Compares each component separately, so a failure names the index that is off.
void expect_near(const glm::vec3& actual, const glm::vec3& expected, float eps = kEps) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(actual[i], expected[i], eps) << "component " << i;
}
// glm matrices are column-major, so actual[c][r] is column c, row r.
void expect_near(const glm::mat4& actual, const glm::mat4& expected, float eps = kEps) {
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) EXPECT_NEAR(actual[c][r], expected[c][r], eps) << "column " << c << " row " << r;
}

// Returns Rz * Ry * Rx, so a vector it is applied to turns about X first, then Y, then Z.
glm::mat4 rotation_xyz(const glm::vec3& angles) {
  const glm::mat4 identity(1.0f);
  return glm::rotate(identity, angles.z, {0, 0, 1}) * glm::rotate(identity, angles.y, {0, 1, 0}) *
         glm::rotate(identity, angles.x, {1, 0, 0});
}

// Each object made here is also kept in `objects`, which holds a strong reference to it for the
// whole test.
class TransformTest : public ::testing::Test {
 protected:
  // An object with a transform under `parent` (none when null).
  std::shared_ptr<TranslationComponent> add(const std::shared_ptr<IGameObject>& parent, glm::vec3 translate,
                                            glm::vec3 rotate = glm::vec3(0.0f), glm::vec3 scale = glm::vec3(1.0f),
                                            bool with_transform = true) {
    auto object = scene.create_obj();
    objects.push_back(object);
    scene.add_obj(object, parent);
    // The object stays in the scene and in `objects` even without a transform; callers reach it
    // through objects.back().
    if (!with_transform) return nullptr;
    auto transform = object->add_component<TranslationComponent>();
    transform->translate = translate;
    transform->rotate = rotate;
    transform->scale = scale;
    return transform;
  }

  // The scene is built with an empty observer pointer.
  Scene scene{std::weak_ptr<scene_::IObjObserver>()};
  std::vector<std::shared_ptr<IGameObject>> objects;
};

TEST_F(TransformTest, DefaultIsTheIdentityWithUnitScale) {
  // A component that belongs to no object: its world matrix is its local matrix.
  TranslationComponent transform;
  expect_near(transform.get_local_matrix(), glm::mat4(1.0f));
  expect_near(transform.get_world_matrix(), glm::mat4(1.0f));
  const auto world = transform.get_world_transform();
  ASSERT_TRUE(world);
  expect_near(world->translate, {0, 0, 0});
  expect_near(world->rotate, {0, 0, 0});
  expect_near(world->scale, {1, 1, 1});
}

TEST_F(TransformTest, RotationTurnsAboutXThenYThenZ) {
  TranslationComponent transform;
  transform.rotate = {std::numbers::pi_v<float> / 2, 0, 0};
  // With w = 0 the translation drops out; a turn of pi/2 about X takes (0,1,0) to (0,cos,sin) =
  // (0,0,1).
  const glm::vec4 y_axis = transform.get_local_matrix() * glm::vec4(0, 1, 0, 0);
  expect_near(glm::vec3(y_axis), {0, 0, 1});

  transform.rotate = {0.3f, -0.7f, 1.1f};
  expect_near(transform.get_local_matrix(), rotation_xyz(transform.rotate));
}

struct ChainCase {
  const char* name;
  glm::vec3 parent_translate, parent_scale;
  bool parent_has_transform;
  glm::vec3 child_translate;
  glm::vec3 expected_origin;
};

// Worked case "scaled parent": the child's (1,0,0) is scaled by 2 to (2,0,0), then moved by
// (0,2,0) to (2,2,0), then moved by the grandparent's 100 on each axis.
TEST_F(TransformTest, WorldOriginThroughParentChains) {
  const std::vector<ChainCase> cases = {
      {"scaled parent", {0, 2, 0}, {2, 2, 2}, true, {1, 0, 0}, {2, 2, 0}},
      {"plain parent", {5, 0, 0}, {1, 1, 1}, true, {1, 1, 1}, {6, 1, 1}},
      {"parent without transform", {5, 0, 0}, {1, 1, 1}, false, {1, 0, 0}, {1, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto grandparent = scene.create_obj();
    objects.push_back(grandparent);
    // The grandparent gets its transform before it joins the scene, whereas add() places an object
    // first and then adds the component.
    auto transform_of_grandparent = grandparent->add_component<TranslationComponent>();
    transform_of_grandparent->translate = {100, 100, 100};
    scene.add_obj(grandparent, nullptr);
    add(grandparent, c.parent_translate, {}, c.parent_scale, c.parent_has_transform);
    auto parent = objects.back();
    auto child = add(parent, c.child_translate);
    // Multiplying the point (0,0,0,1) by the world matrix gives the matrix's translation column.
    const glm::vec3 origin = glm::vec3(child->get_world_matrix() * glm::vec4(0, 0, 0, 1));
    // A parent without a transform ends the chain: the grandparent adds nothing.
    const glm::vec3 grand_offset = c.parent_has_transform ? glm::vec3(100) : glm::vec3(0);
    expect_near(origin, c.expected_origin + grand_offset);
  }
}

struct DecomposeCase {
  const char* name;
  glm::vec3 translate, rotate, scale;
};

// Every y angle here lies inside (-pi/2, pi/2) and every x and z angle inside (-pi, pi), so
// decomposition should give back the same angles.
TEST_F(TransformTest, WorldTransformSplitsTranslationRotationAndScale) {
  const std::vector<DecomposeCase> cases = {
      {"translation only", {1, -2, 3}, {0, 0, 0}, {1, 1, 1}},
      {"rotation", {0, 0, 0}, {0.3f, -0.7f, 1.1f}, {1, 1, 1}},
      {"non-uniform scale", {4, 5, 6}, {0, 0, 0}, {2, 3, 0.5f}},
      {"all three", {-1, 0.5f, 9}, {-0.4f, 0.2f, 2.5f}, {1.5f, 1.5f, 0.25f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TranslationComponent transform;
    transform.translate = c.translate;
    transform.rotate = c.rotate;
    transform.scale = c.scale;
    const auto world = transform.get_world_transform();
    ASSERT_TRUE(world);
    expect_near(world->translate, c.translate, 1e-4f);
    expect_near(world->rotate, c.rotate, 1e-4f);
    expect_near(world->scale, c.scale, 1e-4f);
  }
}

// A zero scale axis makes the matrix singular. get_world_transform gives nothing, and
// set_world_matrix leaves the stored vectors unchanged.
TEST_F(TransformTest, ZeroScaleHasNoWorldTransformAndSingularMatricesChangeNothing) {
  TranslationComponent transform;
  transform.scale = {1, 0, 1};
  EXPECT_FALSE(transform.get_world_transform());

  TranslationComponent target;
  target.translate = {1, 2, 3};
  target.set_world_matrix(glm::scale(glm::mat4(1.0f), glm::vec3(1, 0, 1)));
  expect_near(target.translate, {1, 2, 3});
  expect_near(target.scale, {1, 1, 1});
}

TEST_F(TransformTest, SetWorldMatrixRoundTrips) {
  // World matrix built as T * R * S, the same order the component uses.
  const glm::mat4 world = glm::translate(glm::mat4(1.0f), glm::vec3(3, -1, 2)) * rotation_xyz({0.5f, 0.1f, -1.2f}) *
                          glm::scale(glm::mat4(1.0f), glm::vec3(2, 1, 0.5f));
  struct Case {
    const char* name;
    bool under_parent;
  };
  // Under a parent, the component must take the parent's world matrix out of the requested one
  // before it stores local values.
  for (const Case& c : {Case{"no parent", false}, Case{"under a turned, scaled parent", true}}) {
    SCOPED_TRACE(c.name);
    std::shared_ptr<IGameObject> parent;
    if (c.under_parent) {
      add(nullptr, {1, 2, 3}, {0.2f, 0.4f, 0.6f}, {2, 2, 2});
      parent = objects.back();
    }
    auto transform = add(parent, {});
    transform->set_world_matrix(world);
    expect_near(transform->get_world_matrix(), world, 1e-4f);
  }
}

// Rotation (pi, pi-2, pi) gives the same matrix as (0, 2, 0), and it is the form with y inside
// [-pi/2, pi/2]. X and z are compared by absolute value because pi and -pi are the same turn.
TEST_F(TransformTest, SetWorldTransformGivesCanonicalAngles) {
  TranslationComponent transform;
  transform.set_world_transform({{0, 0, 0}, {0, 2.0f, 0}, {1, 1, 1}});
  const float pi = std::numbers::pi_v<float>;
  EXPECT_NEAR(std::abs(transform.rotate.x), pi, 1e-4f);
  EXPECT_NEAR(transform.rotate.y, pi - 2.0f, 1e-4f);
  EXPECT_NEAR(std::abs(transform.rotate.z), pi, 1e-4f);
  expect_near(transform.get_local_matrix(), rotation_xyz({0, 2.0f, 0}), 1e-4f);
}

TEST_F(TransformTest, CloneCopiesVectorsButNoOwner) {
  auto source = add(nullptr, {1, 2, 3}, {0.1f, 0.2f, 0.3f}, {4, 5, 6});
  // The clone keeps translate, rotate and scale, but its owner pointer is empty.
  const auto copy = std::static_pointer_cast<TranslationComponent>(source->clone());
  expect_near(copy->translate, {1, 2, 3});
  expect_near(copy->rotate, {0.1f, 0.2f, 0.3f});
  expect_near(copy->scale, {4, 5, 6});
  EXPECT_TRUE(copy->get_owner().expired());
  EXPECT_FALSE(source->get_owner().expired());
}

// The world matrix is its parent's times its own, the parent's worked out
// the same way, to the last bit: what the frames draw does not move.
TEST_F(TransformTest, WorldMatrixIsTheParentsTimesItsOwnToTheBit) {
  std::shared_ptr<IGameObject> parent;
  std::vector<std::shared_ptr<TranslationComponent>> chain;
  // Twenty levels deep, each object under the one made before it.
  for (int i = 0; i < 20; ++i) {
    const float f = static_cast<float>(i);
    chain.push_back(
        add(parent, {0.37f * f, -1.3f, 2.1f / (f + 1)}, {0.11f * f, -0.7f, 0.3f + f}, {1.1f, 0.9f + 0.01f * f, 1.7f}));
    parent = objects.back();
  }
  glm::mat4 expected = chain.front()->get_local_matrix();
  for (std::size_t i = 1; i < chain.size(); ++i) {
    expected = expected * chain[i]->get_local_matrix();
    const glm::mat4 world = chain[i]->get_world_matrix();
    // memcmp asks for bitwise equality, so the world matrix must be computed as the parent's world
    // matrix times the own local matrix, multiplied root-first in exactly this order.
    EXPECT_EQ(std::memcmp(&world, &expected, sizeof world), 0) << "depth " << i;
  }
}

// Objects may share components, and a shared transform is placed by the
// parent of the object it was added to last. Where the chain of transforms
// placing one would come back to it, adding the transform or placing the
// object is refused, changing nothing; objects that share transforms
// without such a chain (siblings, cousins, an object and a descendant under
// an object without a transform) are let be.
// Gives `to` the first transform of `from`.
void share(const std::shared_ptr<IGameObject>& to, const std::shared_ptr<IGameObject>& from) {
  // Adds the same component instance, not a copy; add_component throws std::invalid_argument where
  // the chain would loop.
  to->add_component(from->get_component<TranslationComponent>());
}

struct SharingScene {
  // An object under `parent` (a root when null), with a transform of its
  // own when `own` is set.
  std::shared_ptr<IGameObject> make(const std::shared_ptr<IGameObject>& parent, bool own = true) {
    // Objects are named by their index in `objects`, and each own transform starts at (1,0,0).
    auto object = scene.create_obj();
    object->set_name("Object " + std::to_string(objects.size()));
    if (own) object->add_component<TranslationComponent>()->translate = {1.0f, 0.0f, 0.0f};
    scene.add_obj(object, parent);
    objects.push_back(object);
    return object;
  }
  // Every link of every object: its parent, children and components, and
  // each component's owner.
  std::vector<const void*> links() const {
    std::vector<const void*> all;
    for (const auto& object : objects) {
      all.push_back(object->get_parent().lock().get());
      for (const auto& child : object->children_view()) all.push_back(child.get());
      for (const auto& [type, component] : *object->get_components()) {
        all.push_back(component.get());
        // Only components derived from CompServiceHandle carry an owner to record.
        if (const auto* handle = dynamic_cast<const CompServiceHandle*>(component.get()))
          all.push_back(handle->get_owner().lock().get());
      }
    }
    for (const auto& root : scene.roots) all.push_back(root.get());
    return all;
  }

  Scene scene{std::weak_ptr<scene_::IObjObserver>()};
  std::vector<std::shared_ptr<IGameObject>> objects;
};

TEST(Placement, ChainsThatWouldComeBackToAnOwnTransformAreRefused) {
  using Step = std::function<void()>;
  struct Case {
    const char* name;
    // Builds the scene and answers the last step.
    std::function<Step(SharingScene&)> build;
    bool refused;
  };
  const Case cases[] = {
      {"a child given its parent's transform",
       [](SharingScene& t) -> Step {
         auto parent = t.make(nullptr);
         auto child = t.make(parent, false);
         return [=] { share(child, parent); };
       },
       true},
      {"a child with a transform of its own given its parent's",
       [](SharingScene& t) -> Step {
         auto parent = t.make(nullptr);
         auto child = t.make(parent);
         return [=] { share(child, parent); };
       },
       true},
      {"a grandchild given its grandparent's transform",
       [](SharingScene& t) -> Step {
         auto top = t.make(nullptr);
         auto grandchild = t.make(t.make(top));
         return [=] { share(grandchild, top); };
       },
       true},
      {"a descendant four levels down given its ancestor's transform",
       [](SharingScene& t) -> Step {
         auto top = t.make(nullptr);
         auto down = top;
         for (int i = 0; i < 4; ++i) down = t.make(down);
         return [=] { share(down, top); };
       },
       true},
      {"an object that took a transform placed under the object it took it from",
       [](SharingScene& t) -> Step {
         auto parent = t.make(nullptr);
         auto taker = t.make(nullptr, false);
         share(taker, parent);
         // The step captures `t` by reference; `t` outlives the step within each loop pass.
         return [&t, parent, taker] { t.scene.add_obj(taker, parent); };
       },
       true},
      {"a group placed under the object whose transform one of its children took",
       [](SharingScene& t) -> Step {
         auto first = t.make(nullptr);
         auto group = t.make(nullptr);
         // The child has no transform of its own. Once it takes first's transform, putting its
         // group under first would make that transform place itself.
         share(t.make(group, false), first);
         return [&t, first, group] { t.scene.add_obj(group, first); };
       },
       true},
      {"a new transform for an object whose child took its parent's",
       [](SharingScene& t) -> Step {
         auto parent = t.make(nullptr);
         auto middle = t.make(parent, false);
         share(t.make(middle, false), parent);
         // While middle has no transform, the chain stops there. A transform on middle would be
         // placed by parent's transform, and that transform is the one the child shares.
         return [=] { middle->add_component<TranslationComponent>(); };
       },
       true},
      {"a group given, outside the scene, a child that took its transform",
       [](SharingScene& t) -> Step {
         // Cast so that add_child can be called directly, outside Scene::add_obj.
         auto group = std::dynamic_pointer_cast<GroupObject>(t.make(nullptr));
         auto child = t.make(nullptr, false);
         share(child, group);
         return [=] { group->add_child(child); };
       },
       true},
      {"siblings sharing a transform",
       [](SharingScene& t) -> Step {
         auto parent = t.make(nullptr);
         auto first = t.make(parent);
         auto second = t.make(parent, false);
         return [=] { share(second, first); };
       },
       false},
      {"cousins sharing a transform",
       [](SharingScene& t) -> Step {
         auto top = t.make(nullptr);
         auto one = t.make(t.make(top));
         auto other = t.make(t.make(top), false);
         return [=] { share(other, one); };
       },
       false},
      {"a grandchild given its grandparent's transform under an object without one",
       [](SharingScene& t) -> Step {
         auto top = t.make(nullptr);
         // The middle object has no transform, so the chain stops before it reaches top's
         // transform again.
         auto grandchild = t.make(t.make(top, false), false);
         return [=] { share(grandchild, top); };
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SharingScene t;
    const Step last = c.build(t);
    const auto before = t.links();
    if (c.refused) {
      // A refused step must throw and leave every link exactly as it was.
      EXPECT_THROW(last(), std::invalid_argument);
      EXPECT_EQ(t.links(), before);
    } else {
      last();
      // An allowed step must change at least one link.
      EXPECT_NE(t.links(), before);
    }
    // Every transform is placed, in a chain that ends.
    for (const auto& object : t.objects) {
      if (const auto transform = object->get_component<TranslationComponent>()) {
        EXPECT_FALSE(placement_loops(*transform));
        EXPECT_TRUE(transform->get_world_transform());
      }
    }
  }
}

// A builder that checked its whole tree may pass through a tree half built
// whose chains loop. Whatever the scene holds, a walk up a chain ends, at
// the first transform it would meet again, and at any depth.
TEST(Placement, AWalkUpTheChainEndsWhateverTheSceneHolds) {
  SharingScene t;
  Scene& scene = t.scene;
  const auto make = [&t](const std::shared_ptr<IGameObject>& parent, bool own = true) { return t.make(parent, own); };
  // Skips the loop check, so the scene can be given the loops that the checked path refuses.
  const auto unchecked = Scene::Placement::checked_by_builder;
  // A parent and its child sharing a transform: it places itself.
  auto parent = make(nullptr);
  auto child = make(nullptr, false);
  share(child, parent);
  scene.add_obj(child, parent, unchecked);
  const auto shared = parent->get_component<TranslationComponent>();
  ASSERT_TRUE(placement_loops(*shared));
  // The walk stops at the shared transform itself, so nothing above it is multiplied in.
  expect_near(shared->get_world_matrix(), shared->get_local_matrix());
  shared->set_world_transform({{4, 5, 6}, {0, 0, 0}, {1, 1, 1}});
  expect_near(shared->translate, {4, 5, 6});

  // A grandchild sharing its grandparent's: two transforms place each other.
  auto top = make(nullptr);
  auto middle = make(top);
  auto grandchild = make(nullptr, false);
  share(grandchild, top);
  scene.add_obj(grandchild, middle, unchecked);
  const auto upper = top->get_component<TranslationComponent>();
  const auto lower = middle->get_component<TranslationComponent>();
  lower->translate = {0, 2, 0};
  // Each transform's world matrix is the other one's local matrix times its own. The walk stops
  // where it would meet the starting transform again.
  expect_near(upper->get_world_matrix(), lower->get_local_matrix() * upper->get_local_matrix());
  expect_near(lower->get_world_matrix(), upper->get_local_matrix() * lower->get_local_matrix());

  // A chain of a hundred thousand objects, each under the one before, built
  // from the bottom up.
  constexpr int kDepth = 100'000;
  // Each object that goes writes a line: the engine's log says no more
  // than warnings meanwhile.
  struct QuietLog {
    // The member initializer saves the level before the constructor body lowers it; the destructor
    // puts it back.
    spdlog::level::level_enum level = logger()->level();
    QuietLog() { logger()->set_level(spdlog::level::warn); }
    ~QuietLog() { logger()->set_level(level); }
  } quiet;
  std::vector<std::shared_ptr<IGameObject>> chain;
  for (int i = 0; i < kDepth; ++i) {
    auto object = scene.create_obj();
    object->add_component<TranslationComponent>()->translate = {1, 0, 0};
    // Each new object becomes the parent of the one made before it, so chain.front() ends up
    // deepest.
    if (!chain.empty()) scene.add_obj(chain.back(), object);
    chain.push_back(object);
  }
  const auto bottom = chain.front()->get_component<TranslationComponent>();
  // 100,000 steps of 1 along x. Integer sums this size are exact in float, since they stay below
  // 2^24.
  expect_near(glm::vec3(bottom->get_world_matrix()[3]), {static_cast<float>(kDepth), 0, 0});
  bottom->set_world_transform({{5, 0, 0}, {0, 0, 0}, {1, 1, 1}});
  // The parent's world x is 99,999, so a world x of 5 needs a local x of 5 - 99,999 = 6 - kDepth.
  expect_near(bottom->translate, {6 - kDepth, 0, 0});
  // Let go of from the top, so that no object lets go of a long line below it.
  std::reverse(chain.begin(), chain.end());
  for (auto& object : chain) object.reset();
}

}  // namespace
}  // namespace corvan::engine
