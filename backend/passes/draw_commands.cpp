/*
 * Sends each queued command to the handler for its variant alternative, in list order, then
 * empties the list, so a second dispatch does nothing.
 */
#include "backend/passes/draw_commands.hpp"

#include <utility>

namespace corvan::backend {

void CmdData::dispatch() {
  for (Command& command : commands) {
    if (auto* srt = std::get_if<SRT>(&command)) {
      on_srt(std::move(*srt));
    } else if (auto* material = std::get_if<draw_cmds::Material>(&command)) {
      on_material(std::move(*material));
    } else {
      on_mesh(std::move(std::get<draw_cmds::Mesh>(command)));
    }
  }
  commands.clear();
}

}  // namespace corvan::backend
