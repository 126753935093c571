/*
 * Wraps one video-player record of the back end and drives the play state of its media player. The
 * record's id lives in a shared Record whose destructor erases it. Clone's default copy therefore
 * shares the id, and only the last copy erases it. Each copy keeps its own state_, which starts
 * stopped.
 */
#include "engine/components/video_player_component.hpp"

#include <spdlog/spdlog.h>

#include <stdexcept>

#include "backend/scene/video_player.hpp"
#include "engine/components/backend_services.hpp"
#include "engine/scene/logger.hpp"
#include "media/interfaces.hpp"

namespace corvan::engine {

// The player record, shared by a component and its clones and erased once,
// by the last of them, while the back end is still there.
class VideoPlayerComponent::Record {
 public:
  explicit Record(std::uint32_t id) : id(id) {}
  ~Record() {
    services::erase_if_present(
        [](backend::RenderBackend & render) -> auto& { return render.player_service(); }, id, false);
  }
  Record(const Record&) = delete;
  Record& operator=(const Record&) = delete;

  const std::uint32_t id;
};

namespace {
auto& players() { return services::render_backend().player_service(); }
}  // namespace

VideoPlayerComponent::VideoPlayerComponent() {
  auto [id, created] = players().create();
  // Wrapped before the lookup so that a throw below still erases the new id, since record_ is
  // destroyed during unwinding.
  record_ = std::make_shared<Record>(id);
  const auto found = players().get(id);
  if (!found) {
    logger()->error("Player Not Present in ID {}", id);
    throw std::runtime_error("Player Not Present ");
  }
  player_ = &found->get();
  state_ = kStopped;
}

VideoPlayerComponent::VideoPlayerComponent(const std::shared_ptr<media::IMediaPlayer>& media_player)
    : VideoPlayerComponent() {
  if (!media_player) {
    logger()->error("Media Player Empty while adding to Video Player Component");
    return;
  }
  player_->set_media_player(media_player);
}

VideoPlayerComponent::~VideoPlayerComponent() = default;

std::shared_ptr<IComponent> VideoPlayerComponent::clone() const {
  return std::make_shared<VideoPlayerComponent>(*this);
}

std::uint32_t VideoPlayerComponent::get_id() const { return record_->id; }

std::shared_ptr<media::IMediaPlayer> VideoPlayerComponent::get_media_player() const { return player_->media_player(); }

void VideoPlayerComponent::set_state(const std::int32_t& state) {
  // An equal state does nothing, so asking a new component to stop calls no stop.
  if (state == state_) return;
  const auto media_player = player_->media_player();
  if (!media_player) {
    logger()->info("Media Player Empty");
    return;
  }
  switch (state) {
    case kPlaying:
      media_player->play();
      break;
    case kPaused:
      media_player->pause();
      break;
    case kStopped:
      media_player->stop();
      break;
    // Any other value calls nothing yet is still stored; for example 5 makes get_state() return 5.
    default:
      break;
  }
  state_ = state;
}

void VideoPlayerComponent::set_media_player(const std::shared_ptr<media::IMediaPlayer>& player) {
  // With no current media player, state_ keeps its value even though the new player is attached.
  if (state_ != kStopped) {
    if (const auto current = player_->media_player()) {
      current->stop();
      state_ = kStopped;
    } else {
      logger()->info("Media Player Empty");
    }
  }
  player_->set_media_player(player);
}

}  // namespace corvan::engine
