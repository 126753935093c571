/*
 * Checks ComponentService storage: components are kept in order of addition and not deduplicated,
 * and null is refused. get_component matches only the exact type, while collect, has and find also
 * accept derived types. Components that also derive from CompServiceHandle hold a weak link to the
 * service that stores them. The copy constructor clones each component and links the clones to the
 * new service. Object clone skips components whose clone returns null, and owners are held weakly.
 * A few engine clock checks close the file.
 */
#include "engine/scene/component_service.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/scene/engine_clock.hpp"
#include "engine/scene/game_object.hpp"
#include "engine/scene/logger.hpp"
#include "engine/scene/scene.hpp"
#include "support/log_capture.hpp"

namespace corvan::engine {
namespace {

// A minimal component whose value tells copies apart.
struct Tag : IComponent {
  explicit Tag(int v = 0) : value(v) {}
  std::shared_ptr<IComponent> clone() const override { return std::make_shared<Tag>(*this); }
  int value;
};

struct DerivedTag : Tag {
  using Tag::Tag;
  std::shared_ptr<IComponent> clone() const override { return std::make_shared<DerivedTag>(*this); }
};

// Being a CompServiceHandle, it gets linked to any service that stores it.
struct Linked : IComponent, CompServiceHandle {
  explicit Linked(int v = 0) : value(v) {}
  std::shared_ptr<IComponent> clone() const override { return std::make_shared<Linked>(*this); }
  int value;
};

// Returning null from clone is how a component refuses to be copied.
struct Uncopyable : IComponent {
  std::shared_ptr<IComponent> clone() const override { return nullptr; }
};

std::shared_ptr<ComponentService> make_service() {
  // The owner callable yields an empty weak_ptr, so these services belong to no object.
  return std::make_shared<ComponentService>([] { return std::weak_ptr<IGameObject>(); });
}

TEST(ComponentServiceTest, SameTypeKeepsOrderOfAddition) {
  auto service = make_service();
  auto first = std::make_shared<Tag>(1);
  auto second = std::make_shared<Tag>(2);
  // Stored first, so the lookups below must skip a component of another type.
  service->add_component(std::make_shared<Linked>());
  service->add_component(first);
  service->add_component(second);

  // get_component gives the earliest added component of the type.
  EXPECT_EQ(service->get_component<Tag>(), first);
  const auto all = service->collect_components<Tag>();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0], first);
  EXPECT_EQ(all[1], second);
}

TEST(ComponentServiceTest, ExactLookupMissesDerivedTypesThatCollectFinds) {
  auto service = make_service();
  auto derived = std::make_shared<DerivedTag>(7);
  service->add_component(derived);

  // Exact-type lookup does not return the DerivedTag for Tag.
  EXPECT_EQ(service->get_component<Tag>(), nullptr);
  EXPECT_EQ(service->get_component<Linked>(), nullptr);
  ASSERT_EQ(service->collect_components<Tag>().size(), 1u);
  EXPECT_EQ(service->collect_components<Tag>()[0], derived);
  EXPECT_TRUE(service->has_component<Tag>());
  EXPECT_FALSE(service->has_component<Linked>());
  EXPECT_EQ(service->find_component<Tag>(), derived);
}

TEST(ComponentServiceTest, OneComponentAddedTwiceIsStoredTwice) {
  auto service = make_service();
  auto tag = std::make_shared<Tag>();
  service->add_component(tag);
  // The same pointer added twice takes two slots.
  service->add_component(tag);
  EXPECT_EQ(service->size(), 2u);
  EXPECT_EQ(service->collect_components<Tag>().size(), 2u);
}

TEST(ComponentServiceTest, EmptyComponentIsRefused) {
  auto service = make_service();
  EXPECT_THROW(service->add_component(nullptr), std::invalid_argument);
  EXPECT_EQ(service->size(), 0u);
}

TEST(ComponentServiceTest, HandleLinksToItsServiceUntilThatGoes) {
  auto linked = std::make_shared<Linked>();
  EXPECT_TRUE(linked->get_service().expired());
  auto service = make_service();
  service->add_component(linked);
  EXPECT_EQ(linked->get_service().lock(), service);

  auto second = make_service();
  second->add_component(linked);
  // Adding to a second service moves the link there.
  EXPECT_EQ(linked->get_service().lock(), second);

  second.reset();
  // The link is weak, so it expires once that service is gone.
  EXPECT_TRUE(linked->get_service().expired());
}

TEST(ComponentServiceTest, CopiedServiceHoldsLinkedClonesInOrder) {
  auto source = make_service();
  auto a = std::make_shared<Linked>(1);
  auto b = std::make_shared<Linked>(2);
  source->add_component(a);
  source->add_component(b);
  source->add_component(std::make_shared<Tag>(3));

  auto copy = std::make_shared<ComponentService>([] { return std::weak_ptr<IGameObject>(); }, *source);

  const auto clones = copy->collect_components<Linked>();
  ASSERT_EQ(clones.size(), 2u);
  EXPECT_NE(clones[0], a);
  EXPECT_EQ(clones[0]->value, 1);
  EXPECT_EQ(clones[1]->value, 2);
  // Linked although the service was still being built when they were added.
  EXPECT_EQ(clones[0]->get_service().lock(), copy);
  // The source components keep their link to the source service.
  EXPECT_EQ(a->get_service().lock(), source);
  EXPECT_EQ(copy->get_component<Tag>()->value, 3);
}

TEST(ComponentServiceTest, ObjectCloneLeavesOutComponentsThatRefuseToBeCopied) {
  Scene scene{std::weak_ptr<scene_::IObjObserver>()};
  auto object = scene.create_obj();
  object->add_component(std::make_shared<Uncopyable>());
  object->add_component<Tag>();
  test::LogCapture capture(logger());

  // The copy skips Uncopyable and logs one warning that names it.
  auto copy = object->clone();

  EXPECT_EQ(copy->get_components()->size(), 1u);
  EXPECT_NE(copy->get_component<Tag>(), nullptr);
  EXPECT_EQ(capture.count_containing("Uncopyable", spdlog::level::warn), 1u);
}

TEST(ComponentServiceTest, OwnerIsTheObjectWhileItLives) {
  Scene scene{std::weak_ptr<scene_::IObjObserver>()};
  auto object = scene.create_obj();
  auto linked = object->add_component<Linked>();
  EXPECT_EQ(linked->get_owner().lock(), object);

  auto copy = object->clone();
  // Clones are owned by the new object, not by the source.
  EXPECT_EQ(copy->get_component<Linked>()->get_owner().lock(), copy);

  object.reset();
  // Ownership is weak: the component outlives its object and sees it expire.
  EXPECT_TRUE(linked->get_owner().expired());
}

TEST(ComponentServiceTest, AddComponentOfTypeReturnsTheStoredComponent) {
  Scene scene{std::weak_ptr<scene_::IObjObserver>()};
  auto object = scene.create_obj();
  auto tag = object->add_component<Tag>();
  EXPECT_EQ(object->get_component<Tag>(), tag);
  EXPECT_EQ(object->collect_components<Tag>().size(), 1u);
}

TEST(ComponentServiceTest, DestructionLogsAtDebugLevel) {
  test::LogCapture capture(logger());
  // The temporary service is destroyed at the end of the statement, which writes the log line.
  make_service();
  EXPECT_EQ(capture.count("Component Service Delete", spdlog::level::debug), 1u);
}

TEST(EngineClockTest, DeltaIsTheTimeBetweenTheLastTwoSettings) {
  engine_clock_set(100.0);
  engine_clock_set(116.5);
  // 116.5 - 100 = 16.5.
  EXPECT_DOUBLE_EQ(engine_clock_delta().count(), 16.5);
}

TEST(EngineClockTest, SteadyClockRunsForward) {
  const auto first = steady_now_ns();
  const auto second = steady_now_ns();
  EXPECT_GE(second, first);
  EXPECT_GT(steady_now_ms(), 0.0);
}

}  // namespace
}  // namespace corvan::engine
