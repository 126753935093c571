#pragma once
// A screen: where a rendered picture is shown, either in a desktop window of
// its own (type 1) or in a texture the scene shows (type 0). The record is a
// small value; its name, icon, filters, output texture and window surface live
// in a state object that the render system owns and every copy points to.

#include <cstdint>
#include <functional>
#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/image.hpp"

namespace corvan::backend {

class Filter;
class ISurfaceContext;
class Texture;

using SurfaceCallback = std::function<void(ISurfaceContext*)>;
using OutputTextureCallback = std::function<void()>;

class Screen {
 public:
  class IImplRef {
   public:
    virtual ~IImplRef() = default;
    // Filters owned elsewhere; the back end neither runs nor initialises them.
    virtual void add_filter(Filter* filter) = 0;
    virtual std::vector<Filter*>& filters() = 0;
    virtual const std::vector<Filter*>& filters() const = 0;
    virtual bool visibility() const = 0;
    virtual void set_visibility(bool visible) = 0;
    // An empty texture clears the output texture; a type-0 screen then gets a
    // new one of its size in the next frame.
    virtual void set_output_texture(const std::shared_ptr<Texture>& texture,
                                    const OutputTextureCallback& callback = {}) = 0;
    virtual std::shared_ptr<Texture> output_texture() const = 0;
    // Called once, on the main thread, when the screen's desktop window is made.
    virtual void set_surface_callbacks(const SurfaceCallback& callback) = 0;
    // Null until the window is made, and again once its renderer is gone.
    virtual ISurfaceContext* surface() const = 0;
  };

  struct Size {
    float width = 0.0f;
    float height = 0.0f;
  };

  Size size;
  glm::vec3 position{0.0f, 0.0f, 0.0f};
  glm::vec3 scale{1.0f, 1.0f, 1.0f};
  glm::quat orientation{1.0f, 0.0f, 0.0f, 0.0f};
  // 0: output into a texture; 1: a desktop window of its own. Starts at 0, so
  // no window is made before the creator has set the type and size.
  std::int32_t type = 0;
  std::uint32_t id = 0;
  IImplRef* impl = nullptr;  // owned by the render system

  std::uint32_t get_id() const { return id; }
  std::shared_ptr<Texture> output_texture() const { return impl->output_texture(); }
  void set_output_texture(const std::shared_ptr<Texture>& texture, const OutputTextureCallback& callback = {}) {
    impl->set_output_texture(texture, callback);
  }
  bool visibility() const { return impl->visibility(); }
  void set_visibility(bool visible) { impl->set_visibility(visible); }
  void set_surface_callbacks(const SurfaceCallback& callback) { impl->set_surface_callbacks(callback); }
  ISurfaceContext* surface() const { return impl->surface(); }
};

namespace screen {

// The state of one screen. The screen renderer reads `name`, `icon` and the
// surface callback and writes `output_texture` and `surface_ptr`.
class ImplRef final : public Screen::IImplRef {
 public:
  ImplRef() = default;
  explicit ImplRef(std::optional<std::string> name_, std::optional<utils::Image<>> icon_ = std::nullopt)
      : name(std::move(name_)), icon(std::move(icon_)) {}

  void add_filter(Filter* filter) override { filter_list.push_back(filter); }
  std::vector<Filter*>& filters() override { return filter_list; }
  const std::vector<Filter*>& filters() const override { return filter_list; }
  bool visibility() const override { return visible; }
  void set_visibility(bool visible_) override { visible = visible_; }
  void set_output_texture(const std::shared_ptr<Texture>& texture, const OutputTextureCallback& callback) override;
  std::shared_ptr<Texture> output_texture() const override { return output; }
  void set_surface_callbacks(const SurfaceCallback& callback) override {
    surface_callback = callback;
    surface_callback_pending = true;
  }
  ISurfaceContext* surface() const override { return surface_ptr; }

  std::optional<std::string> name;
  std::optional<utils::Image<>> icon;
  std::vector<Filter*> filter_list;
  std::shared_ptr<Texture> output;
  OutputTextureCallback output_callback;
  bool visible = false;
  SurfaceCallback surface_callback;
  bool surface_callback_pending = false;
  ISurfaceContext* surface_ptr = nullptr;  // not owned
};

}  // namespace screen
}  // namespace corvan::backend
