#pragma once
// The editor back end: the editor's model behind the user interface. It owns
// the media assets and the workspace with its stores, keeps the editor's
// fixed objects and the selection, asks before the program closes, and saves
// and opens workspace projects.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/editor_objects.hpp"
#include "ui/services/editor_backend.hpp"

namespace corvan::engine {
class Scene;
struct SelectionCallbacks;
}  // namespace corvan::engine

namespace corvan::k5 {

class EngineController;
class IVideoFilterService;
class MediaAssets;
class WorkspaceManager;

namespace assets {
class AssetsManager;
}

namespace ui {
class IService;
}

using UIServiceGetter = std::function<ui::IService&()>;

class AppBackend final : public IEditorBackend {
 public:
  explicit AppBackend(EngineController* engine);
  ~AppBackend() override;
  AppBackend(const AppBackend&) = delete;
  AppBackend& operator=(const AppBackend&) = delete;

  // Builds the fixed view objects and the default scene; once, after the UI exists.
  void init_editor();
  // Asks "Do you want to close the Application?"; "Yes" stops the main loop.
  void close_button_triggered() override;

  std::shared_ptr<engine::IGameObject> selected_object();
  void set_selected_object(const std::shared_ptr<engine::IGameObject>& object);
  std::uint32_t gizmo_mode();  // 0 translate, 1 scale, 2 rotate
  void set_gizmo_mode(const std::uint32_t& mode);
  void set_selection_callbacks(engine::SelectionCallbacks callbacks);

  DefaultObjects default_objects();
  std::unique_ptr<EditorObjects> create_editor_objects();
  void set_ui_service_getter(UIServiceGetter getter);
  std::filesystem::path default_dir();                 // always empty
  void set_default_dir(std::filesystem::path path);    // only warns
  std::optional<std::filesystem::path> object_info();  // always empty
  // The profile's user name; nothing stores one yet.
  const std::optional<std::string>& user_name() const { return user_name_; }
  EngineController* engine_controller() { return engine; }
  engine::Scene* editor_scene() override { return scene; }
  assets::AssetsManager* asset_stores() override { return assets.get(); }
  MediaAssets* workspace_media_assets() override;
  // The workspace's registry of the plug-ins' filter serializers.
  IVideoFilterService& filter_parsers() override;

  // A project folder, a project file (".vomk") or a bare workspace folder
  // holding "master.json". A failure is logged and shown to the user; a
  // project that cannot be read leaves the running editor as it was.
  void load_workspace(std::string_view path) override;
  // Writes <folder>/<folder name>.vomk, the workspace and the widgets' files.
  // A failed write is logged and shown to the user; where the old project
  // file was not put back, the notice says so too, and where its content is.
  void save_workspace(std::string_view path) override;

 private:
  void load_project(std::string_view path);
  // `not_put_back` tells what a refused save could not put back as it was.
  void save_project(std::string_view path, std::string& not_put_back);
  void load_workspace_folder(const std::string& folder);
  void save_workspace_folder(const std::string& folder);
  void report_failure(const std::string& title, const std::string& message);

  EngineController* engine;

 public:
  // The workspace's sources, sinks, players, streamers and play-stream mix;
  // built first and destroyed last, so every player and streamer has stopped
  // before the stores and the scene that show them go.
  std::unique_ptr<MediaAssets> media_assets;
  SceneModel scene_model;

 private:
  DefaultMaterialSource material_source;

 public:
  // The editor's scene, for the widgets.
  engine::Scene* scene;
  // Loads and saves workspace folders.
  std::unique_ptr<WorkspaceManager> workspace;
  // The asset-store facades over the workspace and the material manager.
  std::unique_ptr<assets::AssetsManager> assets;

 private:
  std::weak_ptr<engine::IGameObject> selected;
  // The editor pipe's filter: gone with the pipe, and then nothing is selected.
  std::weak_ptr<engine::SelectionFilter> selection_filter;
  UIServiceGetter ui_service_getter;
  DefaultObjects default_objects_;
  std::optional<std::string> user_name_;
};

}  // namespace corvan::k5
