#pragma once
// The workspace manager: owns the workspace's stores and its filter
// serializer registry, saves the editor's scene with everything it uses into
// a workspace folder and replaces it with what such a folder holds.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace corvan::backend {
class Device;
class Material;
class MaterialManager;
class Sampler;
class Texture;
struct SamplerDesc;
}  // namespace corvan::backend

namespace corvan::engine {
class IGameObject;
class Scene;
}  // namespace corvan::engine

namespace corvan::k5 {

class MediaAssets;
class IVideoFilterService;
class TextureStore;
class MeshStore;
class SamplerStore;
class MaterialStore;
class ComponentStore;
class ActionTaskStore;

class WorkspaceManager {
 public:
  // The material manager, the device and the media assets (which may be
  // null) must outlive the manager.
  WorkspaceManager(const std::function<engine::Scene&()>& scene_getter, backend::MaterialManager* materials,
                   backend::Device* device, MediaAssets* media_assets);
  ~WorkspaceManager();
  WorkspaceManager(const WorkspaceManager&) = delete;
  WorkspaceManager& operator=(const WorkspaceManager&) = delete;

  // Replaces the scene (after the editor's own objects) and the stores with
  // what the folder holds. A save into the folder that was stopped after its
  // point of no return is finished first. Everything is read and checked
  // before anything changes: a folder that is missing or holds a file that
  // cannot be read leaves the editor as it was, and the reason leaves as an
  // exception.
  void load(std::string_view folder);
  // Writes the scene (without the editor's own objects), its components,
  // action tasks, textures with their images, meshes, samplers, materials
  // and the media assets. The files are replaced as one set: whatever stops
  // the save, the folder loads as the old or the new workspace. Images the
  // replaced texture index named and the new one does not are removed. A
  // failure leaves as an exception, and the editor's objects are back in
  // the scene either way.
  void save(std::string_view folder);
  // Checks, making nothing, where the set's own folders in `folder` (its
  // images and media assets) lie, as a save and a load do first: one that
  // leads outside the set, or is no folder, throws the save's refusal.
  // Gives them located, as they would be made.
  static std::vector<std::filesystem::path> check_folders(std::string_view folder);
  // The editor's main camera, window screen and pipe: never saved, kept first
  // in the scene by a load.
  void set_editor_objects(const std::vector<std::shared_ptr<engine::IGameObject>>& objects);

  void add_material(const std::string& name);
  std::shared_ptr<backend::Sampler> create_material_sampler(backend::Material* material,
                                                            std::shared_ptr<backend::Texture> texture);
  // "Ambient", "Diffuse" or "Specular" (exact case); any other slot does nothing.
  void clear_material_texture(backend::Material* material, const std::string& slot);
  void remove_material(backend::Material* material);
  void update_sampler(std::shared_ptr<backend::Sampler> sampler, backend::SamplerDesc description);

  // Whether the material belongs to a workspace that a later load replaced:
  // one the manager made for a loaded or added material. The material
  // manager keeps such materials, as anything may still point at them, but
  // they are no longer the workspace's.
  bool replaced_material(const backend::Material* material) const;

  MediaAssets* media_assets();
  IVideoFilterService& filter_parsers();

  // The stores as they stand between operations.
  TextureStore& texture_store();
  MeshStore& mesh_store();
  SamplerStore& sampler_store();
  MaterialStore& material_store();
  ComponentStore& component_store();
  ActionTaskStore& action_task_store();

 private:
  class Impl;
  std::unique_ptr<Impl> impl;
};

}  // namespace corvan::k5
