#include "engine/components/translation_component.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <memory>
#include <numbers>
#include <vector>

#include "engine/scene/game_object.hpp"
#include "engine/scene/scene.hpp"

namespace corvan::engine {
namespace {

constexpr float kEps = 1e-5f;

void expect_near(const glm::vec3& actual, const glm::vec3& expected, float eps = kEps) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(actual[i], expected[i], eps) << "component " << i;
}
void expect_near(const glm::mat4& actual, const glm::mat4& expected, float eps = kEps) {
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) EXPECT_NEAR(actual[c][r], expected[c][r], eps) << "column " << c << " row " << r;
}

glm::mat4 rotation_xyz(const glm::vec3& angles) {
  const glm::mat4 identity(1.0f);
  return glm::rotate(identity, angles.z, {0, 0, 1}) * glm::rotate(identity, angles.y, {0, 1, 0}) *
         glm::rotate(identity, angles.x, {1, 0, 0});
}

class TransformTest : public ::testing::Test {
 protected:
  // An object with a transform under `parent` (none when null).
  std::shared_ptr<TranslationComponent> add(const std::shared_ptr<IGameObject>& parent, glm::vec3 translate,
                                            glm::vec3 rotate = glm::vec3(0.0f), glm::vec3 scale = glm::vec3(1.0f),
                                            bool with_transform = true) {
    auto object = scene.create_obj();
    objects.push_back(object);
    scene.add_obj(object, parent);
    if (!with_transform) return nullptr;
    auto transform = object->add_component<TranslationComponent>();
    transform->translate = translate;
    transform->rotate = rotate;
    transform->scale = scale;
    return transform;
  }

  Scene scene{std::weak_ptr<scene_::IObjObserver>()};
  std::vector<std::shared_ptr<IGameObject>> objects;
};

TEST_F(TransformTest, DefaultIsTheIdentityWithUnitScale) {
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
    auto transform_of_grandparent = grandparent->add_component<TranslationComponent>();
    transform_of_grandparent->translate = {100, 100, 100};
    scene.add_obj(grandparent, nullptr);
    add(grandparent, c.parent_translate, {}, c.parent_scale, c.parent_has_transform);
    auto parent = objects.back();
    auto child = add(parent, c.child_translate);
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
  const glm::mat4 world = glm::translate(glm::mat4(1.0f), glm::vec3(3, -1, 2)) * rotation_xyz({0.5f, 0.1f, -1.2f}) *
                          glm::scale(glm::mat4(1.0f), glm::vec3(2, 1, 0.5f));
  struct Case {
    const char* name;
    bool under_parent;
  };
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
  const auto copy = std::static_pointer_cast<TranslationComponent>(source->clone());
  expect_near(copy->translate, {1, 2, 3});
  expect_near(copy->rotate, {0.1f, 0.2f, 0.3f});
  expect_near(copy->scale, {4, 5, 6});
  EXPECT_TRUE(copy->get_owner().expired());
  EXPECT_FALSE(source->get_owner().expired());
}

}  // namespace
}  // namespace corvan::engine
