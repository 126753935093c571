/*
 * Creates light records in the render back end's light service and reaches them by id on every
 * accessor call. The default constructor sets every light field the component exposes. A copy
 * takes a new record, assigns the whole source record into it and then restores its own id.
 * Destruction logs, then erases the id only while a back-end slot is set.
 */
#include "engine/components/light_component.hpp"

#include <spdlog/spdlog.h>

#include "engine/components/backend_services.hpp"
#include "engine/scene/logger.hpp"

namespace corvan::engine {

namespace {
// Fetched through the slot on each call, so callers need a back end to be present.
auto& lights() { return services::render_backend().light_service(); }
}  // namespace

LightComponent::LightComponent() {
  // The new record comes back by reference and is filled in place.
  auto [id, light] = lights().create();
  id_ = id;
  light.Color = {1.0f, 1.0f, 1.0f};
  light.Intensity = 1.0f;
  light.Type = 0;
  light.Direction = {0.0f, 0.0f, 1.0f};
  light.ConstantFactor = 1.0f;
  light.LinearFactor = 0.05f;
  light.QuadraticFactor = 0.0f;
  light.Cutoff = 0.3925f;
  light.OuterCutoff = 0.628f;
  light.LightON = true;
  light.ShadowEnabled = true;
}

LightComponent::LightComponent(const LightComponent& source) : IComponent() {
  auto [id, light] = lights().create();
  id_ = id;
  // Whole-record assignment also copies the source's id, so the next line puts the new one back;
  // without it, two components would name one record.
  light = source.get_record();
  light.id = id;
}

// Logs before the slot check, so this message appears even after the back end is gone.
LightComponent::~LightComponent() {
  logger()->info("Light Component Destroy");
  // Without a back end there is no service to erase from, so the record is left as it is.
  if (!backend_slot()) return;
  logger()->info("Light {} removed", id_);
  lights().erase(id_);
}

// Copy construction, so the clone gets its own light record.
std::shared_ptr<IComponent> LightComponent::clone() const { return std::make_shared<LightComponent>(*this); }

backend::Light& LightComponent::get_record() const { return services::record(lights(), id_); }
void LightComponent::set_color(const glm::vec3& colour) { get_record().Color = colour; }
float LightComponent::get_intensity() const { return get_record().Intensity; }
void LightComponent::set_intensity(const float& intensity) { get_record().Intensity = intensity; }
// Hands out a reference into the record itself; writes through it change the light directly.
std::int32_t& LightComponent::get_type() const { return get_record().Type; }
void LightComponent::set_type(std::int32_t type) { get_record().Type = type; }
glm::vec3 LightComponent::get_direction() const { return get_record().Direction; }
void LightComponent::set_direction(const glm::vec3& direction) { get_record().Direction = direction; }
float LightComponent::get_constant_factor() const { return get_record().ConstantFactor; }
void LightComponent::set_constant_factor(float factor) { get_record().ConstantFactor = factor; }
float LightComponent::get_linear_factor() const { return get_record().LinearFactor; }
void LightComponent::set_linear_factor(float factor) { get_record().LinearFactor = factor; }
float LightComponent::get_quadratic_factor() const { return get_record().QuadraticFactor; }
void LightComponent::set_quadratic_factor(float factor) { get_record().QuadraticFactor = factor; }
float LightComponent::get_cutoff() const { return get_record().Cutoff; }
void LightComponent::set_cutoff(float cutoff) { get_record().Cutoff = cutoff; }
float LightComponent::get_outer_cutoff() const { return get_record().OuterCutoff; }
void LightComponent::set_outer_cutoff(float cutoff) { get_record().OuterCutoff = cutoff; }
bool LightComponent::is_light_on() const { return get_record().LightON; }
void LightComponent::set_light_on(bool on) { get_record().LightON = on; }
bool LightComponent::is_shadow_enabled() const { return get_record().ShadowEnabled; }
void LightComponent::set_shadow_enabled(bool enabled) { get_record().ShadowEnabled = enabled; }

}  // namespace corvan::engine
