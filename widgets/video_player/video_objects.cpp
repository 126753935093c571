/*
 * Finds the scene's objects that carry a video player component and pairs each object's name with
 * the first video source of its media player, the form the filter presets take.
 */
#include "widgets/video_player/video_objects.hpp"

#include "engine/components/video_player_component.hpp"
#include "engine/scene/scene.hpp"
#include "engine/systems/scene_query.hpp"
#include "media/interfaces.hpp"

namespace corvan::k5::vid {

VideoObjects query_video_objects(engine::Scene& scene) {
  return engine::PackObj<engine::VideoPlayerComponent>::query(scene);
}

std::shared_ptr<media::IMediaPlayer> media_player_of(const engine::IGameObject& object) {
  const auto component = object.get_components()->find_component<engine::VideoPlayerComponent>();
  return component ? component->get_media_player() : nullptr;
}

std::vector<NamedSource> named_sources(const VideoObjects& objects) {
  std::vector<NamedSource> named;
  named.reserve(objects.size());
  for (const auto& object : objects) {
    // Null entries are skipped, so the result can be shorter than the input. An object without a
    // player or source still gets an entry, with a null source.
    if (!object) continue;
    named.push_back({object->get_name(), video_source_of(media_player_of(*object).get())});
  }
  return named;
}

}  // namespace corvan::k5::vid
