// The video-source serializer: a video player component named after the media
// assets' player it shows, and its texture kept without its pixels.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "backend/scene/screen.hpp"
#include "backend/scene/video_player.hpp"
#include "engine/components/screen_component.hpp"
#include "engine/components/video_player_component.hpp"
#include "engine/scene/scene.hpp"
#include "media/interfaces.hpp"
#include "media_assets/assets_fakes.hpp"
#include "support/still_media_player.hpp"
#include "support/temp_folder.hpp"
#include "workspace/backend_scope.hpp"
#include "workspace/component_serializers.hpp"
#include "workspace/texture_store.hpp"
#include "workspace/workspace_manager.hpp"

namespace corvan::k5 {
namespace {

using nlohmann::json;

// A video source that reports itself stopped, 16x16 RGBA8, with no frames and no filters; filter
// calls do nothing.
class FakeVideoSource final : public media::IVideoSource {
 public:
  bool is_playing() override { return false; }
  bool is_stopped() override { return true; }
  bool is_paused() override { return false; }
  void set_clone_frames(bool) override {}
  IFilter* add_filter(std::unique_ptr<IFilter>&&) override { return nullptr; }
  std::vector<const IFilter*> filters() const override { return {}; }
  std::vector<IFilter*> filters() override { return {}; }
  std::optional<IFilter*> push_filter(std::unique_ptr<IFilter>&&) override { return std::nullopt; }
  std::optional<IFilter*> insert_filter(std::size_t, std::unique_ptr<IFilter>&&) override { return std::nullopt; }
  void remove_filter(IFilter*) override {}
  void remove_filter(std::size_t) override {}
  utils::ImgSize size() override { return {16, 16}; }
  utils::PixelFormat image_meta_data() override { return utils::pix::RGBA8; }
  std::optional<media::VideoFrame> next_frame() override { return std::nullopt; }
  std::optional<media::VideoFrame> current_frame() override { return std::nullopt; }
};

// A player with exactly one video source; any other index throws std::out_of_range.
class FakePlayer final : public test::StillPlayer {
 public:
  std::size_t video_source_count() override { return 1; }
  media::IVideoSource* video_source(unsigned index) override {
    if (index >= 1) throw std::out_of_range("invalid vector subscript");
    return &source;
  }

  FakeVideoSource source;
};

class VideoSources : public ::testing::Test, public testing::BackendScope {
 protected:
  // Rebuilt on each call through the lambda given to the serializer; the player named "3" lets a
  // test show that a numeric color_source is not matched to that name.
  media_link::PlayerEntries entries() const {
    media_link::PlayerEntries list;
    list.push_back({"Desk", {}, desk});
    list.push_back({"3", {}, numbered});
    list.push_back({"Slides", {}, slides});
    return list;
  }
  // An 8x8 RGBA8 texture of the given target; a cube map is used to make a load throw
  // std::invalid_argument.
  std::shared_ptr<backend::Texture> texture(backend::texture::target_type target) {
    backend::TextureDesc desc;
    desc.meta = utils::ImageMetaData({8, 8}, utils::pix::RGBA8);
    desc.target = target;
    return immediate()->create_texture("video", desc, false);
  }

  std::shared_ptr<FakePlayer> desk = std::make_shared<FakePlayer>();
  std::shared_ptr<FakePlayer> numbered = std::make_shared<FakePlayer>();
  std::shared_ptr<FakePlayer> slides = std::make_shared<FakePlayer>();
  // Declared before serializer, which is given its address, so it is constructed first.
  TextureStore textures{&device()};
  VideoCompLoadSave serializer{[this] { return entries(); }, &textures};
};

// The screen saves first and puts the shared texture into the store at index 0 with its image
// marked for storing; the video save then refers to that same index, adds no entry and turns the
// mark off, as the final checks show.
TEST_F(VideoSources, SavesTheNameOfTheListedPlayerAndAPixellessTexture) {
  auto component = std::make_shared<engine::VideoPlayerComponent>(slides);
  auto video_texture = texture(backend::texture::target_type::texture_2d);
  component->get_video_player()->set_texture(video_texture);
  component->get_video_player()->set_texture_update(true);
  // A screen showing the same texture, saved first: one texture, no pixels.
  auto screen = std::make_shared<engine::ScreenComponent>(8.0f, 8.0f);
  screen->get_record().set_output_texture(video_texture, {});
  ScreenCompLoadSave screens(&textures);
  screens.save_component(screen);
  EXPECT_TRUE(textures.store_image(0));

  const json data = serializer.save_component(component);
  EXPECT_EQ(data.dump(),
            R"({"Vid_texture":0,"color_source":"Slides","index":0,"texture_update":true,"version":"0.1.0"})");
  EXPECT_EQ(textures.size(), 1u);
  EXPECT_FALSE(textures.store_image(0));
  // Without a listed player only the version, texture and switch are written.
  auto unlisted = std::make_shared<engine::VideoPlayerComponent>(std::make_shared<FakePlayer>());
  // A player missing from the list gets no color_source, and a component without a texture gets no
  // Vid_texture; texture_update is written as false.
  EXPECT_EQ(serializer.save_component(unlisted).dump(), R"({"texture_update":false,"version":"0.1.0"})");
}

TEST_F(VideoSources, LoadsTheComponentOfTheNamedPlayer) {
  // A number is accepted as version, the unknown alpha_source is ignored, and the loaded component
  // starts in the stopped state.
  const auto loaded = serializer.load_component(json::parse(R"({"version": 7, "color_source": "Desk",
                                                                "alpha_source": "x"})"));
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->get_video_player()->media_player(), desk);
  EXPECT_EQ(loaded->get_state(), engine::VideoPlayerComponent::kStopped);

  // Puts the texture at index 0, which Vid_texture 0 names.
  textures.add(texture(backend::texture::target_type::texture_2d));
  const auto textured = serializer.load_component(
      json::parse(R"({"version": "0.1.0", "color_source": "Slides", "Vid_texture": 0, "texture_update": true})"));
  ASSERT_NE(textured, nullptr);
  EXPECT_EQ(textured->get_video_player()->texture(), textures.get(0));
  EXPECT_TRUE(textured->get_video_player()->texture_update());
}

TEST_F(VideoSources, LoadsNothingOrFailsForWhatIsNotAVideoOfAListedPlayer) {
  // Each of these returns nullptr: a missing version, a numeric color_source, a name not in the
  // list, a missing color_source and a null document.
  EXPECT_EQ(serializer.load_component(json::parse(R"({"color_source": "Desk"})")), nullptr);
  EXPECT_EQ(serializer.load_component(json::parse(R"({"version": "0.1.0", "color_source": 3})")), nullptr);
  EXPECT_EQ(serializer.load_component(json::parse(R"({"version": "0.1.0", "color_source": "Gone"})")), nullptr);
  EXPECT_EQ(serializer.load_component(json::parse(R"({"version": "0.1.0"})")), nullptr);
  EXPECT_EQ(serializer.load_component(json(nullptr)), nullptr);

  textures.add(texture(backend::texture::target_type::texture_2d));
  textures.add(texture(backend::texture::target_type::cube_map));
  // With Vid_texture present but texture_update missing, the lookup of the missing key throws
  // json::out_of_range; a cube-map texture throws std::invalid_argument; index 5, past the two
  // stored textures, throws std::out_of_range.
  EXPECT_THROW(serializer.load_component(json::parse(R"({"version": 1, "color_source": "Desk", "Vid_texture": 0})")),
               json::out_of_range);
  EXPECT_THROW(serializer.load_component(
                   json::parse(R"({"version": 1, "color_source": "Desk", "Vid_texture": 1, "texture_update": true})")),
               std::invalid_argument);
  EXPECT_THROW(serializer.load_component(
                   json::parse(R"({"version": 1, "color_source": "Desk", "Vid_texture": 5, "texture_update": true})")),
               std::out_of_range);
}

// ---------------------------------------------------------------- whole workspaces with media assets

// A workspace whose media assets play two sources of a creator of the test's
// own, and a scene object showing one of the players.
class VideoWorkspace : public ::testing::Test, public testing::BackendScope {
 protected:
  // Registers the fake creator, then has it make a source for "Desk" and for "Slides", adding each
  // source and a player named "<title> Player" to the media assets.
  VideoWorkspace() {
    media.source_creator_list.push_back(std::make_unique<assets_test::FakeCreator<media::IMediaSource>>(
        "Fake Source", "FakeSrc", std::vector<std::string>{"Desk", "Slides"}));
    for (const char* title : {"Desk", "Slides"}) {
      auto made =
          static_cast<assets_test::FakeCreator<media::IMediaSource>&>(*media.source_creator_list.front()).made(title);
      media.add_source("Fake Source", made);
      EXPECT_TRUE(media.add_player(std::string(title) + " Player", media.make_player(made.source), made.source));
    }
  }
  // Returns the first player of that name, or nullptr; looked up anew after each load, since
  // loading makes new player objects.
  std::shared_ptr<media::IMediaPlayer> player(const std::string& name) const {
    for (const auto& entry : media.player_list.entries)
      if (entry.name == name) return entry.object;
    return nullptr;
  }
  // A new root object with a video component on the named player, an 8x8 texture and texture
  // updates switched on.
  std::shared_ptr<engine::IGameObject> add_video(const std::string& name, const std::string& player_name) {
    auto object = scene.create_obj();
    object->set_name(name);
    auto component = std::make_shared<engine::VideoPlayerComponent>(player(player_name));
    backend::TextureDesc desc;
    desc.meta = utils::ImageMetaData({8, 8}, utils::pix::RGBA8);
    component->get_video_player()->set_texture(immediate()->create_texture(name + " video", desc, false));
    component->get_video_player()->set_texture_update(true);
    object->add_component(component);
    scene.add_obj(object, nullptr);
    return object;
  }
  static std::shared_ptr<engine::VideoPlayerComponent> video_of(const std::shared_ptr<engine::IGameObject>& object) {
    return object->get_component<engine::VideoPlayerComponent>();
  }

  MediaAssets media;
  std::shared_ptr<engine::scene_::IObjObserver> observer = std::make_shared<engine::scene_::IObjObserver>();
  engine::Scene scene{observer};
  // Declared after media and scene, which it uses, so both are constructed before it.
  WorkspaceManager workspace{[this]() -> engine::Scene& { return scene; }, &manager(), &device(), &media};
  test::TempFolder folder;
};

TEST_F(VideoWorkspace, VideoSourcesRoundTripOnTheReloadedPlayersOfTheirNames) {
  add_video("Wall", "Slides Player");
  add_video("Desk", "Desk Player");
  workspace.save(folder.path().string());
  EXPECT_TRUE(std::filesystem::exists(folder / "media_assets" / "players.json"));

  workspace.load(folder.path().string());
  ASSERT_EQ(scene.roots.size(), 2u);
  // The media assets made their players anew; each video shows the one of its name.
  for (const auto& [index, name] : {std::pair<std::size_t, std::string>{0, "Slides Player"}, {1, "Desk Player"}}) {
    const auto video = video_of(scene.roots[index]);
    ASSERT_NE(video, nullptr) << name;
    ASSERT_NE(player(name), nullptr) << name;
    EXPECT_EQ(video->get_video_player()->media_player(), player(name)) << name;
    ASSERT_NE(video->get_video_player()->texture(), nullptr) << name;
    EXPECT_TRUE(video->get_video_player()->texture_update()) << name;
  }
}

// After one good load, players.json is overwritten with a Creator that is a number; the next load
// must throw an error whose text starts with "media_assets: " and leave the scene roots and the
// very same player objects in place.
TEST_F(VideoWorkspace, ABrokenMediaFileLeavesThePlayersAndTheScene) {
  add_video("Wall", "Slides Player");
  workspace.save(folder.path().string());
  workspace.load(folder.path().string());
  const auto roots = scene.roots;
  const auto players = media.player_list.entries;
  std::ofstream(folder / "media_assets" / "players.json", std::ios_base::trunc) << "{\"players\": [{\"Creator\": 3}]}";
  try {
    workspace.load(folder.path().string());
    FAIL();
  } catch (const std::exception& error) {
    // rfind at position 0 returns 0 only when the message begins with the prefix.
    EXPECT_EQ(std::string(error.what()).rfind("media_assets: ", 0), 0u) << error.what();
  }
  EXPECT_EQ(scene.roots, roots);
  ASSERT_EQ(media.player_list.entries.size(), players.size());
  // Compared pointer by pointer, so a reload that made new players would fail here.
  for (std::size_t i = 0; i < players.size(); ++i) EXPECT_EQ(media.player_list.entries[i].object, players[i].object);
  EXPECT_EQ(video_of(scene.roots[0])->get_video_player()->media_player(), player("Slides Player"));
}

}  // namespace
}  // namespace corvan::k5
