// Materials, the material library and the frame's material command lists:
// plain values, no device needed.
#include "backend/scene/material.hpp"

#include <gtest/gtest.h>

#include "backend/device/sampler_manager.hpp"
#include "backend/device/texture_manager.hpp"
#include "backend/scene/material_command_lists.hpp"
#include "backend/scene/material_manager.hpp"
#include "backend/scene/mesh_primitives.hpp"
#include "support/log_capture.hpp"

namespace corvan::backend {
namespace {

// Gathers a material's parameter names in the order parameters() keeps them. After set_ambient and
// then set_alpha_discard(true) this gives {"ambient", "alpha discard"}, so tests can check both
// which properties are stored and in what order.
std::vector<std::string> parameter_names(const Material& material) {
  std::vector<std::string> names;
  for (const auto& parameter : material.parameters()) names.push_back(parameter->name());
  return names;
}

// A new material stores no parameters, so every optional getter comes back empty and sampler_for
// answers nullptr for any texture. Type, name and id come straight from the constructor arguments.
TEST(Material, FreshMaterialReportsAbsence) {
  const Material material("default", "m", 7);
  EXPECT_EQ(material.type(), "default");
  EXPECT_EQ(material.name(), "m");
  EXPECT_EQ(material.id(), 7u);
  EXPECT_FALSE(material.ambient());
  EXPECT_FALSE(material.shineness());
  EXPECT_FALSE(material.transparency());
  EXPECT_FALSE(material.alpha_discard());
  EXPECT_FALSE(material.diffuse_texture());
  EXPECT_EQ(material.sampler_for(std::make_shared<Texture>()), nullptr);
}

// A flag is kept as a parameter only while it is on. Turning it on appends it after the existing
// parameters, and turning it off removes the entry instead of storing false.
TEST(Material, FlagsAreStoredOnlyWhileOn) {
  Material material("default", "m", 1);
  material.set_ambient({1, 2, 3, 4});
  // Setting an absent flag to false adds no entry, so the list stays {"ambient"}.
  material.set_alpha_discard(false);
  EXPECT_EQ(parameter_names(material), (std::vector<std::string>{"ambient"}));
  material.set_alpha_discard(true);
  EXPECT_TRUE(material.alpha_discard());
  EXPECT_EQ(parameter_names(material), (std::vector<std::string>{"ambient", "alpha discard"}));
  material.set_alpha_discard(false);
  EXPECT_FALSE(material.alpha_discard());
  EXPECT_EQ(parameter_names(material), (std::vector<std::string>{"ambient"}));
}

// A second set_shineness overwrites the single parameter rather than adding one. The value 310 is
// stored as given even though the range metadata reports 0 to 255.
TEST(Material, ShinenessIsNotClamped) {
  Material material("default", "m", 1);
  material.set_shineness(300.0f);
  material.set_shineness(310.0f);
  EXPECT_EQ(material.shineness(), 310.0f);
  ASSERT_EQ(material.parameters().size(), 1u);
  // The cast to RangeMetaData is checked on the next line through kind() == kRange.
  const auto& range = static_cast<const material::RangeMetaData&>(*material.parameters()[0]);
  EXPECT_EQ(range.kind(), material::kRange);
  EXPECT_EQ(range.min(), 0.0);
  EXPECT_EQ(range.max(), 255.0);
}

// A sampler belongs to the texture parameter, not to the texture. set_sampler_for only acts on a
// parameter that already holds that texture. Replacing the texture keeps the parameter's sampler,
// and setting nullptr removes the parameter together with its sampler.
TEST(Material, SamplerFollowsItsTextureParameter) {
  Material material("default", "m", 1);
  auto t = std::make_shared<Texture>();
  auto u = std::make_shared<Texture>();
  auto s = std::make_shared<Sampler>();
  material.set_sampler_for(t, s);  // no parameter holds t yet: nothing happens
  EXPECT_EQ(material.sampler_for(t), nullptr);
  material.set_diffuse_texture(t);
  material.set_sampler_for(t, s);
  // Swapping t for u rebinds the same parameter, so s now answers for u and t is no longer found.
  material.set_diffuse_texture(u);
  EXPECT_EQ(material.diffuse_texture(), u);
  EXPECT_EQ(material.sampler_for(u), s) << "a new texture keeps the parameter's sampler";
  EXPECT_EQ(material.sampler_for(t), nullptr);
  material.set_diffuse_texture(nullptr);
  EXPECT_FALSE(material.diffuse_texture());
  EXPECT_EQ(material.sampler_for(u), nullptr);
  EXPECT_TRUE(material.parameters().empty());
}

// When one texture sits in two slots, set_sampler_for and sampler_for both act on the first holder
// in parameter order. Here that is the ambient texture, which was added first.
TEST(Material, OneTextureInTwoSlotsAnswersFromTheFirst) {
  Material material("default", "m", 1);
  auto t = std::make_shared<Texture>();
  auto s1 = std::make_shared<Sampler>();
  auto s2 = std::make_shared<Sampler>();
  material.set_ambient_texture(t);
  material.set_diffuse_texture(t);
  material.set_sampler_for(t, s1);
  EXPECT_EQ(material.sampler_for(t), s1);
  material.set_sampler_for(t, s2);
  EXPECT_EQ(material.sampler_for(t), s2);
  // Index 1 is the diffuse texture parameter, because the ambient texture took index 0.
  const auto& diffuse = static_cast<const material::TextureMetaData&>(*material.parameters()[1]);
  EXPECT_EQ(diffuse.sampler(), nullptr) << "only the first holder gets the sampler";
}

// A copy has the same id and equal values but its own parameter objects. Changing the copy's
// ambient therefore leaves the original at (0.1, 0.2, 0.3, 1).
TEST(Material, CopiesShareNoParameters) {
  Material original("default", "m", 3);
  original.set_ambient({0.1f, 0.2f, 0.3f, 1.0f});
  original.set_transparency(true);
  Material copy = original;
  EXPECT_EQ(copy.id(), 3u);
  EXPECT_EQ(copy.ambient(), original.ambient());
  EXPECT_TRUE(copy.transparency());
  copy.set_ambient({1, 1, 1, 1});
  EXPECT_EQ(original.ambient(), glm::vec4(0.1f, 0.2f, 0.3f, 1.0f));
  EXPECT_NE(copy.parameters()[0].get(), original.parameters()[0].get());
}

// A fresh manager already holds "default_material" with id 1 and no parameters. Name lookup is
// case-sensitive, so "Default_material" is not found.
TEST(MaterialManager, LibraryStartsWithTheDefaultMaterial) {
  MaterialManager manager;
  EXPECT_EQ(manager.materials(), (std::vector<std::string>{"default_material"}));
  auto found = manager.find_material("default_material");
  ASSERT_TRUE(found);
  EXPECT_EQ((*found)->type(), "default");
  EXPECT_EQ((*found)->id(), 1u);
  EXPECT_TRUE((*found)->parameters().empty());
  EXPECT_FALSE(manager.find_material("Default_material"));
}

// Ids rise by 2 from the default's 1, giving 3 and then 5. Pointers stay valid after 100 more
// creations. Duplicate names are allowed, and find_material returns the earliest one. The count is
// 1 default + 2 + 100 = 103.
TEST(MaterialManager, IdsAreOddAndAddressesStable) {
  MaterialManager manager;
  Material* first = manager.create_material("default", "a");
  Material* second = manager.create_material("other", "a");
  EXPECT_EQ(first->id(), 3u);
  EXPECT_EQ(second->id(), 5u);
  for (int i = 0; i < 100; ++i) manager.create_material("default", "filler");
  EXPECT_EQ(first->name(), "a");
  EXPECT_EQ(manager.find_material("a"), first) << "the first of two equal names";
  EXPECT_EQ(manager.materials().size(), 103u);
}

// create_default_material sets exactly these four parameters in this order and leaves transparency
// and alpha discard absent.
TEST(MaterialManager, DefaultMaterialValues) {
  MaterialManager manager;
  Material* material = create_default_material(manager, "Default");
  EXPECT_EQ(material->type(), "default");
  EXPECT_EQ(material->ambient(), glm::vec4(0.1f, 0.1f, 0.1f, 1.0f));
  EXPECT_EQ(material->diffuse(), glm::vec4(1.0f, 0.0f, 0.0f, 1.0f));
  EXPECT_EQ(material->specular(), glm::vec4(1.0f, 1.0f, 1.0f, 1.0f));
  EXPECT_EQ(material->shineness(), 32.0f);
  EXPECT_FALSE(material->transparency());
  EXPECT_FALSE(material->alpha_discard());
  EXPECT_EQ(parameter_names(*material), (std::vector<std::string>{"ambient", "diffuse", "specular", "shineness"}));
}

// Kinds of a merged list, for comparing whole streams.
std::vector<cmd_list::CommandKind> kinds(const CommandList& list) {
  // The loop reads each entry's payload with the next_* call that matches its kind before asking
  // for the next kind. Mesh and DynamicMesh both use next_mesh.
  std::vector<cmd_list::CommandKind> result;
  CommandList::Reader reader = list.begin();
  while (reader.remaining() > 0) {
    const auto kind = reader.next_kind();
    result.push_back(kind);
    if (kind == cmd_list::CommandKind::Material) reader.next_material();
    if (kind == cmd_list::CommandKind::Instance) reader.next_instance();
    if (kind == cmd_list::CommandKind::Mesh || kind == cmd_list::CommandKind::DynamicMesh) reader.next_mesh();
  }
  return result;
}

class CommandListsTest : public ::testing::Test {
 protected:
  std::shared_ptr<Sampler> default_sampler = std::make_shared<Sampler>();
  MaterialCommandLists lists{default_sampler};
  std::shared_ptr<MeshWrapper> mesh = std::make_shared<MeshWrapper>(MeshWrapper{std::make_shared<Mesh>(), false});
};

// An empty frame still merges to a real list, never a null pointer, and that list has zero
// entries.
TEST_F(CommandListsTest, EmptyFrameMergesToAnEmptyList) {
  auto merged = lists.merge();
  ASSERT_TRUE(merged);
  EXPECT_EQ(merged->size(), 0u);
}

// Materials are grouped by type, and the groups merge in type-name order. Inside a group, each
// material is followed by the instances and meshes that arrived after it. Trace: alpha a gives
// Instance and Mesh, alpha a2 gives DynamicMesh, and zeta z gives Mesh.
TEST_F(CommandListsTest, TypesMergeInNameOrderAndKeepArrivalOrder) {
  using K = cmd_list::CommandKind;
  lists.add_material(Material("zeta", "z", 1));
  lists.add_mesh(mesh);
  lists.add_material(Material("alpha", "a", 3));
  lists.add_instance(Instance{});
  lists.add_mesh(mesh);
  lists.add_material(Material("alpha", "a2", 5));
  lists.add_mesh(std::make_shared<MeshWrapper>(MeshWrapper{std::make_shared<Mesh>(), true}));
  EXPECT_EQ(kinds(*lists.merge()),
            (std::vector<K>{K::Material, K::Instance, K::Mesh, K::Material, K::DynamicMesh, K::Material, K::Mesh}));
}

// Colours a material leaves unset come out as zeros, and unset shineness comes out as 1. Texture
// slots 0 to 2 get the default sampler, while slot 3 gets none. A slot that holds a texture but no
// sampler keeps an empty sampler. plain is read before textured because both have type "default"
// and plain arrived first.
TEST_F(CommandListsTest, MaterialRecordDefaultsAndSamplers) {
  Material plain("default", "plain", 1);
  Material textured("default", "textured", 3);
  textured.set_diffuse(glm::vec4(0.5f, 0.25f, 1.0f, 1.0f));
  textured.set_diffuse_texture(std::make_shared<Texture>());
  lists.add_material(plain);
  lists.add_material(textured);
  const auto merged = lists.merge();
  CommandList::Reader reader = merged->begin();
  // This call steps past the Material kind; its value is not checked here.
  reader.next_kind();
  const cmd_list::Material a = reader.next_material();
  EXPECT_EQ(a.ambient, (std::array<float, 4>{0, 0, 0, 0}));
  EXPECT_EQ(a.shineness, 1.0f);
  for (const auto& texture : a.textures) EXPECT_EQ(texture, nullptr);
  EXPECT_EQ(a.samplers[0], default_sampler);
  EXPECT_EQ(a.samplers[1], default_sampler);
  EXPECT_EQ(a.samplers[2], default_sampler);
  EXPECT_EQ(a.samplers[3], nullptr);
  reader.next_kind();
  const cmd_list::Material b = reader.next_material();
  EXPECT_EQ(b.diffuse, (std::array<float, 4>{0.5f, 0.25f, 1.0f, 1.0f}));
  EXPECT_NE(b.textures[1], nullptr);
  EXPECT_EQ(b.samplers[1], nullptr) << "a texture without sampler keeps an empty one";
  EXPECT_EQ(b.samplers[0], default_sampler);
}

// clear empties the lists and forgets the current material, so add_mesh and add_instance return
// false until a material is added again. A list merged before clear keeps its two entries, the
// material and the mesh.
TEST_F(CommandListsTest, ClearStartsTheNextFrameWithoutAMaterial) {
  lists.add_material(Material("default", "m", 1));
  EXPECT_TRUE(lists.add_mesh(mesh));
  auto before = lists.merge();
  lists.clear();
  EXPECT_EQ(lists.merge()->size(), 0u);
  EXPECT_EQ(before->size(), 2u) << "a merged list outlives clear";
  EXPECT_FALSE(lists.add_mesh(mesh)) << "no material yet in this frame";
  EXPECT_FALSE(lists.add_instance(Instance{}));
  EXPECT_EQ(lists.merge()->size(), 0u);
}

// Each frame merges to exactly material, instance and mesh, because clear stops entries from
// piling up over the five frames.
TEST_F(CommandListsTest, ListsDoNotGrowFromFrameToFrame) {
  for (int frame = 0; frame < 5; ++frame) {
    lists.add_material(Material("default", "m", 1));
    lists.add_instance(Instance{});
    lists.add_mesh(mesh);
    EXPECT_EQ(lists.merge()->size(), 3u) << "frame " << frame;
    lists.clear();
  }
}

// Each set_skeleton call logs one error line and adds nothing, so the merge holds only the
// material.
TEST_F(CommandListsTest, SkeletonIsLoggedAndChangesNothing) {
  test::LogCapture log(logger());
  lists.add_material(Material("default", "m", 1));
  lists.set_skeleton();
  lists.set_skeleton();
  EXPECT_EQ(lists.merge()->size(), 1u);
  EXPECT_EQ(log.count("Set Skeleton not set in mat commandlist", spdlog::level::err), 2u);
}

}  // namespace
}  // namespace corvan::backend
