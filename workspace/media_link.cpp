// The workspace's side of the media assets: their files, their named lists
// and groups.
#include "workspace/media_link.hpp"

#include <algorithm>

#include "media_assets/media_assets.hpp"

namespace corvan::k5::media_link {

namespace {

// Builds the public entry list from the assets' own list, one entry per element, keeping its name,
// media and object. Space for every entry is reserved first, so the vector grows once.
template <class Entries, class List>
Entries copy_entries(const List& list) {
  Entries entries;
  entries.reserve(list.entries.size());
  for (const auto& entry : list.entries) entries.push_back({entry.name, entry.media, entry.object});
  return entries;
}

// Removes the member from every group that holds it.
template <class Groups, class Media>
void remove_member(Groups& groups, const std::shared_ptr<Media>& media) {
  // Each group maps a name to its members. A member is dropped when its source is the same object
  // as `media`. A group left with no members stays in the map under its name.
  for (auto& [name, members] : groups) {
    std::erase_if(members, [&media](const auto& member) { return member.source == media; });
  }
}

}  // namespace

// Every function below takes a null `assets` as "no media assets": makers return an empty pointer,
// adders return false, listings are empty and the rest do nothing.
std::shared_ptr<media::IMediaPlayer> make_player(MediaAssets* assets,
                                                 const std::shared_ptr<media::IMediaSource>& source) {
  return assets ? assets->make_player(source) : nullptr;
}

std::shared_ptr<media::IMediaStreamer> make_streamer(MediaAssets* assets,
                                                     const std::shared_ptr<media::IMediaSink>& sink) {
  return assets ? assets->make_streamer(sink) : nullptr;
}

bool add_player(MediaAssets* assets, std::string_view name, const std::shared_ptr<media::IMediaPlayer>& player,
                const std::shared_ptr<media::IMediaSource>& source) {
  // The `&&` stops at a null `assets`, so the call is never made and the result is false.
  return assets && assets->add_player(name, player, source);
}

bool add_streamer(MediaAssets* assets, std::string_view name, const std::shared_ptr<media::IMediaStreamer>& streamer,
                  const std::shared_ptr<media::IMediaSink>& sink) {
  return assets && assets->add_streamer(name, streamer, sink);
}

void connect_play_streams(MediaAssets* assets) {
  if (assets) assets->connect_play_streams();
}

PlayerEntries players(MediaAssets* assets) {
  // Returns a copy: erasing from the list afterwards leaves the returned entries as they were.
  return assets ? copy_entries<PlayerEntries>(assets->player_list) : PlayerEntries();
}

StreamerEntries streamers(MediaAssets* assets) {
  return assets ? copy_entries<StreamerEntries>(assets->streamer_list) : StreamerEntries();
}

void erase_player(MediaAssets* assets, const std::shared_ptr<media::IMediaPlayer>& player) {
  if (assets) assets->erase_entry(assets->player_list, player);
}

void erase_streamer(MediaAssets* assets, const std::shared_ptr<media::IMediaStreamer>& streamer) {
  if (assets) assets->erase_entry(assets->streamer_list, streamer);
}

void remove_source(MediaAssets* assets, const std::shared_ptr<media::IMediaSource>& source) {
  if (assets) remove_member(assets->source_groups, source);
}

void remove_sink(MediaAssets* assets, const std::shared_ptr<media::IMediaSink>& sink) {
  if (assets) remove_member(assets->sink_groups, sink);
}

std::vector<std::pair<std::string, std::string>> file_texts(MediaAssets* assets) {
  return assets ? assets->file_texts() : std::vector<std::pair<std::string, std::string>>();
}

void load(MediaAssets* assets, const std::filesystem::path& folder) {
  if (assets) assets->load(folder);
}

// Copies of the groups and both lists' entries as they stood when the snapshot was made, plus the
// assets they belong to.
struct Snapshot::State {
  MediaAssets* assets = nullptr;
  SourceGroups sources;
  SinkGroups sinks;
  std::vector<PlayerList::Entry> players;
  std::vector<StreamerList::Entry> streamers;
};

// `state_` is allocated even for null `assets`, so `restore` can always read `assets` from it.
// With null assets nothing is copied and `restore` returns at once.
Snapshot::Snapshot(MediaAssets* assets) : state_(std::make_unique<State>()) {
  state_->assets = assets;
  if (!assets) return;
  state_->sources = assets->source_groups;
  state_->sinks = assets->sink_groups;
  state_->players = assets->player_list.entries;
  state_->streamers = assets->streamer_list.entries;
}

Snapshot::~Snapshot() = default;

// Each container is assigned back whole, so groups and entries added since the snapshot are
// dropped and removed ones return. `connect_play_streams` then runs over the lists as restored.
void Snapshot::restore() {
  MediaAssets* assets = state_->assets;
  if (!assets) return;
  assets->source_groups = state_->sources;
  assets->sink_groups = state_->sinks;
  assets->player_list.entries = state_->players;
  assets->streamer_list.entries = state_->streamers;
  assets->connect_play_streams();
}

}  // namespace corvan::k5::media_link
