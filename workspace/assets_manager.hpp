#pragma once
// The asset-store facades through which the editor's tasks, pop-ups and
// widgets reach materials, samplers, a list of textures and the media assets'
// players and streamers between workspace saves.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "media_assets/media_assets.hpp"

namespace corvan::backend {
class Material;
class MaterialManager;
struct MeshWrapper;
class Sampler;
struct SamplerDesc;
class Texture;
struct TextureDesc;
}  // namespace corvan::backend

namespace corvan::media {
class IMediaPlayer;
class IMediaSink;
class IMediaSource;
class IMediaStreamer;
}  // namespace corvan::media

namespace corvan::k5 {

class IVideoFilterService;
class WorkspaceManager;

namespace assets {

using MaterialManagerGetter = std::function<backend::MaterialManager&()>;

struct PlayerEntry {
  std::shared_ptr<media::IMediaPlayer> player;
  std::weak_ptr<media::IMediaSource> source;
  std::string name;
};

struct StreamerEntry {
  std::shared_ptr<media::IMediaStreamer> streamer;
  std::weak_ptr<media::IMediaSink> sink;
  std::string name;
};

// What every facade reaches: neither is owned.
struct SharedContext {
  MaterialManagerGetter* material_manager = nullptr;
  WorkspaceManager* workspace = nullptr;
};

class ITextureStore {
 public:
  virtual ~ITextureStore() = default;
  virtual void add_texture(const std::shared_ptr<backend::Texture>& texture) = 0;
  // Loads the image file (its first row becomes the texture's last) into a new
  // 2-D texture of that name. A file that is no readable image makes nothing
  // and is logged.
  virtual void import_texture(std::string_view path, std::string_view name) = 0;
  virtual std::shared_ptr<backend::Texture> create_texture(std::string_view name, const backend::TextureDesc& desc) = 0;
  virtual void remove_texture(const std::shared_ptr<backend::Texture>& texture) = 0;
  virtual std::vector<std::shared_ptr<backend::Texture>> list_textures() = 0;
};

class IMaterialStore {
 public:
  virtual ~IMaterialStore() = default;
  // Every material of the material manager, in the order of their ids,
  // except those of workspaces a later load replaced.
  virtual std::vector<backend::Material*> list_materials() = 0;
  virtual void add_material(std::string_view name) = 0;
  virtual std::shared_ptr<backend::Sampler> create_material_sampler(backend::Material* material,
                                                                    std::shared_ptr<backend::Texture> texture) = 0;
  virtual void clear_material_texture(backend::Material* material, std::string_view slot) = 0;
  virtual void remove_material(backend::Material* material) = 0;
};

class ISamplerStore {
 public:
  virtual ~ISamplerStore() = default;
  virtual void update_sampler(const std::shared_ptr<backend::Sampler>& sampler, backend::SamplerDesc desc) = 0;
};

class IMeshStore {
 public:
  virtual ~IMeshStore() = default;
  // Always empty.
  virtual std::vector<std::shared_ptr<backend::MeshWrapper>> list_meshes() = 0;
};

class IPlayerStore {
 public:
  virtual ~IPlayerStore() = default;
  // A new player for the source, listed under `name` when the source is one
  // of the media assets'; returned either way.
  virtual std::shared_ptr<media::IMediaPlayer> add_player(std::string_view name,
                                                          const std::shared_ptr<media::IMediaSource>& source) = 0;
  virtual std::vector<PlayerEntry> list_players() = 0;
  virtual std::string player_name(const std::shared_ptr<media::IMediaPlayer>& player) = 0;
  virtual void remove_player(const std::shared_ptr<media::IMediaPlayer>& player) = 0;
  virtual void remove_source(const std::shared_ptr<media::IMediaPlayer>& player) = 0;
};

class IStreamerStore {
 public:
  virtual ~IStreamerStore() = default;
  virtual std::shared_ptr<media::IMediaStreamer> add_streamer(std::string_view name,
                                                              const std::shared_ptr<media::IMediaSink>& sink) = 0;
  virtual std::vector<StreamerEntry> list_streamers() = 0;
  virtual void remove_streamer(const std::shared_ptr<media::IMediaStreamer>& streamer) = 0;
  virtual void remove_sink(const std::shared_ptr<media::IMediaStreamer>& streamer) = 0;
};

class TextureStore final : public ITextureStore {
 public:
  explicit TextureStore(SharedContext* context) : context(context) {}
  void add_texture(const std::shared_ptr<backend::Texture>& texture) override;
  void import_texture(std::string_view path, std::string_view name) override;
  std::shared_ptr<backend::Texture> create_texture(std::string_view name, const backend::TextureDesc& desc) override;
  void remove_texture(const std::shared_ptr<backend::Texture>& texture) override;
  std::vector<std::shared_ptr<backend::Texture>> list_textures() override { return textures; }

  SharedContext* context;
  std::vector<std::shared_ptr<backend::Texture>> textures;
};

class MaterialStore final : public IMaterialStore {
 public:
  explicit MaterialStore(SharedContext* context) : context(context) {}
  std::vector<backend::Material*> list_materials() override;
  void add_material(std::string_view name) override;
  std::shared_ptr<backend::Sampler> create_material_sampler(backend::Material* material,
                                                            std::shared_ptr<backend::Texture> texture) override;
  void clear_material_texture(backend::Material* material, std::string_view slot) override;
  void remove_material(backend::Material* material) override;

  SharedContext* context;
};

class SamplerStore final : public ISamplerStore {
 public:
  explicit SamplerStore(SharedContext* context) : context(context) {}
  void update_sampler(const std::shared_ptr<backend::Sampler>& sampler, backend::SamplerDesc desc) override;

  SharedContext* context;
};

class MeshStore final : public IMeshStore {
 public:
  explicit MeshStore(SharedContext* context) : context(context) {}
  std::vector<std::shared_ptr<backend::MeshWrapper>> list_meshes() override { return {}; }

  SharedContext* context;
};

class PlayerStore final : public IPlayerStore {
 public:
  explicit PlayerStore(SharedContext* context) : context(context) {}
  // Stops every listed player.
  ~PlayerStore() override;
  PlayerStore(const PlayerStore&) = delete;
  PlayerStore& operator=(const PlayerStore&) = delete;

  std::shared_ptr<media::IMediaPlayer> add_player(std::string_view name,
                                                  const std::shared_ptr<media::IMediaSource>& source) override;
  std::vector<PlayerEntry> list_players() override;
  std::string player_name(const std::shared_ptr<media::IMediaPlayer>& player) override;
  void remove_player(const std::shared_ptr<media::IMediaPlayer>& player) override;
  void remove_source(const std::shared_ptr<media::IMediaPlayer>& player) override;

  SharedContext* context;
};

class StreamerStore final : public IStreamerStore {
 public:
  explicit StreamerStore(SharedContext* context) : context(context) {}
  // Stops every listed streamer.
  ~StreamerStore() override;
  StreamerStore(const StreamerStore&) = delete;
  StreamerStore& operator=(const StreamerStore&) = delete;

  std::shared_ptr<media::IMediaStreamer> add_streamer(std::string_view name,
                                                      const std::shared_ptr<media::IMediaSink>& sink) override;
  std::vector<StreamerEntry> list_streamers() override;
  void remove_streamer(const std::shared_ptr<media::IMediaStreamer>& streamer) override;
  void remove_sink(const std::shared_ptr<media::IMediaStreamer>& streamer) override;

  SharedContext* context;
};

class AssetsManager {
 public:
  // Keeps pointers to both; the getter and the workspace manager must
  // outlive the assets manager.
  AssetsManager(MaterialManagerGetter& material_manager, WorkspaceManager& workspace);
  static std::unique_ptr<AssetsManager> create(MaterialManagerGetter& material_manager, WorkspaceManager& workspace);
  // Stops the streamers, then the players.
  ~AssetsManager();
  AssetsManager(const AssetsManager&) = delete;
  AssetsManager& operator=(const AssetsManager&) = delete;

  IMaterialStore& material_store();
  ISamplerStore& sampler_store();
  ITextureStore& texture_store();
  IMeshStore& mesh_store();
  PlayerStore& player_store();
  StreamerStore& streamer_store();
  IVideoFilterService& filter_parsers();
  // The media assets' named source groups and source creators;
  // std::logic_error when the workspace has no media assets.
  SourceGroups& media_sources();
  std::vector<SourceCreator*> source_creators();

 private:
  class Impl;
  std::unique_ptr<Impl> impl;
};

}  // namespace assets
}  // namespace corvan::k5
