// The video-source serializer: a video player component named after the media
// assets' player it shows, and its texture kept without its pixels.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "backend/scene/screen.hpp"
#include "backend/scene/video_player.hpp"
#include "engine/components/screen_component.hpp"
#include "engine/components/video_player_component.hpp"
#include "media/interfaces.hpp"
#include "workspace/backend_scope.hpp"
#include "workspace/component_serializers.hpp"
#include "workspace/texture_store.hpp"

namespace corvan::k5 {
namespace {

using nlohmann::json;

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

class FakePlayer final : public media::IMediaPlayer {
 public:
  std::size_t video_source_count() override { return 1; }
  media::IVideoSource* video_source(unsigned index) override {
    if (index >= 1) throw std::out_of_range("invalid vector subscript");
    return &source;
  }
  std::size_t audio_source_count() override { return 0; }
  media::IAudioSource* audio_source(unsigned) override { return nullptr; }
  void reserved_operation() override {}
  void play() override {}
  void pause() override {}
  void stop() override {}
  bool is_playing() override { return false; }
  bool is_paused() override { return false; }
  bool is_stopped() override { return true; }

  FakeVideoSource source;
};

class VideoSources : public ::testing::Test, public testing::BackendScope {
 protected:
  media_link::PlayerEntries entries() const {
    media_link::PlayerEntries list;
    list.push_back({"Desk", {}, desk});
    list.push_back({"3", {}, numbered});
    list.push_back({"Slides", {}, slides});
    return list;
  }
  std::shared_ptr<backend::Texture> texture(backend::texture::target_type target) {
    backend::TextureDesc desc;
    desc.meta = utils::ImageMetaData({8, 8}, utils::pix::RGBA8);
    desc.target = target;
    return immediate()->create_texture("video", desc, false);
  }

  std::shared_ptr<FakePlayer> desk = std::make_shared<FakePlayer>();
  std::shared_ptr<FakePlayer> numbered = std::make_shared<FakePlayer>();
  std::shared_ptr<FakePlayer> slides = std::make_shared<FakePlayer>();
  TextureStore textures{&device()};
  VideoCompLoadSave serializer{[this] { return entries(); }, &textures};
};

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
  EXPECT_EQ(serializer.save_component(unlisted).dump(), R"({"texture_update":false,"version":"0.1.0"})");
}

TEST_F(VideoSources, LoadsTheComponentOfTheNamedPlayer) {
  const auto loaded = serializer.load_component(json::parse(R"({"version": 7, "color_source": "Desk",
                                                                "alpha_source": "x"})"));
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->get_video_player()->media_player(), desk);
  EXPECT_EQ(loaded->get_state(), engine::VideoPlayerComponent::kStopped);

  textures.add(texture(backend::texture::target_type::texture_2d));
  const auto textured = serializer.load_component(
      json::parse(R"({"version": "0.1.0", "color_source": "Slides", "Vid_texture": 0, "texture_update": true})"));
  ASSERT_NE(textured, nullptr);
  EXPECT_EQ(textured->get_video_player()->texture(), textures.get(0));
  EXPECT_TRUE(textured->get_video_player()->texture_update());
}

TEST_F(VideoSources, LoadsNothingOrFailsForWhatIsNotAVideoOfAListedPlayer) {
  EXPECT_EQ(serializer.load_component(json::parse(R"({"color_source": "Desk"})")), nullptr);
  EXPECT_EQ(serializer.load_component(json::parse(R"({"version": "0.1.0", "color_source": 3})")), nullptr);
  EXPECT_EQ(serializer.load_component(json::parse(R"({"version": "0.1.0", "color_source": "Gone"})")), nullptr);
  EXPECT_EQ(serializer.load_component(json::parse(R"({"version": "0.1.0"})")), nullptr);
  EXPECT_EQ(serializer.load_component(json(nullptr)), nullptr);

  textures.add(texture(backend::texture::target_type::texture_2d));
  textures.add(texture(backend::texture::target_type::cube_map));
  EXPECT_THROW(serializer.load_component(json::parse(R"({"version": 1, "color_source": "Desk", "Vid_texture": 0})")),
               json::out_of_range);
  EXPECT_THROW(serializer.load_component(
                   json::parse(R"({"version": 1, "color_source": "Desk", "Vid_texture": 1, "texture_update": true})")),
               std::invalid_argument);
  EXPECT_THROW(serializer.load_component(
                   json::parse(R"({"version": 1, "color_source": "Desk", "Vid_texture": 5, "texture_update": true})")),
               std::out_of_range);
}

}  // namespace
}  // namespace corvan::k5
