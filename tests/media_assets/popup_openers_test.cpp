// The openers of the pipe-output pop-ups and the streamer pop-up's profile entries.

#include "media_assets/ui/popup_openers.hpp"

#include <gtest/gtest.h>

#include "engine/scene/game_object.hpp"
#include "ui/popups/create_streamer_popup.hpp"
#include "ui/popups/popup.hpp"

namespace {

using namespace corvan;
using namespace corvan::k5;

// Tests of the pop-up openers and of make_stream_profile. Each opener is called once with a null
// object and once with a GroupObject, and every call must push a pop-up by name, giving four names
// in call order. A profile name the function does not know comes back unchanged, with empty
// bitrate and sample-rate strings and zero GOP, size and frame rate.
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

// The name includes a size, but no width or height is read from it: both stay 0.
TEST(PopupOpeners, AnUnknownProfileNameGetsAnEmptyProfile) {
  const auto [name, profile] = make_stream_profile("Mine, 640x480");
  EXPECT_EQ(name, "Mine, 640x480");
  EXPECT_TRUE(profile.video_bitrate.empty());
  EXPECT_TRUE(profile.audio_bitrate.empty());
  EXPECT_TRUE(profile.sample_rate.empty());
  EXPECT_EQ(profile.gop, 0);
  EXPECT_EQ(profile.width, 0);
  EXPECT_EQ(profile.height, 0);
  EXPECT_EQ(profile.fps, 0);
}

}  // namespace
