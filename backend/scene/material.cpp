/*
 * Material keeps its parameters as a vector of owned MetaData objects and searches it linearly by
 * kind and name. A setter updates the matching entry or appends a new one. For flags and textures,
 * switching off or passing an empty texture erases the entry instead, so absence stands for off.
 * Copies clone every parameter. Samplers are reached by finding the texture parameter that holds a
 * given texture object.
 */
#include "backend/scene/material.hpp"

#include <cstring>
#include <string_view>

namespace corvan::backend {

using material::CheckMetaData;
using material::ColorMetaData;
using material::MetaData;
using material::RangeMetaData;
using material::TextureMetaData;

namespace {
constexpr const char* kShineness = "shineness";

// Maps each parameter class to its kind number at compile time, so find can compare kind() before
// it casts; only these four classes have a kind here.
template <class T>
constexpr std::int32_t kind_of() {
  if constexpr (std::is_same_v<T, RangeMetaData>) return material::kRange;
  if constexpr (std::is_same_v<T, CheckMetaData>) return material::kCheck;
  if constexpr (std::is_same_v<T, ColorMetaData>) return material::kColor;
  if constexpr (std::is_same_v<T, TextureMetaData>) return material::kTexture;
}
}  // namespace

Material::Material(std::string type, std::string name, std::uint32_t id)
    : type_(std::move(type)), name_(std::move(name)), id_(id) {}

Material::Material(const Material& other) : type_(other.type_), name_(other.name_), id_(other.id_) {
  parameters_.reserve(other.parameters_.size());
  for (const auto& parameter : other.parameters_) parameters_.push_back(parameter->clone());
}

// The full copy is built before anything is assigned, so a clone that throws leaves *this
// untouched; the noexcept move then swaps the contents in.
Material& Material::operator=(const Material& other) {
  if (this != &other) *this = Material(other);
  return *this;
}

Material::~Material() = default;

// A parameter is identified by its name and its kind together.
template <class T>
T* Material::find(const char* name) const {
  const std::string_view wanted(name);
  for (const auto& parameter : parameters_) {
    // The kind test comes first, so the static_cast only ever meets an object of class T. A colour
    // and a flag with the same name stay two separate parameters.
    if (parameter->kind() == kind_of<T>() && parameter->name() == wanted) return static_cast<T*>(parameter.get());
  }
  return nullptr;
}

void Material::remove_parameter(std::size_t position) {
  // Erasing shifts every later parameter down one place, which is why the callers return at once
  // instead of carrying on with the same index.
  parameters_.erase(parameters_.begin() + static_cast<std::ptrdiff_t>(position));
}

void Material::set_color(const char* name, const glm::vec4& colour) {
  if (auto* parameter = find<ColorMetaData>(name)) {
    parameter->set_value(colour);
    return;
  }
  parameters_.push_back(std::make_unique<ColorMetaData>(name, colour));
}

std::optional<glm::vec4> Material::color(const char* name) const {
  if (const auto* parameter = find<ColorMetaData>(name)) return parameter->value();
  return std::nullopt;
}

void Material::set_shineness(const float& value) {
  auto* parameter = find<RangeMetaData>(kShineness);
  if (!parameter) {
    // On first use the shineness parameter is appended with its 0 to 255 range and value 0;
    // `parameter` then points at the vector's last element, which nothing moves before set_value.
    parameters_.push_back(std::make_unique<RangeMetaData>(kShineness, 0.0, 255.0));
    parameter = static_cast<RangeMetaData*>(parameters_.back().get());
  }
  parameter->set_value(static_cast<double>(value));
}

std::optional<float> Material::shineness() const {
  if (const auto* parameter = find<RangeMetaData>(kShineness)) return static_cast<float>(parameter->value());
  return std::nullopt;
}

void Material::set_flag(const char* name, bool on) {
  for (std::size_t i = 0; i < parameters_.size(); ++i) {
    auto& parameter = parameters_[i];
    // Only the first parameter that is a flag with this name is changed or removed.
    if (parameter->kind() != material::kCheck || parameter->name() != name) continue;
    if (on) {
      static_cast<CheckMetaData*>(parameter.get())->set_value(true);
    } else {
      remove_parameter(i);
    }
    return;
  }
  // Switching off a flag that is not stored changes nothing. A new CheckMetaData starts false, so
  // it is set true before it is stored.
  if (!on) return;
  auto flag = std::make_unique<CheckMetaData>(name);
  flag->set_value(true);
  parameters_.push_back(std::move(flag));
}

bool Material::flag(const char* name) const {
  const auto* parameter = find<CheckMetaData>(name);
  return parameter && parameter->value();
}

void Material::set_texture(const char* name, const std::shared_ptr<Texture>& texture) {
  for (std::size_t i = 0; i < parameters_.size(); ++i) {
    auto& parameter = parameters_[i];
    if (parameter->kind() != material::kTexture || parameter->name() != name) continue;
    if (texture) {
      static_cast<TextureMetaData*>(parameter.get())->set_texture(texture);
    } else {
      remove_parameter(i);
    }
    return;
  }
  // An empty texture for a name that has no parameter adds nothing.
  if (texture) parameters_.push_back(std::make_unique<TextureMetaData>(name, texture));
}

std::optional<std::shared_ptr<Texture>> Material::texture(const char* name) const {
  if (const auto* parameter = find<TextureMetaData>(name)) return parameter->texture();
  return std::nullopt;
}

material::TextureMetaData* Material::holder_of(const std::shared_ptr<Texture>& texture) const {
  for (const auto& parameter : parameters_) {
    if (parameter->kind() != material::kTexture) continue;
    auto* holder = static_cast<TextureMetaData*>(parameter.get());
    // Compares the shared pointers, not the images: two equal textures loaded separately are
    // different here.
    if (holder->texture() == texture) return holder;
  }
  return nullptr;
}

std::shared_ptr<Sampler> Material::sampler_for(const std::shared_ptr<Texture>& texture) const {
  if (const auto* holder = holder_of(texture)) return holder->sampler();
  return {};
}

void Material::set_sampler_for(const std::shared_ptr<Texture>& texture, const std::shared_ptr<Sampler>& sampler) {
  if (auto* holder = holder_of(texture)) holder->set_sampler(sampler);
}

}  // namespace corvan::backend
