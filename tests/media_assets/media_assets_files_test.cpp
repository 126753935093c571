// The media-assets files: what a save writes, what a load rebuilds, and what
// malformed or partial files do to the holder.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "media_assets/assets_fakes.hpp"
#include "support/file_faults.hpp"
#include "support/temp_folder.hpp"

namespace {

using namespace assets_test;
namespace fs = std::filesystem;

using corvan::test::read_text;

// One source creator knowing four titles, one sink creator knowing Out, and a mix whose
// registrations go to mix_log.
class MediaAssetsFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    assets.source_creator_list.push_back(std::make_unique<FakeCreator<media::IMediaSource>>(
        "Fake Source", "FakeSrc", std::vector<std::string>{"Alpha", "Beta", "Gamma", "Ωmega"}));
    assets.sink_creator_list.push_back(
        std::make_unique<FakeCreator<media::IMediaSink>>("Fake Sink", "FakeSnk", std::vector<std::string>{"Out"}));
    std::unique_ptr<IPlayStreamMix> mix = std::make_unique<RecordingMix>(&mix_log);
    assets.set_play_stream_mix(mix);
  }

  FakeCreator<media::IMediaSource>& sources() {
    // The cast holds because SetUp pushes a FakeCreator first and nothing else is added ahead of
    // it.
    return static_cast<FakeCreator<media::IMediaSource>&>(*assets.source_creator_list.front());
  }
  FakeCreator<media::IMediaSink>& sinks() {
    return static_cast<FakeCreator<media::IMediaSink>&>(*assets.sink_creator_list.front());
  }
  // A source added to the group and played under `name`.
  std::shared_ptr<media::IMediaSource> add_played(const std::string& title, const std::string& name) {
    auto made = sources().made(title);
    assets.add_source("Fake Source", made);
    // The source is added to its group first, because add_player refuses a source that is in no
    // group.
    EXPECT_TRUE(assets.add_player(name, assets.make_player(made.source), made.source));
    return made.source;
  }
  fs::path file(const std::string& name) const { return folder / "media_assets" / name; }
  void write(const std::string& name, const std::string& text) {
    fs::create_directories(folder / "media_assets");
    // The temporary stream is flushed and closed at the end of the statement, before any load
    // reads the file.
    std::ofstream(file(name)) << text;
  }
  std::vector<std::string> player_names() const {
    std::vector<std::string> names;
    for (const auto& entry : assets.player_list.entries) names.push_back(entry.name);
    return names;
  }
  std::vector<std::string> titles(const std::string& group) const {
    std::vector<std::string> found;
    // A missing group gives an empty list, which the partial cases compare against.
    if (auto it = assets.source_groups.find(group); it != assets.source_groups.end())
      for (const auto& member : it->second) found.push_back(member.title);
    return found;
  }

  corvan::test::TempFolder folder;
  std::vector<std::string> mix_log;
  MediaAssets assets;
};

TEST_F(MediaAssetsFiles, SaveWritesSortedIndentedFilesEmptyOnesToo) {
  add_played("Alpha", "Player One");
  assets.save(folder.path());
  // Keys come out sorted with four-space indents. config holds the creator's id and name holds the
  // title.
  EXPECT_EQ(read_text(file("sources.json")),
            "{\n"
            "    \"source_group\": [\n"
            "        {\n"
            "            \"src_creator\": \"Fake Source\",\n"
            "            \"srcs\": [\n"
            "                {\n"
            "                    \"config\": \"FakeSrc\\nAlpha\",\n"
            "                    \"name\": \"Alpha\"\n"
            "                }\n"
            "            ]\n"
            "        }\n"
            "    ]\n"
            "}\n");
  EXPECT_EQ(read_text(file("players.json")),
            "{\n"
            "    \"players\": [\n"
            "        {\n"
            "            \"Creator\": \"Fake Source\",\n"
            "            \"player_name\": \"Player One\",\n"
            "            \"source_name\": \"Alpha\"\n"
            "        }\n"
            "    ]\n"
            "}\n");
  // The sinks file uses the same source_group key as the sources file; an empty list is still
  // written.
  EXPECT_EQ(read_text(file("sinks.json")), "{\n    \"source_group\": []\n}\n");
  EXPECT_EQ(read_text(file("streamers.json")), "{\n    \"streamers\": []\n}\n");
  std::vector<std::string> names;
  for (const auto& item : fs::directory_iterator(folder / "media_assets"))
    names.push_back(item.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"players.json", "sinks.json", "sources.json", "streamers.json"}))
      << "no temporary is left beside them";
}

TEST_F(MediaAssetsFiles, SaveAndLoadRebuildGroupsAndListsInOrder) {
  add_played("Beta", "Second");
  // Added in the order Beta, Alpha, Ωmega, and a load must give that order back, not a sorted one.
  add_played("Alpha", "First");
  add_played("Ωmega", "Ünïcode Player");
  auto gamma = sources().made("Gamma");
  assets.add_source("Fake Source", gamma);  // a member nobody plays
  auto sink = sinks().made("Out");
  assets.sink_groups["Fake Sink"].push_back(sink);
  ASSERT_TRUE(assets.add_streamer("Recorder", assets.make_streamer(sink.source), sink.source));
  assets.save(folder.path());

  std::vector<std::string> other_log;
  MediaAssets loaded;
  loaded.source_creator_list.push_back(std::make_unique<FakeCreator<media::IMediaSource>>(
      "Fake Source", "FakeSrc", std::vector<std::string>{"Alpha", "Beta", "Gamma", "Ωmega"}));
  loaded.sink_creator_list.push_back(
      std::make_unique<FakeCreator<media::IMediaSink>>("Fake Sink", "FakeSnk", std::vector<std::string>{"Out"}));
  std::unique_ptr<IPlayStreamMix> mix = std::make_unique<RecordingMix>(&other_log);
  loaded.set_play_stream_mix(mix);
  ASSERT_TRUE(loaded.load(folder.path()));

  std::vector<std::string> member_titles;
  for (const auto& member : loaded.source_groups.at("Fake Source")) member_titles.push_back(member.title);
  EXPECT_EQ(member_titles, (std::vector<std::string>{"Beta", "Alpha", "Ωmega", "Gamma"}));
  ASSERT_EQ(loaded.player_list.entries.size(), 3u);
  EXPECT_EQ(loaded.player_list.entries[0].name, "Second");
  EXPECT_EQ(loaded.player_list.entries[1].name, "First");
  EXPECT_EQ(loaded.player_list.entries[2].name, "Ünïcode Player");
  // The player First refers to Alpha, the second member of the loaded group.
  EXPECT_EQ(loaded.player_list.entries[1].media.lock(), loaded.source_groups.at("Fake Source")[1].source);
  ASSERT_EQ(loaded.streamer_list.entries.size(), 1u);
  EXPECT_EQ(loaded.streamer_list.entries[0].name, "Recorder");
  // The load clears the mix, then registers the players in list order, then the streamers.
  EXPECT_EQ(other_log, (std::vector<std::string>{"clear", "player Second", "player First", "player Ünïcode Player",
                                                 "streamer Recorder"}));
}

TEST_F(MediaAssetsFiles, TwoPlayersOfOneMemberAreBothMadeAndAnEqualTitleBindsToTheFirst) {
  write("sources.json", R"({"source_group": [{"src_creator": "Fake Source", "srcs": [
      {"config": "FakeSrc\nAlpha"}, {"config": "FakeSrc\nAlpha"}]}]})");
  write("players.json", R"({"players": [
      {"Creator": "Fake Source", "player_name": "P1", "source_name": "Alpha"},
      {"Creator": "Fake Source", "player_name": "P2", "source_name": "Alpha"}]})");
  // Two members with one id give two distinct sources. Both players name Alpha and bind to the
  // first member, and each gets its own player object.
  ASSERT_TRUE(assets.load(folder.path()));
  const auto& members = assets.source_groups.at("Fake Source");
  ASSERT_EQ(members.size(), 2u);
  ASSERT_EQ(assets.player_list.entries.size(), 2u);
  EXPECT_EQ(assets.player_list.entries[0].media.lock(), members[0].source);
  EXPECT_EQ(assets.player_list.entries[1].media.lock(), members[0].source);
  EXPECT_NE(assets.player_list.entries[0].object, assets.player_list.entries[1].object);
}

TEST_F(MediaAssetsFiles, WithoutGroupFilesNothingIsReadOrChanged) {
  add_played("Alpha", "Kept");
  mix_log.clear();
  // With no sources file the load returns false, even after a players file has been written.
  EXPECT_FALSE(assets.load(folder.path()));
  write("players.json", R"({"players": []})");
  EXPECT_FALSE(assets.load(folder.path()));
  EXPECT_EQ(titles("Fake Source"), (std::vector<std::string>{"Alpha"}));
  EXPECT_EQ(player_names(), (std::vector<std::string>{"Kept"}));
  EXPECT_TRUE(mix_log.empty()) << "the mix keeps its registrations";
}

TEST_F(MediaAssetsFiles, AMissingSideClearsItsGroupsAndKeepsItsList) {
  auto sink = sinks().made("Out");
  assets.sink_groups["Fake Sink"].push_back(sink);
  ASSERT_TRUE(assets.add_streamer("Recorder", assets.make_streamer(sink.source), sink.source));
  write("sources.json", R"({"source_group": []})");
  // The sources file alone is enough for success. The missing sinks file clears the sink groups,
  // while the streamer list, with no file of its own, is kept.
  EXPECT_TRUE(assets.load(folder.path()));
  EXPECT_TRUE(assets.sink_groups.empty());
  ASSERT_EQ(assets.streamer_list.entries.size(), 1u) << "no streamers file: the list stays";
}

struct PartialCase {
  const char* name;
  const char* sources;
  // True when the players file replaced the list. False when the load stopped before reading it.
  bool players_read;  // the players file replaced the list
  std::vector<std::string> groups_titles;
};

class PartialFiles : public MediaAssetsFiles, public ::testing::WithParamInterface<PartialCase> {};

TEST_P(PartialFiles, LoadAsFarAsTheFilesGo) {
  const PartialCase& c = GetParam();
  add_played("Beta", "Old");
  write("sources.json", c.sources);
  write("players.json", R"({"players": [{"Creator": "Fake Source", "player_name": "New", "source_name": "Alpha"}]})");
  EXPECT_TRUE(assets.load(folder.path()));
  EXPECT_EQ(titles("Fake Source"), c.groups_titles);
  if (c.players_read) {
    // When no member is loaded, the new player's Alpha binds to nothing and the list comes out
    // empty.
    EXPECT_EQ(player_names(), c.groups_titles.empty() ? std::vector<std::string>{} : std::vector<std::string>{"New"});
  } else {
    EXPECT_EQ(player_names(), (std::vector<std::string>{"Old"}));
  }
}

// A sources value of null, or a source_group that is empty or null, lets the load go on to the
// players. An object without that key stops before them. Members of unknown creators, unknown
// titles and foreign prefixes are skipped without error, and text after the first JSON value is
// ignored.
INSTANTIATE_TEST_SUITE_P(
    Cases, PartialFiles,
    ::testing::Values(PartialCase{"null", "null", true, {}}, PartialCase{"empty_object", "{}", false, {}},
                      PartialCase{"no_group_key", R"({"other": 1})", false, {}},
                      PartialCase{"empty_groups", R"({"source_group": []})", true, {}},
                      PartialCase{"null_groups", R"({"source_group": null})", true, {}},
                      PartialCase{"unknown_creator_skipped_whole",
                                  R"({"source_group": [{"src_creator": "Nobody", "srcs": [1, 2, {"x": 3}]}]})",
                                  true,
                                  {}},
                      PartialCase{"unresolved_and_foreign_ids_skipped",
                                  R"({"source_group": [{"src_creator": "Fake Source", "srcs": [
                                     {"config": "FakeSrc\nNo Window"}, {"config": "Other\nAlpha"},
                                     {"config": "FakeSrc\nAlpha", "name": "ignored"}]}]})",
                                  true,
                                  {"Alpha"}},
                      PartialCase{"text_after_the_value_ignored",
                                  R"({"source_group": [{"src_creator": "Fake Source", "srcs": [
                                     {"config": "FakeSrc\nAlpha"}]}]} trailing {)",
                                  true,
                                  {"Alpha"}}),
    [](const auto& info) { return std::string(info.param.name); });

struct MalformedCase {
  const char* name;
  const char* file;
  const char* text;
};

class MalformedFiles : public MediaAssetsFiles, public ::testing::WithParamInterface<MalformedCase> {};

TEST_P(MalformedFiles, FailWithTheReasonAndLeaveTheAssetsAsTheyWere) {
  const MalformedCase& c = GetParam();
  add_played("Beta", "Old");
  auto sink = sinks().made("Out");
  assets.sink_groups["Fake Sink"].push_back(sink);
  ASSERT_TRUE(assets.add_streamer("Recorder", assets.make_streamer(sink.source), sink.source));
  // A valid sources file comes first. The cases for sources.json overwrite it, while the others
  // make the load fail on a later file.
  write("sources.json",
        R"({"source_group": [{"src_creator": "Fake Source", "srcs": [{"config": "FakeSrc\nAlpha"}]}]})");
  write(c.file, c.text);
  mix_log.clear();
  try {
    assets.load(folder.path());
    ADD_FAILURE() << "no error for " << c.name;
  } catch (const nlohmann::json::exception& error) {
    EXPECT_FALSE(std::string(error.what()).empty());
  }
  // Beta, the title from before the load, is still there, so nothing from the valid sources file
  // was applied.
  EXPECT_EQ(titles("Fake Source"), (std::vector<std::string>{"Beta"}));
  EXPECT_EQ(player_names(), (std::vector<std::string>{"Old"}));
  EXPECT_EQ(assets.sink_groups.at("Fake Sink").size(), 1u);
  EXPECT_EQ(assets.streamer_list.entries.size(), 1u);
  EXPECT_TRUE(mix_log.empty()) << "the mix keeps its registrations";
}

// Comments are not accepted, and keys match only in their exact case.
INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedFiles,
    ::testing::Values(
        MalformedCase{"empty_file", "sources.json", ""}, MalformedCase{"not_json", "sources.json", "{source_group: ["},
        MalformedCase{"comment", "sources.json", "// groups\n{}"},
        MalformedCase{"group_not_an_object", "sources.json", R"({"source_group": [5]})"},
        MalformedCase{"creator_missing", "sources.json", R"({"source_group": [{"srcs": []}]})"},
        MalformedCase{"creator_not_a_string", "sources.json", R"({"source_group": [{"src_creator": 7}]})"},
        MalformedCase{"config_missing", "sources.json",
                      R"({"source_group": [{"src_creator": "Fake Source", "srcs": [{"name": "Alpha"}]}]})"},
        MalformedCase{"config_not_a_string", "sources.json",
                      R"({"source_group": [{"src_creator": "Fake Source", "srcs": [{"config": null}]}]})"},
        MalformedCase{"keys_are_case_sensitive", "sources.json", R"({"source_group": [{"SRC_CREATOR": "x"}]})"},
        MalformedCase{"player_name_missing", "players.json",
                      R"({"players": [{"Creator": "Fake Source", "source_name": "Alpha"}]})"},
        MalformedCase{"source_name_not_a_string", "players.json",
                      R"({"players": [{"Creator": "Fake Source", "player_name": "P", "source_name": 1}]})"},
        MalformedCase{"player_not_an_object", "players.json", R"({"players": ["P"]})"},
        MalformedCase{"streamer_creator_missing", "streamers.json",
                      R"({"streamers": [{"streamer_name": "S", "sink_name": "Out"}]})"},
        MalformedCase{"sinks_not_json", "sinks.json", "]"}),
    [](const auto& info) { return std::string(info.param.name); });

// Names are read in place; one that is not text fails as the library's own
// conversion to a string does.
TEST_F(MediaAssetsFiles, NamesThatAreNotTextFailAsTheLibrarysConversion) {
  struct Case {
    const char* file;
    const char* text;
    const char* type;
  };
  const Case cases[] = {
      {"sources.json", R"({"source_group": [{"src_creator": "Fake Source", "srcs": [{"config": null}]}]})", "null"},
      {"players.json", R"({"players": [{"Creator": "Fake Source", "player_name": "P", "source_name": 1}]})", "number"},
  };
  for (const Case& c : cases) {
    write("sources.json", R"({"source_group": []})");
    write(c.file, c.text);
    try {
      assets.load(folder.path());
      ADD_FAILURE() << "no error for " << c.file;
    } catch (const nlohmann::json::type_error& error) {
      // The message is the library's exact text for error 302, ending with the found type.
      EXPECT_EQ(error.what(), std::string("[json.exception.type_error.302] type must be string, but is ") + c.type);
    }
  }
}

// A list file that cannot be read for another reason than its absence is no
// missing file: the load fails with that reason and the holder keeps what it
// had.
TEST_F(MediaAssetsFiles, AListFileWhoseStatusFailsIsReportedNotSkipped) {
  add_played("Beta", "Old");
  write("sources.json",
        R"({"source_group": [{"src_creator": "Fake Source", "srcs": [{"config": "FakeSrc\nAlpha"}]}]})");
  // A relative target resolves beside the link, so the link points at itself. Its status fails
  // with too many levels of links instead of reporting a missing file.
  fs::create_symlink("players.json", file("players.json"));  // a link to itself
  mix_log.clear();
  try {
    assets.load(folder.path());
    ADD_FAILURE() << "the player list was taken for missing";
  } catch (const std::runtime_error& error) {
    // The message names the full path and the system's text for that error code.
    EXPECT_EQ(error.what(), "Cannot open " + file("players.json").string() + ": " +
                                std::make_error_code(std::errc::too_many_symbolic_link_levels).message());
  }
  EXPECT_EQ(titles("Fake Source"), (std::vector<std::string>{"Beta"}));
  EXPECT_EQ(player_names(), (std::vector<std::string>{"Old"}));
  EXPECT_TRUE(mix_log.empty()) << "the mix keeps its registrations";
}

TEST_F(MediaAssetsFiles, AFileThatCannotBeWrittenIsReportedAndTheOldOneKept) {
  add_played("Alpha", "First");
  assets.save(folder.path());
  const std::string before = read_text(file("sources.json"));
  add_played("Beta", "Second");
  {
    // The fault lasts for this scope only and makes the first file's write fail, so the save
    // throws filesystem_error.
    corvan::test::FileFaults faults(corvan::test::FileFaults::Mode::fail_one, 0);  // the first file's write
    EXPECT_THROW(assets.save(folder.path()), fs::filesystem_error);
  }
  // The earlier content survives a failed write.
  EXPECT_EQ(read_text(file("sources.json")), before);
}

// A name that is not UTF-8 in any one of the four files: no file changes,
// the ones before it included.
struct UnwritableCase {
  const char* name;
  // Each case sets exactly one flag, putting the bad name in one of the four files.
  bool bad_source_title, bad_player_name, bad_sink_title, bad_streamer_name;
};

// GoogleTest prints the parameter through this, so a failure shows the case's name.
void PrintTo(const UnwritableCase& c, std::ostream* out) { *out << c.name; }

class UnwritableNames : public MediaAssetsFiles, public ::testing::WithParamInterface<UnwritableCase> {};

TEST_P(UnwritableNames, LeaveEveryFileUntouched) {
  const UnwritableCase& c = GetParam();
  add_played("Alpha", "First");
  auto out = sinks().made("Out");
  assets.sink_groups["Fake Sink"].push_back(out);
  ASSERT_TRUE(assets.add_streamer("Recorder", assets.make_streamer(out.source), out.source));
  assets.save(folder.path());
  const char* names[] = {"sources.json", "players.json", "sinks.json", "streamers.json"};
  std::vector<std::string> before;
  for (const char* name : names) before.push_back(read_text(file(name)));

  // The byte 0xff never occurs in valid UTF-8, so serializing this name throws.
  const std::string bad = "Bad \xff name";
  auto source = sources().made(c.bad_source_title ? bad : "Beta");
  assets.add_source("Fake Source", source);
  assets.add_player(c.bad_player_name ? bad : "Second", assets.make_player(source.source), source.source);
  auto sink = sinks().made(c.bad_sink_title ? bad : "Two");
  assets.sink_groups["Fake Sink"].push_back(sink);
  assets.add_streamer(c.bad_streamer_name ? bad : "Other", assets.make_streamer(sink.source), sink.source);
  // Nothing is written when any name fails. The files serialized before the bad one stay as they
  // were too.
  EXPECT_THROW(assets.save(folder.path()), nlohmann::json::exception);
  for (std::size_t i = 0; i < std::size(names); ++i) EXPECT_EQ(read_text(file(names[i])), before[i]) << names[i];
}

INSTANTIATE_TEST_SUITE_P(Files, UnwritableNames,
                         ::testing::Values(UnwritableCase{"source_title", true, false, false, false},
                                           UnwritableCase{"player_name", false, true, false, false},
                                           UnwritableCase{"sink_title", false, false, true, false},
                                           UnwritableCase{"streamer_name", false, false, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Everything of one kind removed and saved into the same folder: the next
// load does not bring it back.
struct RemovalCase {
  const char* name;
  void (*remove)(MediaAssets& assets);
  // Counts of members and entries the fresh holder must load from the second save.
  std::size_t sources, players, sinks, streamers;  // what loads afterwards
};

void PrintTo(const RemovalCase& c, std::ostream* out) { *out << c.name; }

class RemovedItems : public MediaAssetsFiles, public ::testing::WithParamInterface<RemovalCase> {};

TEST_P(RemovedItems, StayRemovedAfterASave) {
  const RemovalCase& c = GetParam();
  add_played("Alpha", "First");
  add_played("Beta", "Second");
  auto out = sinks().made("Out");
  assets.sink_groups["Fake Sink"].push_back(out);
  ASSERT_TRUE(assets.add_streamer("Recorder", assets.make_streamer(out.source), out.source));
  assets.save(folder.path());
  c.remove(assets);
  assets.save(folder.path());

  MediaAssets loaded;
  loaded.source_creator_list.push_back(std::make_unique<FakeCreator<media::IMediaSource>>(
      "Fake Source", "FakeSrc", std::vector<std::string>{"Alpha", "Beta"}));
  loaded.sink_creator_list.push_back(
      std::make_unique<FakeCreator<media::IMediaSink>>("Fake Sink", "FakeSnk", std::vector<std::string>{"Out"}));
  // The fresh holder has no mix, and only the counts it loads are checked.
  loaded.load(folder.path());
  std::size_t sources = 0, sinks = 0;
  for (const auto& [name, members] : loaded.source_groups) sources += members.size();
  for (const auto& [name, members] : loaded.sink_groups) sinks += members.size();
  EXPECT_EQ(sources, c.sources);
  EXPECT_EQ(loaded.player_list.entries.size(), c.players);
  EXPECT_EQ(sinks, c.sinks);
  EXPECT_EQ(loaded.streamer_list.entries.size(), c.streamers);
}

INSTANTIATE_TEST_SUITE_P(
    Files, RemovedItems,
    ::testing::Values(RemovalCase{"players", [](MediaAssets& a) { a.player_list.entries.clear(); }, 2, 0, 1, 1},
                      RemovalCase{"sources_and_their_players",
                                  [](MediaAssets& a) {
                                    a.source_groups.clear();
                                    a.player_list.entries.clear();
                                  },
                                  0, 0, 1, 1},
                      RemovalCase{"streamers", [](MediaAssets& a) { a.streamer_list.entries.clear(); }, 2, 2, 1, 0},
                      RemovalCase{"sinks_and_their_streamers",
                                  [](MediaAssets& a) {
                                    a.sink_groups.clear();
                                    a.streamer_list.entries.clear();
                                  },
                                  2, 2, 0, 0},
                      RemovalCase{"everything",
                                  [](MediaAssets& a) {
                                    a.source_groups.clear();
                                    a.player_list.entries.clear();
                                    a.sink_groups.clear();
                                    a.streamer_list.entries.clear();
                                  },
                                  0, 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MediaAssetsFiles, ReplacedFilesKeepTheirPermissions) {
  add_played("Alpha", "First");
  assets.save(folder.path());
  // For example owner_read with owner_write is 0600, which the trace prints as 384.
  const fs::perms modes[] = {fs::perms::owner_read | fs::perms::owner_write,
                             fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read,
                             fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read};
  for (const fs::perms mode : modes) {
    SCOPED_TRACE(static_cast<int>(mode));
    for (const char* name : {"sources.json", "players.json", "sinks.json", "streamers.json"}) {
      fs::permissions(file(name), mode);
    }
    add_played("Beta", "Another");
    // Each save replaces all four files, and each replacement must carry the mode set just before.
    assets.save(folder.path());
    for (const char* name : {"sources.json", "players.json", "sinks.json", "streamers.json"}) {
      EXPECT_EQ(fs::status(file(name)).permissions(), mode) << name;
    }
  }
}

TEST_F(MediaAssetsFiles, PlayersOfSourcesNoLongerInAGroupAreNotWritten) {
  add_played("Alpha", "Stays");
  add_played("Beta", "Goes");
  auto& members = assets.source_groups.at("Fake Source");
  // Removes Beta from its group while the player Goes still refers to it.
  members.erase(members.begin() + 1);
  assets.save(folder.path());
  const auto players = nlohmann::json::parse(read_text(file("players.json")));
  ASSERT_EQ(players.at("players").size(), 1u);
  EXPECT_EQ(players.at("players")[0].at("player_name"), "Stays");
}

TEST_F(MediaAssetsFiles, ListOperations) {
  auto source = add_played("Alpha", "Twice");
  auto stranger = sources().made("Beta");
  // Beta was made but never added to a group, so the player is refused.
  EXPECT_FALSE(assets.add_player("Stranger", assets.make_player(stranger.source), stranger.source));
  auto player = assets.player_list.entries.front().object;
  // The first entry's player is reused: one player object now stands in three entries.
  EXPECT_TRUE(assets.add_player("Twice", player, source)) << "equal names and one player twice are fine";
  EXPECT_TRUE(assets.add_player("Again", player, source));
  EXPECT_EQ(assets.player_list.entries.size(), 3u);
  // A new player object is not listed, so erasing it changes nothing.
  assets.erase_entry(assets.player_list, assets.make_player(source));
  EXPECT_EQ(assets.player_list.entries.size(), 3u) << "not listed: nothing changes";
  // Erasing by the object removes all three entries that share it.
  assets.erase_entry(assets.player_list, player);
  EXPECT_TRUE(assets.player_list.entries.empty());
}

TEST_F(MediaAssetsFiles, ConnectingRegistersEveryPlayerThenEveryStreamerAfterAClear) {
  add_played("Alpha", "Same");
  add_played("Beta", "Same");
  auto sink = sinks().made("Out");
  assets.sink_groups["Fake Sink"].push_back(sink);
  assets.add_streamer("Rec", assets.make_streamer(sink.source), sink.source);
  mix_log.clear();
  assets.connect_play_streams();
  // The list is registered as it is: two players named Same are both registered, after the clear
  // and before the streamer.
  EXPECT_EQ(mix_log, (std::vector<std::string>{"clear", "player Same", "player Same", "streamer Rec"}));
  // Without a mix there is nothing to register with: the mix taken away
  // hears nothing and the lists stay as they are.
  const std::unique_ptr<IPlayStreamMix> taken = std::move(assets.play_stream_mix);
  mix_log.clear();
  assets.connect_play_streams();
  EXPECT_TRUE(mix_log.empty());
  EXPECT_EQ(assets.player_list.entries.size(), 2u);
  EXPECT_EQ(assets.streamer_list.entries.size(), 1u);
}

TEST_F(MediaAssetsFiles, ASecondMixReplacesTheFirstAtOnce) {
  int destroyed = 0;
  std::vector<std::string> log;
  std::unique_ptr<IPlayStreamMix> first = std::make_unique<RecordingMix>(&log, &destroyed);
  assets.set_play_stream_mix(first);
  std::unique_ptr<IPlayStreamMix> second = std::make_unique<RecordingMix>(&log, &destroyed);
  assets.set_play_stream_mix(second);
  // Setting the second mix destroys the first at once, taking destroyed to 1.
  EXPECT_EQ(destroyed, 1);
  // Passing the held mix to itself must not destroy it.
  assets.set_play_stream_mix(assets.play_stream_mix);
  EXPECT_NE(assets.play_stream_mix, nullptr);
  EXPECT_EQ(assets.source_creators().size(), 1u);
  EXPECT_EQ(assets.sink_creators().size(), 1u);
  // The mix counts into this test's locals: it goes before they do.
  assets.play_stream_mix.reset();
  EXPECT_EQ(destroyed, 2);
}

}  // namespace
