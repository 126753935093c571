// The openers of the pipe-output pop-ups.

#include "ui/popups/popup_openers.hpp"

#include <gtest/gtest.h>

#include "engine/scene/game_object.hpp"
#include "ui/popups/popup.hpp"

namespace {

using namespace corvan;
using namespace corvan::k5;

// Each opener is called once with true and no object, and once with false and an object. Every
// call queues one pop-up whose name depends only on the opener, so the four names come back in
// call order.
TEST(PopupOpeners, OpenWithoutAnObjectOrWithoutAPipe) {
  PopupContext popups(nullptr);
  open_window_ext_popup(popups, true, nullptr);
  engine::Scene* no_scene = nullptr;
  auto object = std::make_shared<engine::GroupObject>([no_scene]() -> engine::Scene& { return *no_scene; });
  open_window_ext_popup(popups, false, object);
  open_create_streamer_popup(popups, true, nullptr);
  open_create_streamer_popup(popups, false, object);
  EXPECT_EQ(popups.names(), (std::vector<std::string>{"Presentation Window Size", "Presentation Window Size",
                                                      "Streamer PopUp", "Streamer PopUp"}));
}

}  // namespace
