#include "ui/popups/popup_openers.hpp"

#include "engine/components/pipe_component.hpp"
#include "engine/scene/game_object.hpp"
#include "ui/popups/create_streamer_popup.hpp"
#include "ui/popups/popup.hpp"
#include "ui/popups/window_ext_popup.hpp"

namespace corvan::k5 {

namespace {

// Both pipe-output pop-ups are made for a given pipe or, without one, for the
// selection's pipe at confirmation.
template <class PopUp>
void open_pipe_popup(PopupContext& popups, bool start, const std::shared_ptr<engine::IGameObject>& object) {
  if (auto pipe = object ? object->get_component<engine::PipeComponent>() : nullptr) {
    popups.add_popup(std::make_unique<PopUp>(std::move(pipe), start));
  } else {
    popups.add_popup(std::make_unique<PopUp>(start));
  }
}

}  // namespace

void open_window_ext_popup(PopupContext& popups, bool start, const std::shared_ptr<engine::IGameObject>& object) {
  open_pipe_popup<WindowExtPopUp>(popups, start, object);
}

void open_create_streamer_popup(PopupContext& popups, bool start, const std::shared_ptr<engine::IGameObject>& object) {
  open_pipe_popup<CreateStreamerPopUp>(popups, start, object);
}

}  // namespace corvan::k5
