// The overlay draw list hands its items to their handlers in order, then empties.
#include "backend/passes/draw_commands.hpp"

#include <gtest/gtest.h>

#include <string>

namespace corvan::backend {
namespace {

// dispatch hands each command to the handler for its type, in list order, and then clears the
// list. Here Material r=1 adds "c1", the SRT with x=2 adds "t2", and the meshes add "m" and then
// "M". A second dispatch finds the list empty and adds nothing.
TEST(CmdData, DispatchesInListOrderAndEmptiesTheList) {
  CmdData list;
  std::string seen;
  list.on_srt = [&](SRT&& srt) { seen += "t" + std::to_string(static_cast<int>(srt.position.x)); };
  list.on_material = [&](draw_cmds::Material&& m) { seen += "c" + std::to_string(static_cast<int>(m.color.r)); };
  list.on_mesh = [&](draw_cmds::Mesh&& mesh) { seen += mesh.flag ? "M" : "m"; };
  SRT moved;
  moved.position.x = 2;
  list.commands = {draw_cmds::Material{{1, 0, 0, 0}}, moved, draw_cmds::Mesh{nullptr, false},
                   draw_cmds::Mesh{nullptr, true}};
  list.dispatch();
  EXPECT_EQ(seen, "c1t2mM");
  EXPECT_TRUE(list.commands.empty());
  list.dispatch();
  EXPECT_EQ(seen, "c1t2mM");
}

TEST(CmdData, AMissingHandlerIsAnError) {
  CmdData list;
  list.commands.push_back(SRT{});
  // on_srt was never set, so calling the empty std::function throws std::bad_function_call.
  EXPECT_THROW(list.dispatch(), std::bad_function_call);
}

}  // namespace
}  // namespace corvan::backend
