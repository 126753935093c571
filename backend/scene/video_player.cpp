/*
 * Holds a media player and the texture its newest video frame is copied into. allocate_texture
 * sizes a new RGBA8 texture from the first video source, so a media player with a source has to be
 * set first. set_texture takes only 2-D textures. Both make the texture the reported texture and
 * also the upload target, which upload_frame writes while the update switch is on.
 */
#include "backend/scene/video_player.hpp"

#include <spdlog/spdlog.h>

#include <stdexcept>

#include "backend/device/texture_manager.hpp"
#include "backend/graph/device.hpp"
#include "backend/graph/device_context.hpp"
#include "backend/scene/target_texture.hpp"
#include "foundation/loggers.hpp"
#include "media/interfaces.hpp"

namespace corvan::backend {

namespace {
// Null both for no player and for a player without video sources, so callers test once; only
// source index 0 is used.
media::IVideoSource* first_video_source(media::IMediaPlayer* player) {
  if (!player || player->video_source_count() == 0) return nullptr;
  return player->video_source(0);
}
}  // namespace

VideoPlayerImpl::VideoPlayerImpl(Device& device_) : device(device_) {}
VideoPlayerImpl::~VideoPlayerImpl() = default;

std::shared_ptr<Texture> VideoPlayerImpl::allocate_texture() {
  media::IVideoSource* source = first_video_source(media_player_.get());
  if (!source) {
    logger()->warn("No Texture Allocated in Video Player");
    return {};
  }
  auto created = make_target_texture(device, "Video Player Tex", source->size(), utils::pix::RGBA8);
  texture_ = created;
  upload_target_ = created;
  logger()->info("Texture Allocated for Video Player");
  return created;
}

void VideoPlayerImpl::set_texture(std::shared_ptr<Texture> new_texture) {
  if (!new_texture) {
    texture_.reset();
    return;
  }
  if (new_texture->target != texture::target_type::texture_2d) {
    throw std::invalid_argument("Video Player Texture Target Not 2D");
  }
  texture_ = new_texture;
  // texture_ is copied before the move, since moving first would leave texture_ empty.
  upload_target_ = std::move(new_texture);
}

void VideoPlayerImpl::upload_frame() {
  if (!texture_update_) return;
  media::IVideoSource* source = first_video_source(media_player_.get());
  if (!source) return;
  std::optional<media::VideoFrame> frame = source->current_frame();
  if (!frame || !frame->resource.payload || !upload_target_) return;
  device.create_immediate_context()->update_texture(upload_target_, *frame->resource.payload);
}

}  // namespace corvan::backend
