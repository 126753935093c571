/*
 * Opens the window-extension and create-streamer popups for a game object. When the object has a
 * PipeComponent the popup is built with that component, otherwise with its constructor that takes
 * only the start flag. make_stream_profile pairs a name with a default StreamProfile.
 */
#include "media_assets/ui/popup_openers.hpp"

#include "engine/components/pipe_component.hpp"
#include "engine/scene/game_object.hpp"
#include "ui/popups/create_streamer_popup.hpp"
#include "ui/popups/popup.hpp"
#include "ui/popups/window_ext_popup.hpp"

namespace corvan::k5 {

namespace {
// A null object, or one without the component, gives null and so the pipe-less constructor.
std::shared_ptr<engine::PipeComponent> pipe_of(const std::shared_ptr<engine::IGameObject>& object) {
  return object ? object->get_component<engine::PipeComponent>() : nullptr;
}
}  // namespace

void open_window_ext_popup(PopupContext& popups, bool start, const std::shared_ptr<engine::IGameObject>& object) {
  if (auto pipe = pipe_of(object)) {
    popups.add_popup(std::make_unique<WindowExtPopUp>(std::move(pipe), start));
  } else {
    popups.add_popup(std::make_unique<WindowExtPopUp>(start));
  }
}

void open_create_streamer_popup(PopupContext& popups, bool start, const std::shared_ptr<engine::IGameObject>& object) {
  if (auto pipe = pipe_of(object)) {
    popups.add_popup(std::make_unique<CreateStreamerPopUp>(std::move(pipe), start));
  } else {
    popups.add_popup(std::make_unique<CreateStreamerPopUp>(start));
  }
}

std::pair<const std::string, StreamProfile> make_stream_profile(const std::string& name) {
  return {name, StreamProfile{}};
}

}  // namespace corvan::k5
