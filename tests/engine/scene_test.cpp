#include "engine/scene/scene.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/scene/game_object.hpp"
#include "engine/scene/logger.hpp"
#include "support/log_capture.hpp"

namespace corvan::engine {
namespace {

struct Event {
  std::string kind;
  const IGameObject* object;
  bool operator==(const Event&) const = default;
};

class RecordingObserver : public scene_::IObjObserver {
 public:
  void on_add(const std::shared_ptr<IGameObject>& object) override { events.push_back({"add", object.get()}); }
  void on_remove(const std::shared_ptr<IGameObject>& object) override { events.push_back({"remove", object.get()}); }
  std::vector<Event> events;
};

class SceneTest : public ::testing::Test {
 protected:
  std::shared_ptr<IGameObject> make(const std::string& name) {
    auto object = scene.create_obj();
    object->set_name(name);
    return object;
  }
  std::vector<std::string> root_names() const {
    std::vector<std::string> names;
    for (const auto& root : scene.roots) names.push_back(root->get_name());
    return names;
  }

  std::shared_ptr<RecordingObserver> observer = std::make_shared<RecordingObserver>();
  Scene scene{observer};
};

TEST_F(SceneTest, CreatedObjectIsNamedXxxAndStaysOutOfTheScene) {
  auto object = scene.create_obj();
  EXPECT_EQ(object->get_name(), "xxx");
  EXPECT_TRUE(object->get_children().empty());
  EXPECT_TRUE(object->get_parent().expired());
  EXPECT_NE(object->get_components(), nullptr);
  EXPECT_EQ(&object->scene_handle()(), &scene);
  EXPECT_TRUE(scene.roots.empty());
  EXPECT_TRUE(observer->events.empty());
}

TEST_F(SceneTest, AddWithoutParentAppendsToRootsAndTellsOnce) {
  auto a = make("a");
  auto b = make("b");
  scene.add_obj(a, nullptr);
  scene.add_obj(b, nullptr);
  EXPECT_EQ(root_names(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(observer->events, (std::vector<Event>{{"add", a.get()}, {"add", b.get()}}));
}

TEST_F(SceneTest, AddUnderGroupMovesARootObject) {
  auto group = make("group");
  auto child = make("child");
  scene.add_obj(group, nullptr);
  scene.add_obj(child, nullptr);
  observer->events.clear();

  scene.add_obj(child, group);

  EXPECT_EQ(root_names(), (std::vector<std::string>{"group"}));
  ASSERT_EQ(group->get_children().size(), 1u);
  EXPECT_EQ(group->get_children()[0], child);
  EXPECT_EQ(child->get_parent().lock(), group);
  EXPECT_EQ(observer->events, (std::vector<Event>{{"remove", child.get()}, {"add", child.get()}}));
}

// A parent that is not a group: the object goes to the root list.
class PlainObject : public IGameObject {
 public:
  using IGameObject::IGameObject;
  std::shared_ptr<IGameObject> clone() override { return nullptr; }
};

TEST_F(SceneTest, ParentThatIsNoGroupPutsTheObjectAtTheRootEnd) {
  auto plain = std::make_shared<PlainObject>([this]() -> Scene& { return scene; });
  auto a = make("a");
  scene.add_obj(make("first"), nullptr);
  scene.add_obj(a, plain);
  EXPECT_EQ(root_names(), (std::vector<std::string>{"first", "a"}));
  EXPECT_TRUE(a->get_parent().expired());
}

TEST_F(SceneTest, RemovingTheMiddleRootKeepsTheOrderOfTheOthers) {
  auto a = make("a"), b = make("b"), c = make("c");
  for (auto& object : {a, b, c}) scene.add_obj(object, nullptr);
  observer->events.clear();

  EXPECT_TRUE(scene.remove_obj(b));
  EXPECT_EQ(root_names(), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(observer->events, (std::vector<Event>{{"remove", b.get()}}));

  EXPECT_FALSE(scene.remove_obj(b));
  EXPECT_FALSE(scene.remove_obj(make("stranger")));
  EXPECT_EQ(observer->events.size(), 1u);
}

TEST_F(SceneTest, RemovingAGroupTakesItsSubtreeAlongButLeavesItIntact) {
  auto group = make("group"), child = make("child");
  scene.add_obj(group, nullptr);
  scene.add_obj(child, group);

  EXPECT_TRUE(scene.remove_obj(group));
  EXPECT_TRUE(scene.roots.empty());
  ASSERT_EQ(group->get_children().size(), 1u);
  EXPECT_EQ(child->get_parent().lock(), group);
  EXPECT_FALSE(scene.remove_obj(child));  // no longer reachable
}

TEST_F(SceneTest, RemoveFindsNestedObjectsAndAnEntryOfTheRootListItself) {
  auto group = make("group"), child = make("child"), grandchild = make("grandchild");
  scene.add_obj(group, nullptr);
  scene.add_obj(child, group);
  scene.add_obj(grandchild, child);

  EXPECT_TRUE(scene.remove_obj(grandchild));
  EXPECT_TRUE(child->get_children().empty());
  // The caller may hand in the very entry of the list being changed.
  EXPECT_TRUE(scene.remove_obj(scene.roots[0]));
  EXPECT_TRUE(scene.roots.empty());
}

TEST_F(SceneTest, ObjectMovedToTheRootsKeepsItsOldParentLink) {
  auto group = make("group"), child = make("child");
  scene.add_obj(group, nullptr);
  scene.add_obj(child, group);
  scene.add_obj(child, nullptr);
  EXPECT_TRUE(group->get_children().empty());
  EXPECT_EQ(child->get_parent().lock(), group);
  EXPECT_EQ(root_names(), (std::vector<std::string>{"group", "child"}));
}

TEST_F(SceneTest, ObjectCannotBeAddedUnderItsOwnSubtree) {
  auto group = make("group"), child = make("child");
  scene.add_obj(group, nullptr);
  scene.add_obj(child, group);
  observer->events.clear();

  EXPECT_THROW(scene.add_obj(group, group), std::invalid_argument);
  EXPECT_THROW(scene.add_obj(group, child), std::invalid_argument);
  EXPECT_EQ(root_names(), (std::vector<std::string>{"group"}));
  EXPECT_EQ(group->get_children().size(), 1u);
  EXPECT_TRUE(observer->events.empty());
}

TEST_F(SceneTest, WithTheObserverGoneTheSceneStillWorks) {
  observer.reset();
  auto a = make("a");
  scene.add_obj(a, nullptr);
  EXPECT_EQ(scene.roots.size(), 1u);
  EXPECT_TRUE(scene.remove_obj(a));
}

TEST_F(SceneTest, ChildListIsACopy) {
  auto group = make("group");
  scene.add_obj(make("child"), group);
  auto children = group->get_children();
  children.clear();
  EXPECT_EQ(group->get_children().size(), 1u);
}

TEST_F(SceneTest, CloneCopiesTheSubtreeDeeply) {
  auto grand = make("grand"), group = make("group");
  scene.add_obj(grand, nullptr);
  scene.add_obj(group, grand);
  auto first = make("first"), second = make("second");
  scene.add_obj(first, group);
  scene.add_obj(second, group);
  observer->events.clear();

  auto copy = group->clone();

  EXPECT_EQ(copy->get_name(), "group");
  EXPECT_EQ(copy->get_parent().lock(), grand);
  EXPECT_EQ(&copy->scene_handle()(), &scene);
  const auto children = copy->get_children();
  ASSERT_EQ(children.size(), 2u);
  EXPECT_NE(children[0], first);
  EXPECT_NE(children[1], second);
  EXPECT_EQ(children[0]->get_name(), "first");
  EXPECT_EQ(children[1]->get_name(), "second");
  for (const auto& child : children) EXPECT_EQ(child->get_parent().lock(), copy);
  EXPECT_EQ(group->get_children().size(), 2u);
  EXPECT_EQ(first->get_parent().lock(), group);
  EXPECT_TRUE(observer->events.empty());
  EXPECT_EQ(grand->get_children().size(), 1u);
}

TEST_F(SceneTest, DestructionLogsTheGroupLineThenTheObjectLine) {
  test::LogCapture capture(logger());
  { auto cube = make("Cube"); }
  std::vector<test::LogLine> lines;
  for (const auto& line : capture.lines()) {
    if (line.text.find("Destruct") != std::string::npos) lines.push_back(line);
  }
  EXPECT_EQ(lines, (std::vector<test::LogLine>{{spdlog::level::info, "engine", "Group Obj Destruct Cube"},
                                               {spdlog::level::info, "engine", "IGame Obj Destruct Cube"}}));
}

}  // namespace
}  // namespace corvan::engine
