#pragma once
// A scene with the editor's own camera, screen and pipe, which draw the
// frame, and a workspace manager over it, on the back end in the engine's
// slot (see BackendScope).

#include <memory>
#include <string>
#include <vector>

#include "engine/components/camera_component.hpp"
#include "engine/components/pipe_component.hpp"
#include "engine/components/screen_component.hpp"
#include "engine/scene/scene.hpp"
#include "workspace/backend_scope.hpp"
#include "workspace/workspace_manager.hpp"

namespace corvan::k5::testing {

struct EditorSet {
  EditorSet() {
    editor = {add("Main Camera"), add("Window Screen"), add("Editor Pipe")};
    editor[0]->add_component(camera);
    editor[1]->add_component(screen);
    editor[2]->add_component(std::make_shared<engine::PipeComponent>(camera, screen));
    workspace.set_editor_objects(editor);
  }
  std::shared_ptr<engine::IGameObject> add(const std::string& name) {
    auto object = scene.create_obj();
    object->set_name(name);
    scene.add_obj(object, nullptr);
    return object;
  }

  engine::Scene scene{std::weak_ptr<engine::scene_::IObjObserver>()};
  std::shared_ptr<engine::CameraComponent> camera = std::make_shared<engine::CameraComponent>(64, 64);
  std::shared_ptr<engine::ScreenComponent> screen = std::make_shared<engine::ScreenComponent>(64.0f, 64.0f);
  std::vector<std::shared_ptr<engine::IGameObject>> editor;
  WorkspaceManager workspace{[this]() -> engine::Scene& { return scene; }, &BackendScope::manager(),
                             &BackendScope::device(), nullptr};
};

}  // namespace corvan::k5::testing
