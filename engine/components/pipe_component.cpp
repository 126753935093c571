/*
 * Wraps one transform-pipe record of the render back end. The constructor creates the record
 * through the transform service and points it at the camera's and the screen's records, looked up
 * by their ids. The component keeps a pointer to the record for filter calls and the record's id
 * for erasing it.
 */
#include "engine/components/pipe_component.hpp"

#include <spdlog/spdlog.h>

#include "backend/scene/filter.hpp"
#include "engine/components/backend_services.hpp"
#include "engine/components/camera_component.hpp"
#include "engine/components/screen_component.hpp"
#include "engine/scene/logger.hpp"

namespace corvan::engine {

PipeComponent::PipeComponent(const std::shared_ptr<CameraComponent>& camera,
                             const std::shared_ptr<ScreenComponent>& screen)
    : camera_(camera), screen_(screen) {
  auto& render = services::render_backend();
  auto [id, pipe] = render.transform_service().create();
  // The pointer is used for filter calls and as the destructor's test; the erase itself goes by
  // pipe_id_.
  pipe_ = &pipe;
  pipe_id_ = id;
  pipe_->set_camera(services::record(render.cam_service(), camera_->get_id()));
  pipe_->set_screen(services::record(render.screen_service(), screen_->get_id()));
}

PipeComponent::~PipeComponent() {
  // By the id kept here: the record itself is gone when the back end went first.
  if (pipe_) {
    services::erase_if_present(
        [](backend::RenderBackend & render) -> auto& { return render.transform_service(); }, pipe_id_, false);
  }
  // Released only after the pipe record is erased. Where this was the last owner, the screen's
  // destructor then erases the screen's record after the pipe that pointed at it.
  screen_.reset();
  camera_.reset();
}

std::shared_ptr<IComponent> PipeComponent::clone() const {
  logger()->warn("Trying to copy PipeComponent");
  return nullptr;
}

void PipeComponent::add_filter(std::unique_ptr<backend::Filter> filter) { pipe_->add_filter(std::move(filter)); }

std::vector<backend::Filter*> PipeComponent::filters() const { return pipe_->filters(); }

}  // namespace corvan::engine
