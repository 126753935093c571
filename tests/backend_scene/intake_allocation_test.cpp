// The per-frame draw intake reuses its storage: once the lists have grown to a
// frame's size, a steady frame allocates nothing, while merged lists that
// someone still holds keep their commands.
#include <gtest/gtest.h>

#include <utility>

#include "backend/scene/material.hpp"
#include "backend/scene/material_command_lists.hpp"
#include "backend/scene/mesh_primitives.hpp"
#include "support/thread_allocations.hpp"

namespace corvan::backend {
namespace {

template <class Work>
std::size_t allocations_of(Work&& work) {
  return test::thread_allocations::of(std::forward<Work>(work));
}

// The frames' materials are of several types, merged into one list, or of
// one type, whose list is handed out as it is.
class IntakeAllocationTest : public ::testing::TestWithParam<std::vector<const char*>> {
 protected:
  std::shared_ptr<Sampler> sampler = std::make_shared<Sampler>();
  MaterialCommandLists lists{sampler};
  std::shared_ptr<MeshWrapper> mesh = std::make_shared<MeshWrapper>(MeshWrapper{std::make_shared<Mesh>(), false});
  std::vector<Material> materials = [this] {
    std::vector<Material> made;
    for (const char* type : GetParam()) {
      made.emplace_back(type, "m", static_cast<std::uint32_t>(made.size()));
      made.back().set_ambient({0.5f, 0.5f, 0.5f, 1.0f});
      made.back().set_diffuse_texture(std::make_shared<Texture>());
    }
    return made;
  }();

  // One frame as the engine hands it over and the cameras take it: the
  // merged list stays held (by the passes) until the next frame's merge.
  void frame(int draws, std::shared_ptr<CommandList>& held) {
    for (int i = 0; i < draws; ++i) {
      lists.add_material(materials[static_cast<std::size_t>(i) % materials.size()]);
      lists.add_instance(Instance{{static_cast<float>(i), 0, 0}, {1, 1, 1}, {0, 0, 0, 1}});
      lists.add_mesh(mesh);
    }
    std::shared_ptr<CommandList> merged = lists.merge();
    held = std::move(merged);
    lists.clear();
  }
};

TEST_P(IntakeAllocationTest, SteadyFramesAllocateNothing) {
  std::shared_ptr<CommandList> held;
  for (int warm = 0; warm < 4; ++warm) frame(1000, held);
  for (int steady = 0; steady < 5; ++steady) {
    EXPECT_EQ(allocations_of([&] { frame(1000, held); }), 0u) << "steady frame " << steady;
    EXPECT_EQ(held->size(), 3000u);
  }
  // A smaller frame fits the storage a larger one left.
  EXPECT_EQ(allocations_of([&] { frame(10, held); }), 0u);
  EXPECT_EQ(held->size(), 30u);
}

TEST_P(IntakeAllocationTest, AMergedListStillHeldIsNeverRefilled) {
  std::shared_ptr<CommandList> held;
  frame(3, held);
  std::vector<std::shared_ptr<CommandList>> kept;
  for (int i = 0; i < 6; ++i) {
    kept.push_back(held);
    frame(i + 1, held);
  }
  kept.push_back(held);
  for (std::size_t i = 0; i < kept.size(); ++i) {
    const std::size_t draws = i == 0 ? 3 : i;
    EXPECT_EQ(kept[i]->size(), 3 * draws) << "list of frame " << i;
    for (std::size_t j = 0; j < i; ++j) EXPECT_NE(kept[i], kept[j]) << "a held list was handed out again";
  }
}

TEST(IntakeAllocation, AClearedListRefilledAllocatesNothing) {
  const auto mesh = std::make_shared<MeshWrapper>(MeshWrapper{std::make_shared<Mesh>(), false});
  auto list = std::make_shared<CommandList>();
  const auto fill = [&] {
    for (int i = 0; i < 100; ++i) {
      list->add_material(cmd_list::Material{});
      list->add_instance(Instance{});
      list->add_mesh(cmd_list::Mesh{mesh->mesh, i % 2 == 0});
    }
  };
  fill();
  list->clear();
  EXPECT_EQ(allocations_of([&] {
              fill();
              list->clear();
              fill();
            }),
            0u);
  EXPECT_EQ(list->size(), 300u);
}

INSTANTIATE_TEST_SUITE_P(Types, IntakeAllocationTest,
                         ::testing::Values(std::vector<const char*>{"default", "glass", "default", "metal"},
                                           std::vector<const char*>{"default", "default"}));

}  // namespace
}  // namespace corvan::backend
