/*
 * Wraps one screen record of the back end, created by name and found again by id on each access,
 * so only the id is kept; the destructor erases it by that id.
 */
#include "engine/components/screen_component.hpp"

#include "engine/components/backend_services.hpp"

namespace corvan::engine {

namespace {
auto& screens() { return services::render_backend().screen_service(); }
}  // namespace

ScreenComponent::ScreenComponent(const float& width, const float& height) {
  auto [id, screen] = screens().create_named("Screen");
  id_ = id;
  screen.size = {width, height};
  screen.type = 0;
}

ScreenComponent::~ScreenComponent() {
  services::erase_if_present(
      [](backend::RenderBackend & render) -> auto& { return render.screen_service(); }, id_, true);
}

std::shared_ptr<IComponent> ScreenComponent::clone() const {
  // The size is read back from the record, so the clone gets the current size, but the constructor
  // resets its type to 0.
  const auto [width, height] = get_dimension();
  return std::make_shared<ScreenComponent>(width, height);
}

std::pair<float, float> ScreenComponent::get_dimension() const {
  const auto& size = get_record().size;
  return {size.width, size.height};
}

backend::Screen& ScreenComponent::get_record() const { return services::record(screens(), id_); }

std::shared_ptr<backend::Texture> ScreenComponent::get_texture() const { return get_record().output_texture(); }

void ScreenComponent::set_type(const std::int32_t& type) { get_record().type = type; }

std::int32_t ScreenComponent::get_type() const { return get_record().type; }

}  // namespace corvan::engine
