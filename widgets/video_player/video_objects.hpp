#pragma once
// The scene objects that play video, and the video source their filters run in.

#include <memory>
#include <vector>

#include "widgets/filters/filter_presets.hpp"

namespace corvan::engine {
class IGameObject;
class Scene;
}  // namespace corvan::engine

namespace corvan::k5::vid {

using VideoObjects = std::vector<std::shared_ptr<engine::IGameObject>>;

// Every object with a video player component, each before its children.
VideoObjects query_video_objects(engine::Scene& scene);
// The media player of the object's video player; empty when it has none.
std::shared_ptr<media::IMediaPlayer> media_player_of(const engine::IGameObject& object);
// The player's first video source; null when it has none.
inline media::IVideoSource* video_source_of(media::IMediaPlayer* player) {
  if (player == nullptr || player->video_source_count() == 0) return nullptr;
  return player->video_source(0);
}
// The objects' names with their video sources, for presets.
std::vector<NamedSource> named_sources(const VideoObjects& objects);

}  // namespace corvan::k5::vid
