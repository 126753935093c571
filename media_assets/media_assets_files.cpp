// The media-assets files of a workspace: "sources.json" and "sinks.json" hold
// the groups (each member as the id its creator makes it from again),
// "players.json" and "streamers.json" the named lists (each entry naming its
// group member by title).
//
// A load reads into copies and takes them over only when every file was
// read, so a malformed file leaves the assets as they were; a save makes
// every text first, then writes each file whole to a temporary file and puts
// it in place only then.

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <system_error>

#include "foundation/file_io.hpp"
#include "foundation/json_file.hpp"
#include "foundation/log.hpp"
#include "media_assets/media_assets.hpp"

namespace corvan::k5 {

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

constexpr const char* kFolder = "media_assets";

// The keys of one list file.
struct ListKeys {
  const char* root;    // "players" / "streamers"
  const char* name;    // "player_name" / "streamer_name"
  const char* member;  // "source_name" / "sink_name"
};
constexpr ListKeys kPlayerKeys{"players", "player_name", "source_name"};
constexpr ListKeys kStreamerKeys{"streamers", "streamer_name", "sink_name"};

// The string of a member, read in place rather than copied out (a name is
// copied only where it is kept); anything else fails as the library's own
// conversion to a string does.
const std::string& text_at(const json& record, const char* key) {
  const json& value = record.at(key);
  if (!value.is_string()) {
    throw json::type_error::create(302, std::string("type must be string, but is ") + value.type_name(), &value);
  }
  return value.get_ref<const std::string&>();
}

}  // namespace

struct MediaAssets::Files {
  template <class Media>
  static bool read_groups(std::map<std::string, std::vector<typename ICreator<Media>::source_type>>& groups,
                          const std::vector<ICreator<Media>*>& creators, const json& document) {
    if (!document.is_object() || !document.contains("source_group")) return false;
    for (const json& group : document.at("source_group")) {
      const std::string& creator_name = text_at(group, "src_creator");
      ICreator<Media>* creator = nullptr;
      for (ICreator<Media>* candidate : creators) {
        if (candidate->display_name() == creator_name) {
          creator = candidate;
          break;
        }
      }
      if (creator == nullptr || !group.contains("srcs")) continue;
      for (const json& member : group.at("srcs")) {
        typename ICreator<Media>::source_type made = creator->create_by_id(text_at(member, "config"));
        if (made.source) groups[creator_name].push_back(std::move(made));
      }
    }
    return true;
  }

  // Empty groups and lists are written too, as empty arrays: a file left
  // from an earlier save would bring back what was removed since.
  template <class Groups>
  static json write_groups(const Groups& groups) {
    json document = {{"source_group", json::array()}};
    for (const auto& [key, members] : groups) {
      if (members.empty()) continue;
      json srcs = json::array();
      for (const auto& member : members) srcs.push_back({{"config", member.id}, {"name", member.title}});
      document["source_group"].push_back({{"src_creator", key}, {"srcs", std::move(srcs)}});
    }
    return document;
  }

  template <class Media, class Object, class Make>
  static bool read_list(NamedMediaList<Media, Object>& list, const ListKeys& keys, const json& document, Make make) {
    list.entries.clear();
    if (!document.is_object() || !document.contains(keys.root)) return false;
    for (const json& element : document.at(keys.root)) {
      const std::string& name = text_at(element, keys.name);
      const std::string& member_title = text_at(element, keys.member);
      const std::string& creator = text_at(element, "Creator");
      const auto group = list.groups->find(creator);
      if (group == list.groups->end()) continue;
      for (const auto& member : group->second) {
        if (member.title != member_title) continue;
        list.entries.push_back({name, member.source, make(member.source)});
        break;
      }
    }
    return true;
  }

  template <class Media, class Object>
  static json write_list(const NamedMediaList<Media, Object>& list, const ListKeys& keys) {
    json document = {{keys.root, json::array()}};
    for (const auto& entry : list.entries) {
      const std::shared_ptr<Media> media = entry.media.lock();
      for (const auto& [key, members] : *list.groups) {
        for (const auto& member : members) {
          if (!media || member.source != media) continue;
          document[keys.root].push_back({{"Creator", key}, {keys.name, entry.name}, {keys.member, member.title}});
        }
      }
    }
    return document;
  }

  // One side of a load: the groups from their file, then the list from its
  // file unless the group file was not a groups document.
  template <class Media, class Object, class Make>
  static bool load_side(const fs::path& folder, NamedMediaList<Media, Object>& list,
                        const std::vector<ICreator<Media>*>& creators, const char* group_file, const char* list_file,
                        const ListKeys& keys, Make make) {
    list.groups->clear();
    json groups = utils::read_json_file(folder / group_file);
    const utils::DisposeAtExit free_groups(groups);
    if (!groups.is_null() && !read_groups<Media>(*list.groups, creators, groups)) return false;
    json entries = utils::read_json_file(folder / list_file);
    const utils::DisposeAtExit free_entries(entries);
    if (!entries.is_null()) read_list(list, keys, entries, make);
    return true;
  }

  // A temporary file beside the target, which replaces the target (keeping
  // its permissions) only once written completely and flushed to the disk.
  static void write_file(const fs::path& path, const std::string& text) {
    if (const auto failed = utils::write_file_atomically(path, text)) {
      if (failed->step == utils::WriteFailure::Step::replace) {
        throw fs::filesystem_error("Cannot write media assets file", path, failed->error);
      }
      log_error("Cannot write file {}", path.string());
      throw fs::filesystem_error("Cannot write media assets file", path, std::make_error_code(std::errc::io_error));
    }
  }
};

bool MediaAssets::load(const fs::path& workspace) {
  std::lock_guard lock(mutex_);
  const fs::path folder = workspace / kFolder;
  if (!fs::exists(folder / "sources.json") && !fs::exists(folder / "sinks.json")) return false;

  // Copies of the groups and lists; the holder takes them over at the end.
  SourceGroups sources;
  PlayerList players{&sources};
  players.entries = player_list.entries;
  SinkGroups sinks;
  StreamerList streamers{&sinks};
  streamers.entries = streamer_list.entries;

  const bool sources_read =
      Files::load_side(folder, players, source_creators(), "sources.json", "players.json", kPlayerKeys,
                       [this](const std::shared_ptr<media::IMediaSource>& source) { return make_player(source); });
  const bool sinks_read =
      Files::load_side(folder, streamers, sink_creators(), "sinks.json", "streamers.json", kStreamerKeys,
                       [this](const std::shared_ptr<media::IMediaSink>& sink) { return make_streamer(sink); });

  source_groups = std::move(sources);
  player_list.entries = std::move(players.entries);
  sink_groups = std::move(sinks);
  streamer_list.entries = std::move(streamers.entries);
  connect_play_streams();
  return sources_read || sinks_read;
}

std::vector<std::pair<std::string, std::string>> MediaAssets::file_texts() {
  std::lock_guard lock(mutex_);
  const json documents[] = {
      Files::write_groups(source_groups),
      Files::write_list(player_list, kPlayerKeys),
      Files::write_groups(sink_groups),
      Files::write_list(streamer_list, kStreamerKeys),
  };
  const char* names[] = {"sources.json", "players.json", "sinks.json", "streamers.json"};
  std::vector<std::pair<std::string, std::string>> texts;
  for (std::size_t i = 0; i < std::size(names); ++i) {
    texts.emplace_back(std::string(kFolder) + "/" + names[i], documents[i].dump(4) + "\n");
  }
  return texts;
}

void MediaAssets::save(const fs::path& workspace) {
  std::lock_guard lock(mutex_);
  // Every text is made before any file is touched: one that cannot be made
  // leaves all files as they were.
  const auto texts = file_texts();
  for (const auto& [name, text] : texts) utils::check_document_size(workspace / name, text.size());
  const fs::path folder = workspace / kFolder;
  if (!fs::exists(folder)) fs::create_directories(folder);
  for (const auto& [name, text] : texts) Files::write_file(workspace / name, text);
}

}  // namespace corvan::k5
