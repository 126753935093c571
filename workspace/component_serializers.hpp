#pragma once
// The serializers of the component registry. Each writes one component as the
// "data" of its element in "components.json" and makes a new component from
// such data; those that refer to meshes, materials, textures or other
// components write positions in the workspace's stores.

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/heap_block.hpp"
#include "workspace/component_store.hpp"

// The component types must be complete where the serializers' tables are made.
#include "engine/actions/action_component.hpp"
#include "engine/components/camera_component.hpp"
#include "engine/components/drawable_components.hpp"
#include "engine/components/light_component.hpp"
#include "engine/components/screen_component.hpp"
#include "engine/components/skybox_component.hpp"
#include "engine/components/translation_component.hpp"
#include "engine/components/video_player_component.hpp"

namespace corvan::backend {
class Texture;
}

namespace corvan::k5 {

// Each serializer's made_bytes: what making the component of `data` takes
// from the process's memory, with what it has the back end make for it (see
// ComponentStore::made_bytes); nothing for data it makes nothing of.

class TranslationLoaderSaver final : public ITemplateSerializer<engine::TranslationComponent> {
 public:
  static constexpr const char* kName = "Translation";
  TranslationLoaderSaver() : ITemplateSerializer(kName) {}
  nlohmann::json save_component(const std::shared_ptr<engine::TranslationComponent>& component) override;
  std::shared_ptr<engine::TranslationComponent> load_component(const nlohmann::json& data) override;
  static MadeBytes made_bytes(const nlohmann::json& data);
  // A digest of the placement the data make: equal for equal translations,
  // rotations and scales.
  static std::uint64_t placement_digest(const nlohmann::json& data);
};

class GraphicsLoaderSaver final : public ITemplateSerializer<engine::GraphicsComponent> {
 public:
  static constexpr const char* kName = "Graphics";
  static MadeBytes made_bytes(const nlohmann::json&) {
    return {utils::shared_block_bytes<engine::GraphicsComponent>()};
  }
  GraphicsLoaderSaver() : ITemplateSerializer(kName) {}
  nlohmann::json save_component(const std::shared_ptr<engine::GraphicsComponent>&) override {
    return {{"Graphics", true}};
  }
  std::shared_ptr<engine::GraphicsComponent> load_component(const nlohmann::json&) override {
    return std::make_shared<engine::GraphicsComponent>();
  }
};

class LightLoaderSaver final : public ITemplateSerializer<engine::LightComponent> {
 public:
  static constexpr const char* kName = "Light";
  LightLoaderSaver() : ITemplateSerializer(kName) {}
  nlohmann::json save_component(const std::shared_ptr<engine::LightComponent>& component) override;
  std::shared_ptr<engine::LightComponent> load_component(const nlohmann::json& data) override;
  // What a light takes, with its entry in the renderers of `cameras` cameras.
  static MadeBytes made_bytes(std::uint64_t cameras);
  // Whether the light the data makes is a spot light, which every camera
  // draws a pass of.
  static bool is_spot(const nlohmann::json& data);
};

class MeshLoaderSaver final : public ITemplateSerializer<engine::MeshComponent> {
 public:
  static constexpr const char* kName = "Mesh";
  explicit MeshLoaderSaver(MeshStore* meshes) : ITemplateSerializer(kName), meshes(meshes) {}
  nlohmann::json save_component(const std::shared_ptr<engine::MeshComponent>& component) override;
  std::shared_ptr<engine::MeshComponent> load_component(const nlohmann::json& data) override;
  static MadeBytes made_bytes(const nlohmann::json& data);
  // The meshes of the list the data makes.
  static std::uint64_t mesh_count(const nlohmann::json& data);
  // Their positions in the mesh store, appended in the list's order.
  static void mesh_positions(const nlohmann::json& data, std::vector<std::uint32_t>& out);

  MeshStore* meshes;
};

class MaterialLoaderSaver final : public ITemplateSerializer<engine::MaterialComponent> {
 public:
  static constexpr const char* kName = "Material";
  explicit MaterialLoaderSaver(MaterialStore* materials) : ITemplateSerializer(kName), materials(materials) {}
  nlohmann::json save_component(const std::shared_ptr<engine::MaterialComponent>& component) override;
  std::shared_ptr<engine::MaterialComponent> load_component(const nlohmann::json& data) override;
  static MadeBytes made_bytes(const nlohmann::json& data);
  // The materials of the list the data makes, and their positions in the
  // material store, appended in the list's order.
  static std::uint64_t material_count(const nlohmann::json& data);
  static void material_positions(const nlohmann::json& data, std::vector<std::uint32_t>& out);

  MaterialStore* materials;
};

class SkyBoxLoaderSaver final : public ITemplateSerializer<engine::SkyboxComponent> {
 public:
  static constexpr const char* kName = "SkyBox";
  explicit SkyBoxLoaderSaver(TextureStore* textures) : ITemplateSerializer(kName), textures(textures) {}
  // The cube map the data name; empty when they name none. Throws for a
  // position past the store or a texture that is not a cube map.
  std::shared_ptr<backend::Texture> texture_of(const nlohmann::json& data);
  nlohmann::json save_component(const std::shared_ptr<engine::SkyboxComponent>& component) override;
  std::shared_ptr<engine::SkyboxComponent> load_component(const nlohmann::json& data) override;
  static MadeBytes made_bytes(const nlohmann::json& data);

  TextureStore* textures;
};

class CameraCompLoadSave final : public ITemplateSerializer<engine::CameraComponent> {
 public:
  static constexpr const char* kName = "Camera";
  CameraCompLoadSave() : ITemplateSerializer(kName) {}
  nlohmann::json save_component(const std::shared_ptr<engine::CameraComponent>& component) override;
  std::shared_ptr<engine::CameraComponent> load_component(const nlohmann::json& data) override;
  static MadeBytes made_bytes(const nlohmann::json& data);
};

class ScreenCompLoadSave final : public ITemplateSerializer<engine::ScreenComponent> {
 public:
  static constexpr const char* kName = "Screen";
  explicit ScreenCompLoadSave(TextureStore* textures) : ITemplateSerializer(kName), textures(textures) {}
  nlohmann::json save_component(const std::shared_ptr<engine::ScreenComponent>& component) override;
  std::shared_ptr<engine::ScreenComponent> load_component(const nlohmann::json& data) override;
  static MadeBytes made_bytes(const nlohmann::json& data);

  TextureStore* textures;
};

// The video player of an object, bound to one of the media assets' named
// players by name.
class VideoCompLoadSave final : public ITemplateSerializer<engine::VideoPlayerComponent> {
 public:
  static constexpr const char* kName = "VideoSource";
  VideoCompLoadSave(std::function<media_link::PlayerEntries()> players, TextureStore* textures)
      : ITemplateSerializer(kName), players(std::move(players)), textures(textures) {}
  nlohmann::json save_component(const std::shared_ptr<engine::VideoPlayerComponent>& component) override;
  // Empty without "version", without "color_source" or when no listed
  // player has that name.
  std::shared_ptr<engine::VideoPlayerComponent> load_component(const nlohmann::json& data) override;
  static MadeBytes made_bytes(const nlohmann::json& data);

  std::function<media_link::PlayerEntries()> players;
  TextureStore* textures;
};

class ActionCompLoadSave final : public ITemplateSerializer<engine::ActionComponent> {
 public:
  static constexpr const char* kName = "Action";
  explicit ActionCompLoadSave(std::shared_ptr<ActionTaskStore> tasks)
      : ITemplateSerializer(kName), tasks(std::move(tasks)) {}
  nlohmann::json save_component(const std::shared_ptr<engine::ActionComponent>& component) override;
  std::shared_ptr<engine::ActionComponent> load_component(const nlohmann::json& data) override;
  static MadeBytes made_bytes(const nlohmann::json& data);

  std::shared_ptr<ActionTaskStore> tasks;
};

class ActionSeqCompLoadSave final : public ITemplateSerializer<engine::ActionSeqComponent> {
 public:
  static constexpr const char* kName = "ActionSeq";
  ActionSeqCompLoadSave() : ITemplateSerializer(kName) {}
  // Adds the sequence's actions first, so they precede it in the store.
  void on_store_add(const std::shared_ptr<engine::IComponent>& component, ICompStore* store) override;
  nlohmann::json save_component(const std::shared_ptr<engine::ActionSeqComponent>& component) override;
  std::shared_ptr<engine::ActionSeqComponent> load_component(const nlohmann::json& data) override;
  static MadeBytes made_bytes(const nlohmann::json& data);
};

}  // namespace corvan::k5
