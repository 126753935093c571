#pragma once
// The editor back end as the user interface and the widgets reach it through
// the application service: the scene, the asset stores, the workspace's media
// assets, and the workspace and close requests.

#include <string_view>

namespace corvan::engine {
class Scene;
}

namespace corvan::k5 {

class IVideoFilterService;
class MediaAssets;

namespace assets {
class AssetsManager;
}

class IEditorBackend {
 public:
  virtual ~IEditorBackend() = default;
  // Null before the editor was set up.
  virtual engine::Scene* editor_scene() = 0;
  virtual assets::AssetsManager* asset_stores() = 0;
  // The open workspace's media assets; null without a workspace.
  virtual MediaAssets* workspace_media_assets() = 0;
  // The workspace's registry of the plug-ins' filter serializers.
  virtual IVideoFilterService& filter_parsers() = 0;
  // A project folder, a project file (".vomk") or a bare workspace folder.
  virtual void load_workspace(std::string_view path) = 0;
  virtual void save_workspace(std::string_view path) = 0;
  // Asks "Do you want to close the Application?".
  virtual void close_button_triggered() = 0;
};

}  // namespace corvan::k5
