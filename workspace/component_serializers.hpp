#pragma once
// The serializers of the component registry. Each writes one component as the
// "data" of its element in "components.json" and makes a new component from
// such data; those that refer to meshes, materials, textures or other
// components write positions in the workspace's stores.

#include <memory>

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

class TranslationLoaderSaver final : public ITemplateSerializer<engine::TranslationComponent> {
 public:
  TranslationLoaderSaver() : ITemplateSerializer("Translation") {}
  nlohmann::json save_component(const std::shared_ptr<engine::TranslationComponent>& component) override;
  std::shared_ptr<engine::TranslationComponent> load_component(const nlohmann::json& data) override;
};

class LightLoaderSaver final : public ITemplateSerializer<engine::LightComponent> {
 public:
  LightLoaderSaver() : ITemplateSerializer("Light") {}
  nlohmann::json save_component(const std::shared_ptr<engine::LightComponent>& component) override;
  std::shared_ptr<engine::LightComponent> load_component(const nlohmann::json& data) override;
};

class MeshLoaderSaver final : public ITemplateSerializer<engine::MeshComponent> {
 public:
  explicit MeshLoaderSaver(MeshStore* meshes) : ITemplateSerializer("Mesh"), meshes(meshes) {}
  nlohmann::json save_component(const std::shared_ptr<engine::MeshComponent>& component) override;
  std::shared_ptr<engine::MeshComponent> load_component(const nlohmann::json& data) override;

  MeshStore* meshes;
};

class MaterialLoaderSaver final : public ITemplateSerializer<engine::MaterialComponent> {
 public:
  explicit MaterialLoaderSaver(MaterialStore* materials) : ITemplateSerializer("Material"), materials(materials) {}
  nlohmann::json save_component(const std::shared_ptr<engine::MaterialComponent>& component) override;
  std::shared_ptr<engine::MaterialComponent> load_component(const nlohmann::json& data) override;

  MaterialStore* materials;
};

class SkyBoxLoaderSaver final : public ITemplateSerializer<engine::SkyboxComponent> {
 public:
  explicit SkyBoxLoaderSaver(TextureStore* textures) : ITemplateSerializer("SkyBox"), textures(textures) {}
  // The cube map the data name; empty when they name none. Throws for a
  // position past the store or a texture that is not a cube map.
  std::shared_ptr<backend::Texture> texture_of(const nlohmann::json& data);
  nlohmann::json save_component(const std::shared_ptr<engine::SkyboxComponent>& component) override;
  std::shared_ptr<engine::SkyboxComponent> load_component(const nlohmann::json& data) override;

  TextureStore* textures;
};

class CameraCompLoadSave final : public ITemplateSerializer<engine::CameraComponent> {
 public:
  CameraCompLoadSave() : ITemplateSerializer("Camera") {}
  nlohmann::json save_component(const std::shared_ptr<engine::CameraComponent>& component) override;
  std::shared_ptr<engine::CameraComponent> load_component(const nlohmann::json& data) override;
};

class ScreenCompLoadSave final : public ITemplateSerializer<engine::ScreenComponent> {
 public:
  explicit ScreenCompLoadSave(TextureStore* textures) : ITemplateSerializer("Screen"), textures(textures) {}
  nlohmann::json save_component(const std::shared_ptr<engine::ScreenComponent>& component) override;
  std::shared_ptr<engine::ScreenComponent> load_component(const nlohmann::json& data) override;

  TextureStore* textures;
};

// The video player of an object, bound to one of the media assets' named
// players by name.
class VideoCompLoadSave final : public ITemplateSerializer<engine::VideoPlayerComponent> {
 public:
  VideoCompLoadSave(std::function<media_link::PlayerEntries()> players, TextureStore* textures)
      : ITemplateSerializer("VideoSource"), players(std::move(players)), textures(textures) {}
  nlohmann::json save_component(const std::shared_ptr<engine::VideoPlayerComponent>& component) override;
  // Empty without "version", without "color_source" or when no listed
  // player has that name.
  std::shared_ptr<engine::VideoPlayerComponent> load_component(const nlohmann::json& data) override;

  std::function<media_link::PlayerEntries()> players;
  TextureStore* textures;
};

class ActionCompLoadSave final : public ITemplateSerializer<engine::ActionComponent> {
 public:
  explicit ActionCompLoadSave(std::shared_ptr<ActionTaskStore> tasks)
      : ITemplateSerializer("Action"), tasks(std::move(tasks)) {}
  nlohmann::json save_component(const std::shared_ptr<engine::ActionComponent>& component) override;
  std::shared_ptr<engine::ActionComponent> load_component(const nlohmann::json& data) override;

  std::shared_ptr<ActionTaskStore> tasks;
};

class ActionSeqCompLoadSave final : public ITemplateSerializer<engine::ActionSeqComponent> {
 public:
  ActionSeqCompLoadSave() : ITemplateSerializer("ActionSeq") {}
  // Adds the sequence's actions first, so they precede it in the store.
  void on_store_add(const std::shared_ptr<engine::IComponent>& component, ICompStore* store) override;
  nlohmann::json save_component(const std::shared_ptr<engine::ActionSeqComponent>& component) override;
  std::shared_ptr<engine::ActionSeqComponent> load_component(const nlohmann::json& data) override;
};

}  // namespace corvan::k5
