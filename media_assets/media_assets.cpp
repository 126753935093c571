/*
 * Holds the editor's media objects. The manager makes players and streamers, and sources and sinks
 * are filed in named groups. A player or streamer is listed under a name only when what it was
 * made for sits in one of those groups. connect_play_streams hands the current lists to the
 * play-stream mix. The add, erase and connect operations take the holder's recursive lock.
 */
#include "media_assets/media_assets.hpp"

#include <algorithm>

#include "media_assets/group_search.hpp"

namespace corvan::k5 {

namespace {
constexpr unsigned kPoolThreads = 2;
}  // namespace

MediaAssets::MediaAssets() : media_manager(kPoolThreads) {}

MediaAssets::~MediaAssets() = default;

void MediaAssets::set_play_stream_mix(std::unique_ptr<IPlayStreamMix>& mix) {
  // Passing the held mix itself does nothing, because resetting first would destroy the very mix
  // that is then moved from.
  if (&mix == &play_stream_mix) return;
  play_stream_mix.reset();
  play_stream_mix = std::move(mix);
}

void MediaAssets::connect_play_streams() {
  // Without a mix, nothing is done and no lock is taken.
  if (!play_stream_mix) return;
  std::lock_guard lock(mutex_);
  // The mix is cleared and refilled under the lock, players first and then streamers, each in list
  // order, so no list change falls in between.
  play_stream_mix->clear();
  for (const auto& entry : player_list.entries) play_stream_mix->add_player(entry.name, entry.object);
  for (const auto& entry : streamer_list.entries) play_stream_mix->add_streamer(entry.name, entry.object);
}

std::shared_ptr<media::IMediaPlayer> MediaAssets::make_player(const std::shared_ptr<media::IMediaSource>& source) {
  return media_manager.create_media_player(source);
}

std::shared_ptr<media::IMediaStreamer> MediaAssets::make_streamer(const std::shared_ptr<media::IMediaSink>& sink) {
  return media_manager.create_media_streamer(sink);
}

std::vector<SourceCreator*> MediaAssets::source_creators() {
  std::vector<SourceCreator*> creators;
  // These are raw pointers into the owned creators, valid while the creator lists keep them.
  for (const auto& creator : source_creator_list) creators.push_back(creator.get());
  return creators;
}

std::vector<SinkCreator*> MediaAssets::sink_creators() {
  std::vector<SinkCreator*> creators;
  for (const auto& creator : sink_creator_list) creators.push_back(creator.get());
  return creators;
}

void MediaAssets::add_source(const std::string& group, const SourceCreator::source_type& source) {
  std::lock_guard lock(mutex_);
  // operator[] makes an empty group for a new name, so the first source added under a name creates
  // its group.
  source_groups[group].push_back(source);
}

void MediaAssets::add_sink(const std::string& group, const SinkCreator::source_type& sink) {
  std::lock_guard lock(mutex_);
  sink_groups[group].push_back(sink);
}

bool MediaAssets::add_player(std::string_view name, const std::shared_ptr<media::IMediaPlayer>& player,
                             const std::shared_ptr<media::IMediaSource>& source) {
  std::lock_guard lock(mutex_);
  // held_by_group compares the source by pointer with every member of every group. A source never
  // filed with add_source is refused, and nothing is appended.
  if (!held_by_group(source_groups, source)) return false;
  // The entry holds the source weakly and shares ownership of the player; duplicate names are not
  // checked.
  player_list.entries.push_back({std::string(name), source, player});
  return true;
}

bool MediaAssets::add_streamer(std::string_view name, const std::shared_ptr<media::IMediaStreamer>& streamer,
                               const std::shared_ptr<media::IMediaSink>& sink) {
  std::lock_guard lock(mutex_);
  if (!held_by_group(sink_groups, sink)) return false;
  streamer_list.entries.push_back({std::string(name), sink, streamer});
  return true;
}

}  // namespace corvan::k5
