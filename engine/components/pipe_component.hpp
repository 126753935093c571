#pragma once
// A transform pipe of the render back end: one camera's output through a
// chain of render filters to one screen.

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/scene/component.hpp"

namespace corvan::backend {
class TransformPipe;
class Filter;
}  // namespace corvan::backend

namespace corvan::engine {

class CameraComponent;
class ScreenComponent;

class PipeComponent : public IComponent, public CompServiceHandle {
 public:
  // A new pipe from the camera's record to the screen's record; keeps both
  // components alive for as long as the pipe lives.
  PipeComponent(const std::shared_ptr<CameraComponent>& camera, const std::shared_ptr<ScreenComponent>& screen);
  PipeComponent(const PipeComponent&) = delete;
  PipeComponent& operator=(const PipeComponent&) = delete;
  // Erases the pipe record when the back end is still there.
  ~PipeComponent() override;

  // A pipe is never copied: an empty pointer, with a warning.
  std::shared_ptr<IComponent> clone() const override;

  backend::TransformPipe* get_pipe() const { return pipe_; }
  std::shared_ptr<CameraComponent> get_camera() const { return camera_; }
  std::shared_ptr<ScreenComponent> get_screen() const { return screen_; }
  // Appends a filter to the pipe's chain; the pipe owns it from then on.
  void add_filter(std::unique_ptr<backend::Filter> filter);
  // The pipe's filters in chain order (the pipe keeps them).
  std::vector<backend::Filter*> filters() const;

 private:
  backend::TransformPipe* pipe_ = nullptr;
  std::uint32_t pipe_id_ = 0;
  std::shared_ptr<CameraComponent> camera_;
  std::shared_ptr<ScreenComponent> screen_;
};

}  // namespace corvan::engine
