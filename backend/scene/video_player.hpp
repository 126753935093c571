#pragma once
// A back-end video player: one media player of the media engine and the 2-D
// texture ("Video Player Tex") into which the render system copies its newest
// frame at the start of every frame while the texture-update switch is on.

#include <memory>

namespace corvan::media {
class IMediaPlayer;
}

namespace corvan::backend {

class Device;
class Texture;

class IVideoPlayer {
 public:
  virtual ~IVideoPlayer() = default;
  // A new RGBA8 texture of the size of the media player's first video source;
  // empty (and a warning) without a media player or video source.
  virtual std::shared_ptr<Texture> allocate_texture() = 0;
  // Empty: the player reports no texture (uploads go on into the last one).
  // A texture that is not 2-D throws std::invalid_argument "Video Player Texture Target Not 2D".
  virtual void set_texture(std::shared_ptr<Texture> texture) = 0;
  virtual std::shared_ptr<Texture> texture() = 0;
  virtual void set_texture_update(bool update) = 0;
  virtual bool texture_update() = 0;
  virtual std::shared_ptr<media::IMediaPlayer> media_player() = 0;
  virtual void set_media_player(const std::shared_ptr<media::IMediaPlayer>& player) = 0;
};

class VideoPlayerImpl final : public IVideoPlayer {
 public:
  explicit VideoPlayerImpl(Device& device);
  ~VideoPlayerImpl() override;
  VideoPlayerImpl(const VideoPlayerImpl&) = delete;
  VideoPlayerImpl& operator=(const VideoPlayerImpl&) = delete;

  std::shared_ptr<Texture> allocate_texture() override;
  void set_texture(std::shared_ptr<Texture> texture) override;
  std::shared_ptr<Texture> texture() override { return texture_; }
  void set_texture_update(bool update) override { texture_update_ = update; }
  bool texture_update() override { return texture_update_; }
  std::shared_ptr<media::IMediaPlayer> media_player() override { return media_player_; }
  void set_media_player(const std::shared_ptr<media::IMediaPlayer>& player) override { media_player_ = player; }

  // Copies the newest frame of the first video source into the upload target
  // when the switch is on; nothing when any of them is missing.
  void upload_frame();

 private:
  Device& device;
  std::shared_ptr<Texture> upload_target_;
  std::shared_ptr<media::IMediaPlayer> media_player_;
  std::shared_ptr<Texture> texture_;
  bool texture_update_ = false;
};

}  // namespace corvan::backend
