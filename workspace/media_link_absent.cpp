// The workspace without media assets: nothing of a video source, a player or
// a streamer is written or read.
#include "workspace/media_link.hpp"

namespace corvan::k5::media_link {

// Every function here matches a declaration in media_link.hpp and does nothing. Makers return
// empty pointers, adders return false and listings are empty, so callers take the same paths as
// with a null `MediaAssets`.
void register_video_serializer(ComponentSerializerSetup&) {}
const NamedMediaList* named_players(MediaAssets*) { return nullptr; }
void save(MediaAssets*, const std::filesystem::path&) {}
void load(MediaAssets*, const std::filesystem::path&) {}

std::shared_ptr<media::IMediaPlayer> make_player(MediaAssets*, const std::shared_ptr<media::IMediaSource>&) {
  return nullptr;
}
std::shared_ptr<media::IMediaStreamer> make_streamer(MediaAssets*, const std::shared_ptr<media::IMediaSink>&) {
  return nullptr;
}
// False is what callers also get when the source is in no group.
bool add_player(MediaAssets*, std::string_view, const std::shared_ptr<media::IMediaPlayer>&,
                const std::shared_ptr<media::IMediaSource>&) {
  return false;
}
bool add_streamer(MediaAssets*, std::string_view, const std::shared_ptr<media::IMediaStreamer>&,
                  const std::shared_ptr<media::IMediaSink>&) {
  return false;
}
void connect_play_streams(MediaAssets*) {}
PlayerEntries players(MediaAssets*) { return {}; }
StreamerEntries streamers(MediaAssets*) { return {}; }
void erase_player(MediaAssets*, const std::shared_ptr<media::IMediaPlayer>&) {}
void erase_streamer(MediaAssets*, const std::shared_ptr<media::IMediaStreamer>&) {}
void remove_source(MediaAssets*, const std::shared_ptr<media::IMediaSource>&) {}
void remove_sink(MediaAssets*, const std::shared_ptr<media::IMediaSink>&) {}

// `State` is empty and the constructor never allocates it, so `state_` stays null. `restore` never
// reads it, and destroying a null `unique_ptr` does nothing.
struct Snapshot::State {};
Snapshot::Snapshot(MediaAssets*) {}
Snapshot::~Snapshot() = default;
void Snapshot::restore() {}

}  // namespace corvan::k5::media_link
