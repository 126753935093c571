// Pass declarations, ordering and texture sharing of the render graph,
// exercised without a device: no texture is made here.
#include <gtest/gtest.h>

#include <boost/config.hpp>
#include <boost/graph/exception.hpp>
#include <functional>
#include <string>
#include <vector>

#include "backend/device/errors.hpp"
#include "backend/graph/graph_compiler.hpp"
#include "backend/graph/pass_builder.hpp"

namespace corvan::backend {
namespace {

AttachmentDesc colour_attachments(std::uint32_t count, texture::sample_bits samples = texture::sample_bits::x1) {
  AttachmentDesc desc;
  desc.size = {64, 32};
  desc.colour_format = utils::pix::RGBA8;
  desc.colour_count = count;
  desc.colour_samples = samples;
  return desc;
}

AttachmentDesc depth_attachment() {
  AttachmentDesc desc;
  desc.size = {64, 32};
  desc.depth_format = utils::pix::Depth24Stencil8;
  desc.depth_count = 1;
  return desc;
}

// The graph's declaration side, as the render graph wires it.
struct Declarations {
  TargetTable targets;
  PassMap passes;
  ResourceRegistry registry{nullptr};
  PassBuilder builder{&targets, &passes, &registry};
  GraphCompiler compiler{nullptr, nullptr, &registry, &targets};

  // try_emplace keeps an existing pass of the same name, so a second add_pass with that name runs
  // its setup again on the same PassData and adds more declarations to that pass.
  // MutualReadsAreACycle relies on this. The current pass is set before setup so that the builder
  // can attribute setup's declarations to this pass. It is cleared afterwards so that no later
  // declaration is attributed to it. A copy of the pass's data is returned.
  PassData add_pass(const std::string& name, const std::function<void(IPassBuilder&, PassData&)>& setup) {
    RenderPassWrap& pass = passes.try_emplace(name, nullptr, &registry).first->second;
    builder.set_current_pass(name);
    setup(builder, pass.data);
    builder.set_current_pass(std::nullopt);
    return pass.data;
  }

  // A handle no pass created, as an import makes one.
  RenderGraphTarget external() { return targets.add_entry(); }

  // order_passes also fills compiler.groups(), so the texture-sharing tests call order() before
  // they read the groups.
  std::vector<std::string> order() {
    compiler.order_passes(builder, passes);
    return compiler.pass_order();
  }
};

// Inheriting Declarations lets the TEST_F bodies call add_pass, external and order directly on the
// fixture.
class GraphDeclarations : public ::testing::Test, public Declarations {};

// Two colour attachments and one depth give three tokens. Colour tokens come first as P_c_0 and
// P_c_1, then the depth token P_d_0, with ids n, n+1 and n+2. The whole creation is a single usage
// entry whose creator is P, and the clear colour is stored on the pass's configuration.
TEST_F(GraphDeclarations, AttachmentsAreNamedAfterTheirPassWithConsecutiveTokens) {
  RenderGraphTarget made;
  add_pass("P", [&](IPassBuilder& b, PassData& data) {
    AttachmentDesc desc = colour_attachments(2);
    desc.depth_format = utils::pix::Depth24Stencil8;
    desc.depth_count = 1;
    RenderPassConfig config;
    config.clear_colour = std::array<float, 4>{1, 0, 0, 1};
    made = b.create_attachments(desc, config);
    data.output = made;
  });
  ASSERT_EQ(made.tokens.size(), 3u);
  EXPECT_EQ(made.tokens[0].name, "P_c_0");
  EXPECT_EQ(made.tokens[1].name, "P_c_1");
  EXPECT_EQ(made.tokens[2].name, "P_d_0");
  EXPECT_EQ(made.tokens[1].id, made.tokens[0].id + 1);
  EXPECT_EQ(made.tokens[2].id, made.tokens[0].id + 2);
  ASSERT_EQ(made.colour.size(), 2u);
  ASSERT_TRUE(made.depth.has_value());
  EXPECT_EQ(made.depth->name, "P_d_0");
  EXPECT_EQ(registry.desc(made.depth->id).kind, kDepthStencilKind);
  EXPECT_TRUE(registry.desc(made.tokens[0].id).transient);
  ASSERT_EQ(builder.usages().size(), 1u);
  EXPECT_EQ(builder.usages()[0].creator, "P");
  EXPECT_TRUE(passes.at("P").configuration.clear_colour.has_value());
}

// A depth count of 2 is refused with InvalidConfigError only after the colour token is registered.
// That token is id 1 because a fresh registry starts its ids at 1.
TEST_F(GraphDeclarations, RefusedAttachmentsThrowWhatTheyMust) {
  EXPECT_THROW(add_pass("two_depths",
                        [](IPassBuilder& b, PassData&) {
                          AttachmentDesc desc = colour_attachments(1);
                          desc.depth_format = utils::pix::Depth24Stencil8;
                          desc.depth_count = 2;
                          b.create_attachments(desc, {});
                        }),
               excpt::InvalidConfigError);
  // The colour token made before the refusal stays registered.
  EXPECT_EQ(registry.desc(1).name, "two_depths_c_0");

  // A depth format given as the colour format is refused with std::invalid_argument.
  EXPECT_THROW(add_pass("depth_as_colour",
                        [](IPassBuilder& b, PassData&) {
                          AttachmentDesc desc = colour_attachments(1);
                          desc.colour_format = utils::pix::Depth16;
                          b.create_attachments(desc, {});
                        }),
               std::invalid_argument);
  // A colour format given as the depth format is refused the same way.
  EXPECT_THROW(add_pass("colour_as_depth",
                        [](IPassBuilder& b, PassData&) {
                          AttachmentDesc desc = depth_attachment();
                          desc.depth_format = utils::pix::RGBA8;
                          b.create_attachments(desc, {});
                        }),
               std::invalid_argument);
  // Without colour attachments the colour format is not looked at.
  EXPECT_NO_THROW(add_pass("no_colour", [](IPassBuilder& b, PassData&) {
    AttachmentDesc desc = depth_attachment();
    desc.colour_format = utils::pix::Depth16;
    b.create_attachments(desc, {});
  }));
}

// The numbering runs across passes in declaration order. For the created handle, the creation
// itself is in neither list, and its accesses are numbered from 1: B reads at 1, C writes at 2 and
// D reads at 3. For the imported handle, the first access is numbered 0.
TEST_F(GraphDeclarations, AccessesAreNumberedInDeclarationOrder) {
  RenderGraphTarget made;
  add_pass("A", [&](IPassBuilder& b, PassData&) { made = b.create_attachments(colour_attachments(1), {}); });
  add_pass("B", [&](IPassBuilder& b, PassData&) { b.read(made); });
  add_pass("C", [&](IPassBuilder& b, PassData&) { b.write(made, {}); });
  add_pass("D", [&](IPassBuilder& b, PassData&) { b.read(made); });
  const RenderGraphTarget seen_first = external();
  add_pass("E", [&](IPassBuilder& b, PassData&) { b.read(seen_first); });

  const auto& usages = builder.usages();
  ASSERT_EQ(usages.size(), 2u);
  EXPECT_EQ(usages[0].creator, "A");
  ASSERT_EQ(usages[0].reads.size(), 2u);
  EXPECT_EQ(usages[0].reads[0].order, 1u);
  EXPECT_EQ(usages[0].writes.at(0).order, 2u);
  EXPECT_EQ(usages[0].reads[1].order, 3u);
  EXPECT_FALSE(usages[1].creator.has_value());
  EXPECT_EQ(usages[1].reads.at(0).order, 0u);
}

// The combined handle gets a new id above both inputs. Its tokens are concatenated in list order:
// a_c_0, b_c_0, b_c_1. Reading both creators places c after a and b. After clear(), ids start
// again at 1.
TEST_F(GraphDeclarations, ReadingAListMakesOneHandleOfAllTokens) {
  RenderGraphTarget first;
  RenderGraphTarget second;
  add_pass("a", [&](IPassBuilder& b, PassData&) { first = b.create_attachments(colour_attachments(1), {}); });
  add_pass("b", [&](IPassBuilder& b, PassData&) { second = b.create_attachments(colour_attachments(2), {}); });
  RenderGraphResource both;
  add_pass("c", [&](IPassBuilder& b, PassData& data) {
    both = b.read({first, second});
    data.input = both;
  });
  EXPECT_GT(both.id, second.id);
  ASSERT_EQ(both.tokens.size(), 3u);
  EXPECT_EQ(both.tokens[0].name, "a_c_0");
  EXPECT_EQ(both.tokens[2].name, "b_c_1");
  EXPECT_EQ(order(), (std::vector<std::string>{"a", "b", "c"}));

  registry.clear();
  EXPECT_EQ(registry.create("again", {}).id, 1u);
}

struct OrderCase {
  // The name becomes the test-name suffix through the INSTANTIATE_TEST_SUITE_P lambda, so it must
  // be a valid test identifier.
  const char* name;
  // Declares the passes of the case, in declaration order.
  std::function<void(Declarations&)> declare;
  std::vector<std::string> expected;
};

// The lambdas in these helpers capture by reference; this is valid because add_pass runs setup
// before it returns.
RenderGraphTarget create(Declarations& g, const std::string& name) {
  RenderGraphTarget made;
  g.add_pass(name, [&](IPassBuilder& b, PassData&) { made = b.create_attachments(colour_attachments(1), {}); });
  return made;
}

void reads(Declarations& g, const std::string& name, const RenderGraphResource& r) {
  g.add_pass(name, [&](IPassBuilder& b, PassData&) { b.read(r); });
}

void writes(Declarations& g, const std::string& name, const RenderGraphTarget& t) {
  g.add_pass(name, [&](IPassBuilder& b, PassData&) { b.write(t, {}); });
}

// Passes with no dependency between them run in name order, not declaration order. Dependencies
// override name order. For two accesses of one imported handle, the access declared first runs
// first, whether it is a read or a write.
const std::vector<OrderCase> kOrderCases = {
    {"no_passes", [](Declarations&) {}, {}},
    {"unrelated_passes_in_name_order",
     [](Declarations& g) {
       create(g, "c");
       create(g, "a");
       create(g, "b");
     },
     {"a", "b", "c"}},
    {"creator_before_reader",
     [](Declarations& g) {
       // By name, c would run last; its read by a pulls it to the front, while b stays in name
       // order after a.
       auto x = create(g, "c");
       reads(g, "a", x);
       create(g, "b");
     },
     {"c", "a", "b"}},
    {"chain_of_creators_and_readers",
     [](Declarations& g) {
       auto x = create(g, "c");
       RenderGraphTarget y;
       g.add_pass("b", [&](IPassBuilder& b, PassData&) {
         b.read(x);
         y = b.create_attachments(colour_attachments(1), {});
       });
       reads(g, "a", y);
     },
     {"c", "b", "a"}},
    {"writer_declared_first_runs_first",
     [](Declarations& g) {
       auto imported = g.external();
       writes(g, "b", imported);
       reads(g, "a", imported);
     },
     {"b", "a"}},
    {"reader_declared_first_runs_first",
     [](Declarations& g) {
       auto imported = g.external();
       reads(g, "b", imported);
       writes(g, "a", imported);
     },
     {"b", "a"}},
    {"one_reader_between_two_writers",
     [](Declarations& g) {
       auto imported = g.external();
       writes(g, "c", imported);
       reads(g, "b", imported);
       writes(g, "a", imported);
     },
     {"c", "b", "a"}},
    {"one_writer_between_two_readers",
     [](Declarations& g) {
       auto imported = g.external();
       reads(g, "c", imported);
       writes(g, "b", imported);
       reads(g, "a", imported);
     },
     {"c", "b", "a"}},
    {"creator_may_write_its_attachment",
     [](Declarations& g) {
       RenderGraphTarget x;
       g.add_pass("z", [&](IPassBuilder& b, PassData&) {
         x = b.create_attachments(colour_attachments(1), {});
         b.write(x, {});
       });
       // A pass writing the attachment it created adds no self-dependency, unlike reading it in
       // ReadingOwnAttachmentIsACycle.
       reads(g, "a", x);
     },
     {"z", "a"}},
    {"creator_before_all_readers",
     [](Declarations& g) {
       auto x = create(g, "z");
       reads(g, "b", x);
       // Readers of one created handle follow its creator and among themselves keep name order: a
       // before b, although b was declared first.
       reads(g, "a", x);
     },
     {"z", "a", "b"}},
};

class GraphOrderCases : public ::testing::TestWithParam<OrderCase> {};

// Each case gets a fresh Declarations, so registry ids and the usage list start empty.
TEST_P(GraphOrderCases, FollowsTheDeclarations) {
  Declarations declarations;
  GetParam().declare(declarations);
  EXPECT_EQ(declarations.order(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Declarations, GraphOrderCases, ::testing::ValuesIn(kOrderCases),
                         [](const auto& info) { return std::string(info.param.name); });

// One writer between two readers, or one reader between two writers, is ordered. Two of each on
// one handle is refused with this runtime_error, and no order is kept.
TEST_F(GraphDeclarations, TwoReadersAndTwoWritersOfOneHandleAreRefused) {
  auto imported = external();
  writes(*this, "a", imported);
  writes(*this, "b", imported);
  reads(*this, "c", imported);
  reads(*this, "d", imported);
  try {
    compiler.order_passes(builder, passes);
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Read Pass & Write Pass resources wrong config");
  }
  EXPECT_TRUE(compiler.pass_order().empty());
}

// The read makes the pass depend on itself, so the Boost topological sort throws not_a_dag and
// pass_order stays empty.
TEST_F(GraphDeclarations, ReadingOwnAttachmentIsACycle) {
  add_pass("p", [](IPassBuilder& b, PassData&) {
    auto made = b.create_attachments(colour_attachments(1), {});
    b.read(made);
  });
  EXPECT_THROW(compiler.order_passes(builder, passes), boost::not_a_dag);
  EXPECT_TRUE(compiler.pass_order().empty());
}

TEST_F(GraphDeclarations, MutualReadsAreACycle) {
  // The later reads calls reuse passes a and b through try_emplace, so each pass reads what the
  // other created.
  auto x = create(*this, "a");
  auto y = create(*this, "b");
  reads(*this, "a", y);
  reads(*this, "b", x);
  EXPECT_THROW(compiler.order_passes(builder, passes), boost::not_a_dag);
}

// The ids are first = n, second = n+1, and p3's attachment = n+2. first is last used in p2, so
// p3's attachment, made after that, can share its texture. second is alive from p2 through p3,
// overlapping p3's attachment, so it stays alone.
TEST_F(GraphDeclarations, AttachmentsWithDisjointLifetimesShareATexture) {
  auto first = create(*this, "p1");
  RenderGraphTarget second;
  add_pass("p2", [&](IPassBuilder& b, PassData&) {
    b.read(first);
    second = b.create_attachments(colour_attachments(1), {});
  });
  add_pass("p3", [&](IPassBuilder& b, PassData&) {
    b.read(second);
    b.create_attachments(colour_attachments(1), {});
  });
  ASSERT_EQ(order(), (std::vector<std::string>{"p1", "p2", "p3"}));
  const auto& groups = compiler.groups();
  ASSERT_EQ(groups.size(), 2u);
  // second.tokens[0].id + 1 is p3's attachment, because each create here makes one token.
  EXPECT_EQ(groups[0].members, (std::set<std::uint32_t>{first.tokens[0].id, second.tokens[0].id + 1}));
  EXPECT_EQ(groups[1].members, (std::set<std::uint32_t>{second.tokens[0].id}));
}

// The three lifetimes never overlap, yet colour versus depth and one sample versus four each force
// a separate group.
TEST_F(GraphDeclarations, DifferentKindsAndSampleCountsNeverShare) {
  add_pass("a", [](IPassBuilder& b, PassData&) { b.create_attachments(colour_attachments(1), {}); });
  add_pass("b", [](IPassBuilder& b, PassData&) { b.create_attachments(depth_attachment(), {}); });
  add_pass("c", [](IPassBuilder& b, PassData&) {
    b.create_attachments(colour_attachments(1, texture::sample_bits::x4), {});
  });
  order();
  const auto& groups = compiler.groups();
  ASSERT_EQ(groups.size(), 3u);
  // Colour groups come first, depth groups last.
  EXPECT_EQ(groups[0].description.kind, kColourKind);
  EXPECT_EQ(groups[1].description.kind, kColourKind);
  EXPECT_EQ(groups[2].description.kind, kDepthStencilKind);
}

}  // namespace
}  // namespace corvan::backend
