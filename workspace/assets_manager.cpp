/*
 * Serves the editor's asset facades: one shared context holding the material-manager getter and
 * the workspace manager, and six stores reading it through a pointer. The texture store keeps its
 * own list of textures made on the back end's device. The material and sampler stores pass each
 * call to the workspace manager. The player and streamer stores work through `media_link` on the
 * workspace's media assets. `AssetsManager` owns all of them in a heap `Impl`, so the context's
 * address stays fixed for the stores' lifetime. Declaration order there sets teardown order.
 */
#include "workspace/assets_manager.hpp"

#include <algorithm>
#include <stdexcept>

#include "backend/device/errors.hpp"
#include "backend/graph/device.hpp"
#include "backend/graph/device_context.hpp"
#include "backend/scene/material_manager.hpp"
#include "backend/scene/render_backend.hpp"
#include "engine/scene/backend_slot.hpp"
#include "foundation/image_files.hpp"
#include "foundation/log.hpp"
#include "foundation/quoted.hpp"
#include "media/interfaces.hpp"
#include "workspace/media_link.hpp"
#include "workspace/workspace_manager.hpp"

namespace corvan::k5::assets {

namespace {

// Unlike `required_media` below, this does not check for a missing media assets object; the
// pointer goes to `media_link` as it is.
MediaAssets* media_of(SharedContext* context) { return context->workspace->media_assets(); }

}  // namespace

// ---------------------------------------------------------------- textures

void TextureStore::add_texture(const std::shared_ptr<backend::Texture>& texture) { textures.push_back(texture); }

std::shared_ptr<backend::Texture> TextureStore::create_texture(std::string_view name,
                                                               const backend::TextureDesc& desc) {
  // The device is fetched from the back-end slot on every call, not cached.
  backend::Device& device = *engine::get_backend()->device();
  // Each call makes a fresh immediate context just to create the texture.
  auto texture = device.create_immediate_context()->create_texture(std::string(name), desc, false);
  // The texture is listed only after creation returns, so a throwing creation leaves the list
  // unchanged.
  textures.push_back(texture);
  return texture;
}

void TextureStore::import_texture(std::string_view path, std::string_view name) {
  utils::Image<> image;
  try {
    // The loader refuses a size no texture can take before decoding it.
    image = utils::load_image(std::string(path));
  } catch (const std::exception& error) {
    // A load failure logs and returns before any texture exists, so nothing is listed.
    log_error("Import Texture {} failed: {}", path, error.what());
    return;
  }
  // The file's first row becomes the texture's last.
  const utils::Image<> copy = image;
  utils::copy_flipped(copy, image);
  // Mip maps are off, and the description takes the flipped image's metadata, so the texture
  // matches the uploaded pixels.
  backend::TextureDesc desc;
  desc.generate_mip_map = false;
  desc.meta = image.meta;
  desc.target = backend::texture::target_type::texture_2d;
  std::shared_ptr<backend::Texture> texture;
  try {
    // A texture the device cannot make is a failed import like an unreadable
    // file, not an error for whoever asked for the import.
    texture = create_texture(name, desc);
  } catch (const backend::excpt::ResourceAllocationError& error) {
    // Only allocation errors are caught here; any other exception from creation reaches the
    // caller.
    log_error("Import Texture {} failed: {}", path, error.what());
    return;
  }
  // Another immediate context uploads the pixels. By now the texture is already in the list, so it
  // is listed even if this upload throws.
  engine::get_backend()->device()->create_immediate_context()->update_texture(texture, image);
  log_info("Import Texture Pending");
}

void TextureStore::remove_texture(const std::shared_ptr<backend::Texture>& texture) {
  // Matches by pointer, not by name, and drops every copy of that pointer; an unlisted texture
  // leaves the list as it was.
  textures.erase(std::remove(textures.begin(), textures.end(), texture), textures.end());
}

// ---------------------------------------------------------------- materials and samplers

std::vector<backend::Material*> MaterialStore::list_materials() {
  // The getter is called on every listing, so the list comes from whatever manager it answers now.
  backend::MaterialManager& manager = (*context->material_manager)();
  // Each material itself: by name, a material a later load made again would
  // answer the first, replaced one.
  std::vector<backend::Material*> materials;
  for (backend::Material* material : manager.all_materials()) {
    // The workspace decides which materials a later load replaced; those are left out and order is
    // kept.
    if (!context->workspace->replaced_material(material)) materials.push_back(material);
  }
  return materials;
}

void MaterialStore::add_material(std::string_view name) { context->workspace->add_material(std::string(name)); }

std::shared_ptr<backend::Sampler> MaterialStore::create_material_sampler(backend::Material* material,
                                                                         std::shared_ptr<backend::Texture> texture) {
  return context->workspace->create_material_sampler(material, std::move(texture));
}

void MaterialStore::clear_material_texture(backend::Material* material, std::string_view slot) {
  context->workspace->clear_material_texture(material, std::string(slot));
}

void MaterialStore::remove_material(backend::Material* material) { context->workspace->remove_material(material); }

// The description is taken by value and handed on unchanged.
void SamplerStore::update_sampler(const std::shared_ptr<backend::Sampler>& sampler, backend::SamplerDesc desc) {
  context->workspace->update_sampler(sampler, desc);
  log_info("Sampler Update");
}

// ---------------------------------------------------------------- players

PlayerStore::~PlayerStore() {
  log_debug("Turning off all Media Players");
  // Entries without a player object are skipped. Players are only stopped, not removed from the
  // media assets.
  for (const auto& entry : media_link::players(media_of(context))) {
    if (entry.object) entry.object->stop();
  }
}

std::shared_ptr<media::IMediaPlayer> PlayerStore::add_player(std::string_view name,
                                                             const std::shared_ptr<media::IMediaSource>& source) {
  MediaAssets* media = media_of(context);
  // The player is made before it is listed, so a failed add still returns a working, unlisted
  // player.
  auto player = media_link::make_player(media, source);
  if (!media_link::add_player(media, name, player, source))
    log_warn("Media Player {} Not Add in Assets", utils::quoted_excerpt(name));
  // Streams are reconnected after every add, whether or not the listing succeeded.
  media_link::connect_play_streams(media);
  log_info("Video Player Add in Store {}", utils::quoted_excerpt(name));
  return player;
}

std::vector<PlayerEntry> PlayerStore::list_players() {
  std::vector<PlayerEntry> list;
  for (const auto& entry : media_link::players(media_of(context)))
    list.push_back({entry.object, entry.media, entry.name});
  return list;
}

std::string PlayerStore::player_name(const std::shared_ptr<media::IMediaPlayer>& player) {
  for (const auto& entry : media_link::players(media_of(context))) {
    // The first entry holding this exact player wins.
    if (entry.object == player) return entry.name;
  }
  log_error("No Name found for Media Player ");
  // An unlisted player gives an empty name after the error log.
  return {};
}

void PlayerStore::remove_player(const std::shared_ptr<media::IMediaPlayer>& player) {
  media_link::erase_player(media_of(context), player);
  log_info("Player Removed From Assets");
}

void PlayerStore::remove_source(const std::shared_ptr<media::IMediaPlayer>& player) {
  MediaAssets* media = media_of(context);
  for (const auto& entry : media_link::players(media)) {
    if (entry.object != player) continue;
    // An entry whose source has already expired is passed over and the scan goes on. Only the
    // first live source of this player is removed.
    if (const auto source = entry.media.lock()) {
      media_link::remove_source(media, source);
      log_info("Source {} Removed", utils::quoted_excerpt(entry.name));
      break;
    }
  }
  // The player is erased even when no entry or live source was found.
  media_link::erase_player(media, player);
  log_info("Player removed from Assets");
}

// ---------------------------------------------------------------- streamers

StreamerStore::~StreamerStore() {
  log_debug("Stop all Media Streamers");
  for (const auto& entry : media_link::streamers(media_of(context))) {
    // Entries without a streamer object are skipped; streamers stay listed.
    if (entry.object) entry.object->stop();
  }
}

std::shared_ptr<media::IMediaStreamer> StreamerStore::add_streamer(std::string_view name,
                                                                   const std::shared_ptr<media::IMediaSink>& sink) {
  MediaAssets* media = media_of(context);
  // Unlike `add_player`, this logs nothing on success; the streamer is returned whether or not it
  // was listed.
  auto streamer = media_link::make_streamer(media, sink);
  if (!media_link::add_streamer(media, name, streamer, sink))
    log_warn("Media Player {} Not Add in Assets", utils::quoted_excerpt(name));
  media_link::connect_play_streams(media);
  return streamer;
}

std::vector<StreamerEntry> StreamerStore::list_streamers() {
  std::vector<StreamerEntry> list;
  for (const auto& entry : media_link::streamers(media_of(context))) {
    list.push_back({entry.object, entry.media, entry.name});
  }
  return list;
}

void StreamerStore::remove_streamer(const std::shared_ptr<media::IMediaStreamer>& streamer) {
  media_link::erase_streamer(media_of(context), streamer);
  log_info("Streamer Removed From Assets");
}

void StreamerStore::remove_sink(const std::shared_ptr<media::IMediaStreamer>& streamer) {
  MediaAssets* media = media_of(context);
  for (const auto& entry : media_link::streamers(media)) {
    if (entry.object != streamer) continue;
    // As in `remove_source`, an expired sink is passed over, and only the first live one is
    // removed before the streamer is erased.
    if (const auto sink = entry.media.lock()) {
      media_link::remove_sink(media, sink);
      log_info("Sink {} Removed", utils::quoted_excerpt(entry.name));
      break;
    }
  }
  media_link::erase_streamer(media, streamer);
  log_info("Streamer removed from Assets");
}

// ---------------------------------------------------------------- manager

class AssetsManager::Impl {
 public:
  // Each store gets the address of this object's own `context` member. That address stays valid
  // because `Impl` lives only behind the manager's `unique_ptr`.
  Impl(MaterialManagerGetter& material_manager, WorkspaceManager& workspace_manager)
      : workspace(&workspace_manager),
        context{&material_manager, &workspace_manager},
        textures(std::make_unique<TextureStore>(&context)),
        samplers(std::make_unique<SamplerStore>(&context)),
        materials(std::make_unique<MaterialStore>(&context)),
        meshes(std::make_unique<MeshStore>(&context)),
        players(&context),
        streamers(&context) {}

  WorkspaceManager* workspace;
  // Declared before the stores, so it is destroyed after them. The player and streamer destructors
  // still read the workspace through it.
  SharedContext context;
  std::unique_ptr<ITextureStore> textures;
  std::unique_ptr<ISamplerStore> samplers;
  std::unique_ptr<IMaterialStore> materials;
  std::unique_ptr<IMeshStore> meshes;
  // Members are destroyed in reverse order, so the streamer store stops its streamers before this
  // store stops the players.
  PlayerStore players;
  StreamerStore streamers;
};

AssetsManager::AssetsManager(MaterialManagerGetter& material_manager, WorkspaceManager& workspace)
    : impl(std::make_unique<Impl>(material_manager, workspace)) {}

std::unique_ptr<AssetsManager> AssetsManager::create(MaterialManagerGetter& material_manager,
                                                     WorkspaceManager& workspace) {
  return std::make_unique<AssetsManager>(material_manager, workspace);
}

AssetsManager::~AssetsManager() {
  log_debug("Deleting Assets Manager");
  // Resetting here makes the log line come before every store's teardown.
  impl.reset();
}

IMaterialStore& AssetsManager::material_store() { return *impl->materials; }
ISamplerStore& AssetsManager::sampler_store() { return *impl->samplers; }
ITextureStore& AssetsManager::texture_store() { return *impl->textures; }
IMeshStore& AssetsManager::mesh_store() { return *impl->meshes; }
PlayerStore& AssetsManager::player_store() { return impl->players; }
StreamerStore& AssetsManager::streamer_store() { return impl->streamers; }
// Goes straight to the workspace manager, not through the shared context.
IVideoFilterService& AssetsManager::filter_parsers() { return impl->workspace->filter_parsers(); }

namespace {
MediaAssets& required_media(WorkspaceManager& workspace) {
  MediaAssets* media = workspace.media_assets();
  // Callers get an exception here instead of a null object.
  if (!media) throw std::logic_error("The workspace has no media assets");
  return *media;
}
}  // namespace

// The reference points into the workspace's media assets and lasts only as long as they do.
SourceGroups& AssetsManager::media_sources() { return required_media(*impl->workspace).source_groups; }
std::vector<SourceCreator*> AssetsManager::source_creators() {
  return required_media(*impl->workspace).source_creators();
}

}  // namespace corvan::k5::assets
