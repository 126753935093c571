/*
 * Tests the scene's object tree. create_obj makes a detached object bound to the scene. add_obj
 * puts an object at the roots or under a group, moving it if it was already placed and telling the
 * observer remove then add. remove_obj finds an object and takes it out together with its subtree.
 * Other tests cover remove_roots and clone. RecordingObserver records each call as a kind and a
 * raw pointer, so tests compare exact call sequences. Several tests keep a child while its group
 * is out of the scene, leaving an object held by two lists, and pin how add, remove and the search
 * behave then. CountedGroup counts reads of child lists, to show that changes around one object
 * leave the rest of a large scene alone.
 */
#include "engine/scene/scene.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/scene/game_object.hpp"
#include "engine/scene/logger.hpp"
#include "support/log_capture.hpp"

namespace corvan::engine {
namespace {

// The raw pointer serves only to tell objects apart; the tests keep the objects alive.
struct Event {
  std::string kind;
  const IGameObject* object;
  // The default comparison checks both the kind and the pointer, so an event for the wrong object
  // fails.
  bool operator==(const Event&) const = default;
};

class RecordingObserver : public scene_::IObjObserver {
 public:
  // Each add and remove the scene reports becomes one Event, in call order.
  void on_add(const std::shared_ptr<IGameObject>& object) override { events.push_back({"add", object.get()}); }
  void on_remove(const std::shared_ptr<IGameObject>& object) override { events.push_back({"remove", object.get()}); }
  std::vector<Event> events;
};

class SceneTest : public ::testing::Test {
 protected:
  // Creates and names an object without adding it to the scene, so the observer is not told.
  std::shared_ptr<IGameObject> make(const std::string& name) {
    auto object = scene.create_obj();
    object->set_name(name);
    return object;
  }
  // Root names in list order, so tests check order as well as membership.
  std::vector<std::string> root_names() const {
    std::vector<std::string> names;
    for (const auto& root : scene.roots) names.push_back(root->get_name());
    return names;
  }

  // Declared before the scene, so it exists when the scene is built with it.
  std::shared_ptr<RecordingObserver> observer = std::make_shared<RecordingObserver>();
  // The other fixture passes the scene a std::weak_ptr, so dropping the observer leaves the scene
  // without one.
  Scene scene{observer};
};

TEST_F(SceneTest, CreatedObjectIsNamedXxxAndStaysOutOfTheScene) {
  auto object = scene.create_obj();
  EXPECT_EQ(object->get_name(), "xxx");
  EXPECT_TRUE(object->get_children().empty());
  // A new object has no parent yet.
  EXPECT_TRUE(object->get_parent().expired());
  EXPECT_NE(object->get_components(), nullptr);
  // The scene handle is callable and gives back this scene.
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
  // Each add is told once, in the order the adds were made.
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
  // Moving a root under a group is told as a remove followed by an add.
  EXPECT_EQ(observer->events, (std::vector<Event>{{"remove", child.get()}, {"add", child.get()}}));
}

// A parent that is not a group: the object goes to the root list.
class PlainObject : public IGameObject {
 public:
  using IGameObject::IGameObject;
  // Not a GroupObject, so the scene treats it as a parent that cannot hold children.
  std::shared_ptr<IGameObject> clone() override { return nullptr; }
};

TEST_F(SceneTest, ParentThatIsNoGroupPutsTheObjectAtTheRootEnd) {
  // plain is built straight from a handle and is never placed in the scene.
  auto plain = std::make_shared<PlainObject>([this]() -> Scene& { return scene; });
  auto a = make("a");
  scene.add_obj(make("first"), nullptr);
  scene.add_obj(a, plain);
  EXPECT_EQ(root_names(), (std::vector<std::string>{"first", "a"}));
  // No parent link is set when the object falls back to the roots.
  EXPECT_TRUE(a->get_parent().expired());
}

TEST_F(SceneTest, RemovingTheMiddleRootKeepsTheOrderOfTheOthers) {
  auto a = make("a"), b = make("b"), c = make("c");
  for (auto& object : {a, b, c}) scene.add_obj(object, nullptr);
  observer->events.clear();

  EXPECT_TRUE(scene.remove_obj(b));
  EXPECT_EQ(root_names(), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(observer->events, (std::vector<Event>{{"remove", b.get()}}));

  // A second removal finds nothing and returns false.
  EXPECT_FALSE(scene.remove_obj(b));
  EXPECT_FALSE(scene.remove_obj(make("stranger")));
  // Removals that fail are not told to the observer.
  EXPECT_EQ(observer->events.size(), 1u);
}

TEST_F(SceneTest, RemovingAGroupTakesItsSubtreeAlongButLeavesItIntact) {
  auto group = make("group"), child = make("child");
  scene.add_obj(group, nullptr);
  scene.add_obj(child, group);

  EXPECT_TRUE(scene.remove_obj(group));
  EXPECT_TRUE(scene.roots.empty());
  // Removing the group leaves its child list and the child's parent link as they were.
  ASSERT_EQ(group->get_children().size(), 1u);
  EXPECT_EQ(child->get_parent().lock(), group);
  // The child is reachable only through the group, which is no longer in the scene.
  EXPECT_FALSE(scene.remove_obj(child));  // no longer reachable
}

TEST_F(SceneTest, RemoveFindsNestedObjectsAndAnEntryOfTheRootListItself) {
  auto group = make("group"), child = make("child"), grandchild = make("grandchild");
  scene.add_obj(group, nullptr);
  scene.add_obj(child, group);
  scene.add_obj(grandchild, child);

  // Found two levels down, and taken out of its parent's list.
  EXPECT_TRUE(scene.remove_obj(grandchild));
  EXPECT_TRUE(child->get_children().empty());
  // The caller may hand in the very entry of the list being changed.
  EXPECT_TRUE(scene.remove_obj(scene.roots[0]));
  // The entry was passed by reference into the list being changed, and the removal still
  // completes.
  EXPECT_TRUE(scene.roots.empty());
}

TEST_F(SceneTest, ObjectMovedToTheRootsKeepsItsOldParentLink) {
  auto group = make("group"), child = make("child");
  scene.add_obj(group, nullptr);
  scene.add_obj(child, group);
  // Moved to the roots, the child leaves the group's list.
  scene.add_obj(child, nullptr);
  EXPECT_TRUE(group->get_children().empty());
  // The old parent link stays, even though the group no longer lists the child.
  EXPECT_EQ(child->get_parent().lock(), group);
  EXPECT_EQ(root_names(), (std::vector<std::string>{"group", "child"}));
}

TEST_F(SceneTest, ObjectCannotBeAddedUnderItsOwnSubtree) {
  auto group = make("group"), child = make("child");
  scene.add_obj(group, nullptr);
  scene.add_obj(child, group);
  observer->events.clear();

  // An object under itself and an object under its own child are both refused.
  EXPECT_THROW(scene.add_obj(group, group), std::invalid_argument);
  EXPECT_THROW(scene.add_obj(group, child), std::invalid_argument);
  EXPECT_EQ(root_names(), (std::vector<std::string>{"group"}));
  EXPECT_EQ(group->get_children().size(), 1u);
  // A refused add changes no list and tells the observer nothing.
  EXPECT_TRUE(observer->events.empty());
}

TEST_F(SceneTest, WithTheObserverGoneTheSceneStillWorks) {
  observer.reset();
  auto a = make("a");
  scene.add_obj(a, nullptr);
  EXPECT_EQ(scene.roots.size(), 1u);
  // Adding and removing work with no observer to tell.
  EXPECT_TRUE(scene.remove_obj(a));
}

TEST_F(SceneTest, ChildListIsACopy) {
  auto group = make("group");
  scene.add_obj(make("child"), group);
  // get_children returns a copy, so clearing it leaves the group's list alone.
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

  // Cloning a group copies its subtree but does not place the copy in the scene.
  auto copy = group->clone();

  EXPECT_EQ(copy->get_name(), "group");
  // The copy takes the same parent link, yet grand's list still holds one child, so the copy is
  // not in it.
  EXPECT_EQ(copy->get_parent().lock(), grand);
  EXPECT_EQ(&copy->scene_handle()(), &scene);
  const auto children = copy->get_children();
  ASSERT_EQ(children.size(), 2u);
  // The children are new objects with the same names, and each links back to the copy.
  EXPECT_NE(children[0], first);
  EXPECT_NE(children[1], second);
  EXPECT_EQ(children[0]->get_name(), "first");
  EXPECT_EQ(children[1]->get_name(), "second");
  for (const auto& child : children) EXPECT_EQ(child->get_parent().lock(), copy);
  EXPECT_EQ(group->get_children().size(), 2u);
  EXPECT_EQ(first->get_parent().lock(), group);
  // Cloning tells the observer nothing.
  EXPECT_TRUE(observer->events.empty());
  EXPECT_EQ(grand->get_children().size(), 1u);
}

TEST_F(SceneTest, ObjectMovedBetweenGroupsLeavesTheFirstOne) {
  auto first = make("first"), second = make("second"), child = make("child"), grandchild = make("grandchild");
  scene.add_obj(first, nullptr);
  scene.add_obj(second, nullptr);
  scene.add_obj(child, first);
  scene.add_obj(grandchild, child);
  observer->events.clear();

  // The moved child takes its grandchild along and leaves first's list.
  scene.add_obj(child, second);

  EXPECT_TRUE(first->get_children().empty());
  EXPECT_EQ(second->get_children(), std::vector<std::shared_ptr<IGameObject>>{child});
  EXPECT_EQ(child->get_children(), std::vector<std::shared_ptr<IGameObject>>{grandchild});
  EXPECT_EQ(child->get_parent().lock(), second);
  EXPECT_EQ(observer->events, (std::vector<Event>{{"remove", child.get()}, {"add", child.get()}}));
  // Refused because second would end up under its own grandchild.
  EXPECT_THROW(scene.add_obj(second, grandchild), std::invalid_argument);
  // Back under the first group, the moved subtree is searched from there.
  scene.add_obj(child, first);
  // Found through first again after the move back.
  EXPECT_TRUE(scene.remove_obj(grandchild));
  EXPECT_TRUE(child->get_children().empty());
  EXPECT_EQ(root_names(), (std::vector<std::string>{"first", "second"}));
}

// A group taken out of the scene keeps its children; an object placed while
// its old group was out is then held by two lists, or twice by one.
TEST_F(SceneTest, AnObjectHeldByTwoListsLosesEveryEntryTheSceneReaches) {
  auto group = make("group"), child = make("child");
  scene.add_obj(group, nullptr);
  scene.add_obj(child, group);
  // The group is out, but it keeps child in its list.
  scene.remove_obj(group);
  // Only lists reachable from the scene are searched, so child is now in the roots and in the
  // group's list.
  scene.add_obj(child, nullptr);  // the group's list is not searched
  scene.add_obj(group, nullptr);
  ASSERT_EQ(root_names(), (std::vector<std::string>{"child", "group"}));
  ASSERT_EQ(group->get_children(), std::vector<std::shared_ptr<IGameObject>>{child});
  // group holds child, so putting group under child would make a loop.
  EXPECT_THROW(scene.add_obj(group, child), std::invalid_argument);
  observer->events.clear();

  // One removal takes child out of both lists but tells the observer only once.
  EXPECT_TRUE(scene.remove_obj(child));
  EXPECT_EQ(root_names(), (std::vector<std::string>{"group"}));
  EXPECT_TRUE(group->get_children().empty());
  EXPECT_EQ(observer->events, (std::vector<Event>{{"remove", child.get()}}));
  EXPECT_FALSE(scene.remove_obj(child));
  // Held by no list any more, it is placed as a new object would be.
  scene.add_obj(child, group);
  // The events were not cleared after the removal above, so the first entry is that removal and
  // placing child adds only one add.
  EXPECT_EQ(observer->events, (std::vector<Event>{{"remove", child.get()}, {"add", child.get()}}));
  EXPECT_EQ(group->get_children(), std::vector<std::shared_ptr<IGameObject>>{child});
}

TEST_F(SceneTest, AListHoldingAnObjectTwiceLosesOneEntryEachTime) {
  auto group = make("group"), child = make("child");
  scene.add_obj(group, nullptr);
  scene.add_obj(child, group);
  scene.remove_obj(group);
  // The group's own entry for child cannot be found, so a second entry for child is added to its
  // list.
  scene.add_obj(child, group);  // the group is out: its entry is not found
  scene.add_obj(group, nullptr);
  ASSERT_EQ(group->get_children().size(), 2u);
  observer->events.clear();

  // Each removal drops one entry and tells one remove.
  EXPECT_TRUE(scene.remove_obj(child));
  EXPECT_EQ(group->get_children(), std::vector<std::shared_ptr<IGameObject>>{child});
  EXPECT_TRUE(scene.remove_obj(child));
  EXPECT_TRUE(group->get_children().empty());
  EXPECT_FALSE(scene.remove_obj(child));
  EXPECT_EQ(observer->events, (std::vector<Event>{{"remove", child.get()}, {"remove", child.get()}}));
}

TEST_F(SceneTest, ObjectsOfOtherScenesStayInTheirLists) {
  auto shared = make("shared"), left_behind = make("left behind");
  Scene other{observer};
  // shared starts as a root of another scene.
  other.add_obj(shared, nullptr);
  {
    // This scene is destroyed at once, but left_behind keeps its own handle.
    Scene gone{observer};
    gone.add_obj(left_behind, nullptr);
  }
  observer->events.clear();

  // Only add events follow, because an object in another scene's list is not searched for or taken
  // out.
  scene.add_obj(shared, nullptr);
  scene.add_obj(left_behind, nullptr);

  EXPECT_EQ(observer->events, (std::vector<Event>{{"add", shared.get()}, {"add", left_behind.get()}}));
  EXPECT_EQ(other.roots, std::vector<std::shared_ptr<IGameObject>>{shared});
  EXPECT_TRUE(scene.remove_obj(shared));
  // Removal from this scene does not touch the other scene's list.
  EXPECT_EQ(other.roots, std::vector<std::shared_ptr<IGameObject>>{shared});
  EXPECT_TRUE(other.remove_obj(shared));
  EXPECT_FALSE(other.remove_obj(shared));
}

// remove_roots against remove_obj on each root in turn, on two scenes built
// alike: the same lists and the same removals told, by name.
TEST(SceneRemoveRoots, DoesWhatRemovingEachRootInTurnDoes) {
  // Makes a named object without placing it.
  const auto named = [](Scene& scene, const std::string& name) {
    auto object = scene.create_obj();
    object->set_name(name);
    return object;
  };
  struct Case {
    const char* name;
    std::function<void(Scene&, std::vector<std::shared_ptr<IGameObject>>&)> build;
    std::vector<std::string> told;
  };
  const Case cases[] = {
      {"no roots", [](Scene&, auto&) {}, {}},
      {"roots with subtrees",
       [&](Scene& scene, auto& kept) {
         for (const char* name : {"a", "b", "c"}) kept.push_back(named(scene, name));
         kept.push_back(named(scene, "child"));
         // Roots a, b and c, with child under b, so the removal takes child along inside b.
         for (int i = 0; i < 3; ++i) scene.add_obj(kept[i], nullptr);
         scene.add_obj(kept[3], kept[1]);
       },
       {"remove a", "remove b", "remove c"}},
      {"a root that a group holds too",
       [&](Scene& scene, auto& kept) {
         kept = {named(scene, "group"), named(scene, "child"), named(scene, "last")};
         scene.add_obj(kept[0], nullptr);
         scene.add_obj(kept[1], kept[0]);
         scene.remove_obj(kept[0]);
         // child ends up both as a root and in group's list, as in the two-list test above.
         scene.add_obj(kept[1], nullptr);
         scene.add_obj(kept[0], nullptr);
         scene.add_obj(kept[2], nullptr);
       },
       {"remove child", "remove group", "remove last"}},
  };
  const auto names = [](const std::vector<std::shared_ptr<IGameObject>>& list) {
    std::vector<std::string> result;
    for (const auto& object : list) result.push_back(object->get_name());
    return result;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Index 0 holds the results of remove_roots and index 1 those of the one-by-one removal. lists
    // gives each kept object's child names, and told gives the events by name.
    std::vector<std::string> lists[2], told[2];
    for (int way = 0; way < 2; ++way) {
      const auto observer = std::make_shared<RecordingObserver>();
      // Each way builds a fresh scene, so the two runs do not share state.
      Scene scene{observer};
      std::vector<std::shared_ptr<IGameObject>> kept;
      c.build(scene, kept);
      observer->events.clear();
      if (way == 0) {
        scene.remove_roots();
      } else {
        // The roots are copied before the loop, because each remove_obj changes scene.roots.
        for (const auto& root : std::vector(scene.roots)) scene.remove_obj(root);
      }
      EXPECT_TRUE(scene.roots.empty());
      for (const auto& object : kept) {
        // The child names of each kept object show whether both ways left the same subtrees
        // behind.
        lists[way].push_back(object->get_name() + ": " + testing::PrintToString(names(object->get_children())));
      }
      for (const Event& event : observer->events) told[way].push_back(event.kind + " " + event.object->get_name());
    }
    EXPECT_EQ(lists[0], lists[1]);
    EXPECT_EQ(told[0], c.told);
    EXPECT_EQ(told[1], c.told);
  }
}

// A group that counts how often its child list is looked at.
class CountedGroup : public GroupObject {
 public:
  // looks_ refers to the test's counter, which must outlive the group.
  CountedGroup(const SceneHandle& scene, std::size_t& looks) : GroupObject(scene), looks_(looks) {}
  std::span<const std::shared_ptr<IGameObject>> children_view() const override {
    // Every read of the child list is counted, including reads made by the scene's searches.
    ++looks_;
    return GroupObject::children_view();
  }

 private:
  std::size_t& looks_;
};

TEST_F(SceneTest, ChangesAroundOneObjectLookAtNoOtherListOfALargeScene) {
  constexpr int kRoots = 1000;
  std::size_t looks = 0;
  const SceneHandle handle = [this]() -> Scene& { return scene; };
  const auto counted = [&] { return std::make_shared<CountedGroup>(handle, looks); };
  std::vector<std::shared_ptr<IGameObject>> groups;
  for (int i = 0; i < kRoots; ++i) {
    groups.push_back(counted());
    scene.add_obj(groups.back(), nullptr);
    // Each root group gets one counted child, so the scene has 2000 groups.
    scene.add_obj(counted(), groups.back());
  }
  // The child of the middle root, placed deep enough that finding it without a parent link would
  // mean a search.
  const auto deep = groups[kRoots / 2]->get_children()[0];
  const auto object = counted();
  // Counting starts only now, so building the scene does not count.
  looks = 0;

  scene.add_obj(object, nullptr);
  scene.add_obj(object, deep);
  scene.add_obj(object, groups[kRoots - 1]);
  EXPECT_THROW(scene.add_obj(groups[kRoots - 1], object), std::invalid_argument);
  EXPECT_TRUE(scene.remove_obj(object));
  EXPECT_FALSE(scene.remove_obj(object));
  EXPECT_TRUE(scene.remove_obj(deep));
  // Adding, moving, the loop check and removing together read at most two child lists out of the
  // scene's thousands.
  EXPECT_LE(looks, 2u);

  // An object held by two lists is searched for through the whole scene.
  scene.add_obj(deep, nullptr);
  scene.add_obj(object, deep);
  // deep is out while object stays in its list; object is then also added to the roots.
  scene.remove_obj(deep);
  scene.add_obj(object, nullptr);
  scene.add_obj(deep, nullptr);
  looks = 0;
  // object is in two lists, so removing it reads at least one child list for each of the 1000
  // roots.
  EXPECT_TRUE(scene.remove_obj(object));
  EXPECT_TRUE(deep->get_children().empty());
  EXPECT_GE(looks, std::size_t{kRoots});
}

TEST_F(SceneTest, DestructionLogsTheGroupLineThenTheObjectLine) {
  test::LogCapture capture(logger());
  { auto cube = make("Cube"); }
  std::vector<test::LogLine> lines;
  for (const auto& line : capture.lines()) {
    // Only destructor lines are kept, so other engine logging does not affect the check.
    if (line.text.find("Destruct") != std::string::npos) lines.push_back(line);
  }
  // The group line comes first because a derived destructor runs before its base's.
  EXPECT_EQ(lines, (std::vector<test::LogLine>{{spdlog::level::info, "engine", "Group Obj Destruct Cube"},
                                               {spdlog::level::info, "engine", "IGame Obj Destruct Cube"}}));
}

}  // namespace
}  // namespace corvan::engine
