#pragma once
// A video player of the render back end, and the play state of the media
// player attached to it.

#include <cstdint>
#include <memory>

#include "engine/scene/component.hpp"

namespace corvan::backend {
class IVideoPlayer;
}
namespace corvan::media {
class IMediaPlayer;
}

namespace corvan::engine {

class VideoPlayerComponent : public IComponent {
 public:
  enum State : std::int32_t { kPlaying = 0, kPaused = 1, kStopped = 2 };

  // A new player record; throws std::runtime_error "Player Not Present " when
  // the back end cannot find it right after making it.
  VideoPlayerComponent();
  // The same, handing `media_player` to the new video player (an empty one is
  // logged and not handed over).
  explicit VideoPlayerComponent(const std::shared_ptr<media::IMediaPlayer>& media_player);
  VideoPlayerComponent(const VideoPlayerComponent&) = default;
  VideoPlayerComponent& operator=(const VideoPlayerComponent&) = delete;
  ~VideoPlayerComponent() override;

  // A component on the same player record; the record is erased once, when
  // the last component on it goes.
  std::shared_ptr<IComponent> clone() const override;

  std::uint32_t get_id() const;
  backend::IVideoPlayer* get_video_player() const { return player_; }
  // The video player's current media player; may be empty.
  std::shared_ptr<media::IMediaPlayer> get_media_player() const;
  // 0 plays, 1 pauses, 2 stops the media player.
  void set_state(const std::int32_t& state);
  std::int32_t get_state() const { return state_; }
  // Stops the current media player unless stopped, then attaches `player`.
  void set_media_player(const std::shared_ptr<media::IMediaPlayer>& player);

 private:
  class Record;

  std::shared_ptr<Record> record_;
  backend::IVideoPlayer* player_ = nullptr;
  std::int32_t state_ = kStopped;
};

}  // namespace corvan::engine
