#pragma once
// Everything the workspace does with the media assets, in one place: their
// files, their named players for the video-source serializer, and the player
// and streamer lists behind the asset-store facades.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvan::media {
class IMediaPlayer;
class IMediaSink;
class IMediaSource;
class IMediaStreamer;
}  // namespace corvan::media

namespace corvan::k5 {

class MediaAssets;

namespace media_link {

// Their files in the workspace folder; errors pass to the caller.
void load(MediaAssets* assets, const std::filesystem::path& folder);
// The text of each of their files, named by its path inside the workspace
// folder; none without media assets.
std::vector<std::pair<std::string, std::string>> file_texts(MediaAssets* assets);

// One entry of the named player or streamer list.
template <class Object, class Media>
struct NamedEntry {
  std::string name;
  std::weak_ptr<Media> media;
  std::shared_ptr<Object> object;
};
using PlayerEntries = std::vector<NamedEntry<media::IMediaPlayer, media::IMediaSource>>;
using StreamerEntries = std::vector<NamedEntry<media::IMediaStreamer, media::IMediaSink>>;

// A new player or streamer made by the media assets' media manager; empty
// without media assets.
std::shared_ptr<media::IMediaPlayer> make_player(MediaAssets* assets,
                                                 const std::shared_ptr<media::IMediaSource>& source);
std::shared_ptr<media::IMediaStreamer> make_streamer(MediaAssets* assets,
                                                     const std::shared_ptr<media::IMediaSink>& sink);
// Appends to the named list; false when the source (sink) is in no group.
bool add_player(MediaAssets* assets, std::string_view name, const std::shared_ptr<media::IMediaPlayer>& player,
                const std::shared_ptr<media::IMediaSource>& source);
bool add_streamer(MediaAssets* assets, std::string_view name, const std::shared_ptr<media::IMediaStreamer>& streamer,
                  const std::shared_ptr<media::IMediaSink>& sink);
void connect_play_streams(MediaAssets* assets);
PlayerEntries players(MediaAssets* assets);
StreamerEntries streamers(MediaAssets* assets);
// Removes every entry holding the object.
void erase_player(MediaAssets* assets, const std::shared_ptr<media::IMediaPlayer>& player);
void erase_streamer(MediaAssets* assets, const std::shared_ptr<media::IMediaStreamer>& streamer);
// Removes the source (sink) from every group holding it.
void remove_source(MediaAssets* assets, const std::shared_ptr<media::IMediaSource>& source);
void remove_sink(MediaAssets* assets, const std::shared_ptr<media::IMediaSink>& sink);

// The lists and groups as they were, put back when a load fails after the
// media assets were read.
class Snapshot {
 public:
  explicit Snapshot(MediaAssets* assets);
  ~Snapshot();
  Snapshot(const Snapshot&) = delete;
  Snapshot& operator=(const Snapshot&) = delete;
  void restore();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace media_link

}  // namespace corvan::k5
