#pragma once
// Opening the pop-ups that set up a pipe's outputs: the presentation window's
// size and the recording's stream, for the selected object's pipe.

#include <memory>

namespace corvan::engine {
class IGameObject;
}

namespace corvan::k5 {

class PopupContext;

// Queues "Presentation Window Size" for the object's pipe (or, without an
// object or pipe, for the pipe of whatever is selected when it is confirmed);
// `start`: the new filter presents at once.
void open_window_ext_popup(PopupContext& popups, bool start, const std::shared_ptr<engine::IGameObject>& object);
// Queues "Streamer PopUp" the same way; `start`: the recording starts at once.
void open_create_streamer_popup(PopupContext& popups, bool start, const std::shared_ptr<engine::IGameObject>& object);

}  // namespace corvan::k5
