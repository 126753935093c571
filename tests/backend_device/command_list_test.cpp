/*
 * Checks the command list. Commands of four kinds are added with typed payloads and read back in
 * order through a Reader that yields each command's kind and then, optionally, its payload. The
 * tests cover empty lists, dropped null meshes, payload type mismatches, skipped payloads,
 * appending another list or the list itself, and clearing.
 */
#include "backend/device/command_list.hpp"

#include <gtest/gtest.h>

#include <any>
#include <stdexcept>

using namespace corvan::backend;
using cmd_list::CommandKind;

namespace {

class CommandListTest : public ::testing::Test {
 protected:
  // The manager gets no device; the tests here only make mesh handles and compare them by pointer.
  MeshManager meshes{nullptr};
  std::shared_ptr<Mesh> mesh = meshes.create_mesh(Mesh::draw_mode_std::triangles);
  std::shared_ptr<Mesh> other_mesh = meshes.create_mesh(Mesh::draw_mode_std::triangles);
  std::shared_ptr<CommandList> list = std::make_shared<CommandList>();

  // Only x varies, so instances built from different numbers compare unequal and a wrong payload
  // would show.
  static Instance instance(float x) { return Instance{{x, 2, 3}, {1, 1, 1}, {0, 0, 0, 1}}; }
};

TEST_F(CommandListTest, EmptyListHasNothingToRead) {
  CommandList::Reader reader = list->begin();
  EXPECT_EQ(reader.remaining(), 0u);
  try {
    reader.next_kind();
    FAIL() << "an empty list gave a kind";
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "invalid vector subscript");
  }
}

TEST_F(CommandListTest, EmptyMeshHandleIsDropped) {
  // A null mesh adds no command at all, so both the size and a new reader's remaining count stay
  // 0.
  list->add_mesh(cmd_list::Mesh{nullptr, true});
  EXPECT_EQ(list->size(), 0u);
  EXPECT_EQ(list->begin().remaining(), 0u);
}

TEST_F(CommandListTest, CommandsReadBackInOrderWithEqualPayloads) {
  auto texture = std::make_shared<Texture>();
  cmd_list::Material material;
  material.ambient = {0.1f, 0.2f, 0.3f, 1.0f};
  material.shineness = 8.0f;
  material.textures[1] = texture;
  list->add_material(std::move(material));
  list->add_instance(instance(1));
  list->add_mesh(cmd_list::Mesh{mesh, false});
  // The dynamic flag chooses the kind: true reads back as DynamicMesh and false as Mesh, and
  // next_mesh serves both.
  list->add_mesh(cmd_list::Mesh{other_mesh, true});

  CommandList::Reader reader = list->begin();
  EXPECT_EQ(reader.remaining(), 4u);
  ASSERT_EQ(reader.next_kind(), CommandKind::Material);
  const cmd_list::Material read = reader.next_material();
  EXPECT_EQ(read.ambient, (std::array<float, 4>{0.1f, 0.2f, 0.3f, 1.0f}));
  EXPECT_FLOAT_EQ(read.shineness, 8.0f);
  EXPECT_EQ(read.textures[1], texture) << "the texture handle is shared, not duplicated";
  EXPECT_FALSE(read.textures[0]);
  ASSERT_EQ(reader.next_kind(), CommandKind::Instance);
  EXPECT_EQ(reader.next_instance(), instance(1));
  ASSERT_EQ(reader.next_kind(), CommandKind::Mesh);
  EXPECT_EQ(reader.next_mesh().mesh, mesh);
  ASSERT_EQ(reader.next_kind(), CommandKind::DynamicMesh);
  const cmd_list::Mesh dynamic = reader.next_mesh();
  EXPECT_EQ(dynamic.mesh, other_mesh);
  EXPECT_TRUE(dynamic.dynamic);
  EXPECT_EQ(reader.remaining(), 0u);
}

TEST_F(CommandListTest, WrongPayloadTypeLeavesTheReaderInPlace) {
  list->add_instance(instance(4));
  CommandList::Reader reader = list->begin();
  ASSERT_EQ(reader.next_kind(), CommandKind::Instance);
  // A typed read of the wrong type throws bad_any_cast without advancing, so the matching read
  // afterwards still returns the payload.
  EXPECT_THROW(reader.next_material(), std::bad_any_cast);
  EXPECT_THROW(reader.next_mesh(), std::bad_any_cast);
  EXPECT_EQ(reader.next_instance(), instance(4));
}

TEST_F(CommandListTest, DocumentedLoopSkippingEveryCommandEndsWithoutThrowing) {
  list->add_instance(instance(1));
  list->add_mesh(cmd_list::Mesh{mesh, false});
  list->add_instance(instance(2));
  // Both passes must see the same three kinds. next_kind alone moves past a command whose payload
  // is never read, and reading the first payload changes nothing, so remaining reaches 0 either
  // way.
  for (const bool take_first : {false, true}) {
    CommandList::Reader reader = list->begin();
    std::vector<CommandKind> seen;
    EXPECT_NO_THROW({
      while (reader.remaining() != 0) {
        seen.push_back(reader.next_kind());
        if (take_first && seen.size() == 1) reader.next_instance();
      }
    });
    EXPECT_EQ(seen, (std::vector<CommandKind>{CommandKind::Instance, CommandKind::Mesh, CommandKind::Instance}));
  }
}

TEST_F(CommandListTest, AppendCopiesTheOtherListAndLeavesItUnchanged) {
  list->add_instance(instance(1));
  list->add_mesh(cmd_list::Mesh{mesh, false});
  list->add_material(cmd_list::Material{});
  auto other = std::make_shared<CommandList>();
  other->add_mesh(cmd_list::Mesh{other_mesh, true});
  other->add_instance(instance(9));

  // The other list's commands are copied in after the existing three, making 3 + 2 = 5. The other
  // list keeps its 2, and its own reader still returns them.
  list->append(other);
  ASSERT_EQ(list->size(), 5u);
  EXPECT_EQ(other->size(), 2u);
  CommandList::Reader reader = list->begin();
  std::vector<CommandKind> kinds;
  while (reader.remaining() != 0) kinds.push_back(reader.next_kind());
  EXPECT_EQ(kinds, (std::vector<CommandKind>{CommandKind::Instance, CommandKind::Mesh, CommandKind::Material,
                                             CommandKind::DynamicMesh, CommandKind::Instance}));
  CommandList::Reader original = other->begin();
  ASSERT_EQ(original.next_kind(), CommandKind::DynamicMesh);
  EXPECT_EQ(original.next_mesh().mesh, other_mesh);
}

TEST_F(CommandListTest, AppendingAListToItselfDoublesItOnce) {
  list->add_instance(instance(1));
  list->add_mesh(cmd_list::Mesh{mesh, false});
  // Only the 2 commands present at the call are copied, so the list becomes 4 rather than growing
  // while it is copied.
  list->append(list);
  EXPECT_EQ(list->size(), 4u);
}

TEST_F(CommandListTest, ClearEmptiesTheList) {
  list->add_instance(instance(1));
  list->add_material(cmd_list::Material{});
  CommandList::Reader reader = list->begin();
  while (reader.remaining() != 0) reader.next_kind();
  list->clear();
  EXPECT_EQ(list->begin().remaining(), 0u);
  list->add_instance(instance(3));
  CommandList::Reader fresh = list->begin();
  ASSERT_EQ(fresh.next_kind(), CommandKind::Instance);
  EXPECT_EQ(fresh.next_instance(), instance(3));
}

}  // namespace
