// The asset-store facades: the texture facade's own list and imports, the
// meshes it never lists, the named players and streamers of the media assets
// and the order in which the manager turns them off.
#include "workspace/assets_manager.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "backend/scene/material.hpp"
#include "engine/scene/scene.hpp"
#include "foundation/image_files.hpp"
#include "media_assets/assets_fakes.hpp"
#include "support/hostile_images.hpp"
#include "support/log_capture.hpp"
#include "support/temp_folder.hpp"
#include "workspace/backend_scope.hpp"
#include "workspace/material_store.hpp"
#include "workspace/texture_store.hpp"
#include "workspace/workspace_manager.hpp"

namespace corvan::k5 {
namespace {

using SourceMaker = assets_test::FakeCreator<media::IMediaSource>;
using SinkMaker = assets_test::FakeCreator<media::IMediaSink>;

// The fixture derives from BackendScope, which supplies manager(), device() and immediate().
// Members are built in declaration order before the constructor body runs, so assets and workspace
// already exist when the fake creators and the recording mix are installed.
class AssetsFacades : public ::testing::Test, public testing::BackendScope {
 protected:
  // Registers exactly one source creator, offering the titles "Desk" and "Slides", and one sink
  // creator offering "Out". The helpers below rely on these being the only creators.
  AssetsFacades() {
    media.source_creator_list.push_back(
        std::make_unique<SourceMaker>("Fake Source", "FakeSrc", std::vector<std::string>{"Desk", "Slides"}));
    media.sink_creator_list.push_back(
        std::make_unique<SinkMaker>("Fake Sink", "FakeSnk", std::vector<std::string>{"Out"}));
    // Every registration the mix receives is appended to mix_log as text, such as "player Desk
    // Player", so tests can check what was handed to the mix and in what order.
    std::unique_ptr<IPlayStreamMix> mix = std::make_unique<assets_test::RecordingMix>(&mix_log);
    media.set_play_stream_mix(mix);
  }

  // A source of the media assets' group.
  std::shared_ptr<media::IMediaSource> known_source(const std::string& title) {
    // The static_cast holds only because the constructor pushed a single SourceMaker. The made
    // source is filed under "Fake Source", the creator's name, which is what makes it known to the
    // media assets.
    auto made = static_cast<SourceMaker&>(*media.source_creator_list.front()).made(title);
    media.add_source("Fake Source", made);
    return made.source;
  }
  std::shared_ptr<media::IMediaSink> known_sink() {
    // The sink is placed straight into its group under the creator's name "Fake Sink" rather than
    // added through an add call. The made record names its member source even for a sink.
    auto made = static_cast<SinkMaker&>(*media.sink_creator_list.front()).made("Out");
    media.sink_groups["Fake Sink"].push_back(made);
    return made.source;
  }
  // Player names come back in the order the player store lists them, so comparisons against
  // vectors also check that order.
  std::vector<std::string> player_names() {
    std::vector<std::string> names;
    for (const auto& entry : assets->player_store().list_players()) names.push_back(entry.name);
    return names;
  }

  // Installed first so that log lines written while the later members are built and destroyed are
  // also captured.
  std::shared_ptr<test::CapturingSink> sink = test::install_capturing_app_logger();
  std::vector<std::string> mix_log;
  MediaAssets media;
  std::shared_ptr<engine::scene_::IObjObserver> observer = std::make_shared<engine::scene_::IObjObserver>();
  engine::Scene scene{observer};
  // The workspace reaches the scene through a callback and shares the backend manager, the device
  // and these media assets with the facade under test.
  WorkspaceManager workspace{[this]() -> engine::Scene& { return scene; }, &manager(), &device(), &media};
  assets::MaterialManagerGetter material_manager = []() -> backend::MaterialManager& { return manager(); };
  // Declared after workspace, so it is built after the workspace and destroyed before it. The last
  // test relies on this when it resets assets on its own.
  std::unique_ptr<assets::AssetsManager> assets = assets::AssetsManager::create(material_manager, workspace);
  test::TempFolder folder;
};

// The PNG is 2 by 3 RGBA8, so the data holds 24 bytes in three rows of 8. Byte i holds i * 7, so
// every row differs from the others.
TEST_F(AssetsFacades, TexturesAreTheFacadesOwnListAndImportsArriveUpsideDown) {
  EXPECT_TRUE(assets->mesh_store().list_meshes().empty());
  utils::Image<> image({2, 3}, utils::pix::RGBA8);
  for (std::size_t i = 0; i < image.data.size(); ++i) image.data[i] = static_cast<std::uint8_t>(i * 7);
  const std::string file = (folder / "three_rows.png").string();
  ASSERT_TRUE(utils::write_png(file, image));

  assets->texture_store().import_texture(file, "Imported");
  const auto listed = assets->texture_store().list_textures();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]->name, "Imported");
  // Imports go only into the facade's own list; the workspace's texture store stays empty.
  EXPECT_EQ(workspace.texture_store().size(), 0u);
  EXPECT_EQ(sink->count("Import Texture Pending"), 1u);
  // One image comes back for the single level. Source row y must match read-back row 2 - y: row 0,
  // bytes 0..7, is compared against bytes 16..23, which shows the rows were flipped.
  const auto back = immediate()->read_texture(listed[0]->levels[0].view);
  ASSERT_EQ(back.size(), 1u);
  const std::size_t row = image.data.size() / 3;
  for (std::size_t y = 0; y < 3; ++y) {
    EXPECT_TRUE(std::equal(image.data.begin() + y * row, image.data.begin() + (y + 1) * row,
                           back[0]->data.begin() + (2 - y) * row))
        << "row " << y;
  }

  // An unreadable file makes no texture.
  assets->texture_store().import_texture((folder / "none.png").string(), "Missing");
  // The failed import of the missing file leaves the list at the one imported texture.
  EXPECT_EQ(assets->texture_store().list_textures().size(), 1u);

  // Nor does an image wider than any texture: refused and logged like an
  // unreadable file, nothing thrown at the caller.
  std::vector<std::uint8_t> wide = test::bmp_header(16385, 1);
  // The payload is one row of 16385 pixels at three bytes each (49155 bytes) plus one byte, which
  // pads it to 49156, a multiple of four. The file therefore fails only on its width, not on
  // missing data.
  wide.resize(wide.size() + 16385 * 3 + 1, 0x7f);
  const std::string wide_file = (folder / "wide.bmp").string();
  std::ofstream(wide_file, std::ios_base::binary)
      .write(reinterpret_cast<const char*>(wide.data()), static_cast<std::streamsize>(wide.size()));
  EXPECT_NO_THROW(assets->texture_store().import_texture(wide_file, "Wide"));
  EXPECT_EQ(assets->texture_store().list_textures().size(), 1u);
  // The exact message includes the file's path, so the count checks that this refusal was logged
  // once for this file.
  EXPECT_EQ(sink->count("Import Texture " + wide_file + " failed: Image Size Not Supported"), 1u);

  // Nor does a file holding less than its header declares: 23 bytes that
  // declare 16384 x 16384 pixels, which the decoder would fill with zeros
  // for half a minute and gigabytes, or a file whose last rows are cut off.
  for (const auto& [name, bytes] : {std::pair{"largest.tga", test::tga_header(16384, 16384, 5)},
                                    std::pair{"cut.tga", test::tga_header(4, 4, 4 * 3 * 3)}}) {
    const std::string file = (folder / name).string();
    std::ofstream(file, std::ios_base::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    EXPECT_NO_THROW(assets->texture_store().import_texture(file, name));
    // Both short files are reported with the same size message as the too-wide image, once each.
    EXPECT_EQ(sink->count("Import Texture " + file + " failed: Image Size Not Supported"), 1u) << name;
  }
  EXPECT_EQ(assets->texture_store().list_textures().size(), 1u);

  // Appended twice, removed together; the others keep their order.
  const auto twice = listed[0];
  backend::TextureDesc desc;
  desc.meta = utils::ImageMetaData({4, 4}, utils::pix::RGBA8);
  // create_texture appends to the facade's list, which becomes [imported, made].
  const auto made = assets->texture_store().create_texture("Made", desc);
  // The same texture is now listed twice: [imported, made, imported].
  assets->texture_store().add_texture(twice);
  assets->texture_store().remove_texture(twice);
  // Removal drops both entries of the duplicated texture and leaves made in its place.
  EXPECT_EQ(assets->texture_store().list_textures(), std::vector<std::shared_ptr<backend::Texture>>{made});
}

TEST_F(AssetsFacades, PlayersAreNamedInTheMediaAssetsList) {
  const auto desk = known_source("Desk");
  const auto player = assets->player_store().add_player("Desk Player", desk);
  ASSERT_NE(player, nullptr);
  EXPECT_EQ(player_names(), std::vector<std::string>{"Desk Player"});
  EXPECT_EQ(assets->player_store().player_name(player), "Desk Player");
  EXPECT_EQ(sink->count("Video Player Add in Store Desk Player"), 1u);
  // Adding a player also registers it with the mix under its name.
  EXPECT_NE(std::find(mix_log.begin(), mix_log.end(), "player Desk Player"), mix_log.end());

  // A source the media assets do not know: a working player in no list.
  auto stranger = static_cast<SourceMaker&>(*media.source_creator_list.front()).made("Slides").source;
  const auto unlisted = assets->player_store().add_player("Stranger", stranger);
  EXPECT_NE(unlisted, nullptr);
  // The player is still created and logged as added to the store, but it stays out of the media
  // assets' list.
  EXPECT_EQ(sink->count("Media Player Stranger Not Add in Assets"), 1u);
  EXPECT_EQ(sink->count("Video Player Add in Store Stranger"), 1u);
  EXPECT_EQ(player_names(), std::vector<std::string>{"Desk Player"});

  assets->player_store().remove_player(player);
  EXPECT_TRUE(player_names().empty());
  // After removal the name lookup yields an empty string and logs the not-found message once.
  EXPECT_EQ(assets->player_store().player_name(player), "");
  EXPECT_EQ(sink->count("No Name found for Media Player "), 1u);
}

TEST_F(AssetsFacades, RemovingASourceTakesItOutOfItsGroupsWithThePlayer) {
  const auto desk = known_source("Desk");
  const auto player = assets->player_store().add_player("Desk Player", desk);
  // remove_source removes both the source's group member and the player's entry, and logs the
  // removal under the player's name.
  assets->player_store().remove_source(player);
  EXPECT_TRUE(media.source_groups["Fake Source"].empty());
  EXPECT_TRUE(player_names().empty());
  EXPECT_EQ(sink->count("Source Desk Player Removed"), 1u);

  // A source already gone: only the player's entry goes. (A player made for
  // its source keeps it alive, so this entry's player plays another one.)
  auto slides = known_source("Slides");
  const auto second = media.make_player(known_source("Desk"));
  ASSERT_TRUE(media.add_player("Slides Player", second, slides));
  std::erase_if(media.source_groups["Fake Source"], [&](const auto& member) { return member.source == slides; });
  // Once it is erased from its group and the local handle is dropped, the slides source is gone,
  // so remove_source finds no source to remove.
  slides.reset();
  assets->player_store().remove_source(second);
  EXPECT_TRUE(player_names().empty());
  EXPECT_EQ(sink->count_containing("Source Slides Player"), 0u);
  // Two removals are logged: the one from the first half of this test and this one.
  EXPECT_EQ(sink->count("Player removed from Assets"), 2u);
}

TEST_F(AssetsFacades, StreamersFollowTheSamePattern) {
  const auto out = known_sink();
  const auto streamer = assets->streamer_store().add_streamer("Recorder", out);
  ASSERT_NE(streamer, nullptr);
  ASSERT_EQ(assets->streamer_store().list_streamers().size(), 1u);
  EXPECT_EQ(assets->streamer_store().list_streamers()[0].name, "Recorder");
  // As with remove_source for players, this removes the sink from its group and the streamer's
  // entry together.
  assets->streamer_store().remove_sink(streamer);
  EXPECT_TRUE(media.sink_groups["Fake Sink"].empty());
  EXPECT_TRUE(assets->streamer_store().list_streamers().empty());
  EXPECT_EQ(sink->count("Sink Recorder Removed"), 1u);
}

TEST_F(AssetsFacades, MediaSourcesAndCreatorsAreTheMediaAssetsOwn) {
  known_source("Desk");
  // The address comparison shows the facade returns the media assets' own map, not a copy.
  EXPECT_EQ(&assets->media_sources(), &media.source_groups);
  EXPECT_EQ(assets->source_creators(), media.source_creators());
}

// The workspace is saved once and loaded three times; each load replaces its materials.
TEST_F(AssetsFacades, MaterialsAreListedOnceAndNotThoseOfReplacedWorkspaces) {
  workspace.add_material("Gold");
  workspace.add_material("Silver");
  // This local folder hides the fixture's folder inside this test.
  test::TempFolder folder;
  workspace.save(folder.path().string());
  for (int load = 1; load <= 3; ++load) {
    SCOPED_TRACE("load " + std::to_string(load));
    workspace.load(folder.path().string());
    const auto listed = assets->material_store().list_materials();
    std::vector<std::string> names;
    for (const backend::Material* material : listed) names.push_back(material->name());
    // The default material plus the two saved ones, in this order, after every load.
    EXPECT_EQ(names, (std::vector<std::string>{"default_material", "Gold", "Silver"}));
    // The open workspace's materials, not the ones loaded or added before.
    const auto current = workspace.material_store().items();
    ASSERT_EQ(current.size(), 2u);
    for (backend::Material* material : current) {
      // Each material of the current workspace appears exactly once, so materials from earlier
      // loads or from before the save are not listed.
      EXPECT_EQ(std::count(listed.begin(), listed.end(), material), 1) << material->name();
    }
  }
}

TEST_F(AssetsFacades, AWorkspaceFailingAfterItsMediaAssetsLeavesPlayersAndSourcesAsTheyWere) {
  const auto desk = known_source("Desk");
  ASSERT_NE(assets->player_store().add_player("Desk Player", desk), nullptr);
  test::TempFolder folder;
  // The saved media assets hold only Desk Player; components.json is then overwritten with data
  // the load is expected to reject.
  workspace.save(folder.path().string());
  // Its media assets load; its components do not.
  folder.write("components.json", R"({"Components": [{"key": "Light", "data": {"Type": true}}]})");

  // What the editor holds now differs from the folder's media assets.
  const auto slides = known_source("Slides");
  ASSERT_NE(assets->player_store().add_player("Slides Player", slides), nullptr);
  // These copies are taken by value so the state after the failed load can be compared against
  // them.
  const auto players_before = media.player_list.entries;
  const auto groups_before = media.source_groups;
  const std::size_t log_before = mix_log.size();

  // The load must throw, and the comparisons below check that the media assets are back to these
  // snapshots.
  EXPECT_ANY_THROW(workspace.load(folder.path().string()));
  // The media assets were read and then put back.
  EXPECT_GT(mix_log.size(), log_before);
  ASSERT_EQ(media.player_list.entries.size(), players_before.size());
  for (std::size_t i = 0; i < players_before.size(); ++i) {
    EXPECT_EQ(media.player_list.entries[i].name, players_before[i].name);
    EXPECT_EQ(media.player_list.entries[i].object, players_before[i].object);
    // Entries are compared by name, by player object and by the media their weak reference still
    // points to.
    EXPECT_EQ(media.player_list.entries[i].media.lock(), players_before[i].media.lock());
  }
  ASSERT_EQ(media.source_groups.size(), groups_before.size());
  for (const auto& [creator, members] : groups_before) {
    const auto& now = media.source_groups.at(creator);
    ASSERT_EQ(now.size(), members.size()) << creator;
    for (std::size_t i = 0; i < members.size(); ++i) {
      EXPECT_EQ(now[i].source, members[i].source);
      EXPECT_EQ(now[i].title, members[i].title);
    }
  }
  // The players are registered with the mix again, as they were.
  EXPECT_EQ(std::vector<std::string>(mix_log.end() - 2, mix_log.end()),
            (std::vector<std::string>{"player Desk Player", "player Slides Player"}));
  EXPECT_EQ(player_names(), (std::vector<std::string>{"Desk Player", "Slides Player"}));
}

TEST_F(AssetsFacades, DestructionStopsStreamersThenPlayers) {
  auto player = assets->player_store().add_player("Desk Player", known_source("Desk"));
  auto streamer = assets->streamer_store().add_streamer("Recorder", known_sink());
  ASSERT_TRUE(player && streamer);
  // Both are started so the checks after the reset show that destroying the manager stopped them.
  player->play();
  streamer->play();
  ASSERT_FALSE(player->is_stopped());
  ASSERT_FALSE(streamer->is_stopped());
  // The log is cleared so that only lines written during destruction are examined.
  sink->clear();
  assets.reset();
  EXPECT_TRUE(player->is_stopped());
  EXPECT_TRUE(streamer->is_stopped());
  std::vector<std::string> order;
  for (const auto& line : sink->lines()) {
    if (line.text == "Deleting Assets Manager" || line.text == "Stop all Media Streamers" ||
        line.text == "Turning off all Media Players")
      order.push_back(line.text);
  }
  // Only these three messages are kept; they must appear in this order, with streamers stopped
  // before players.
  EXPECT_EQ(order, (std::vector<std::string>{"Deleting Assets Manager", "Stop all Media Streamers",
                                             "Turning off all Media Players"}));
  // The lists belong to the media assets and stay.
  EXPECT_EQ(media.player_list.entries.size(), 1u);
  // The manager's destruction stops players and streamers but leaves their entries in the media
  // assets' lists.
  EXPECT_EQ(media.streamer_list.entries.size(), 1u);
}

}  // namespace
}  // namespace corvan::k5
