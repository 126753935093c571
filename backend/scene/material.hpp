#pragma once
// A material: a type name, a name, an id and named typed parameters, read and
// written through fixed setters and getters (colours, shineness, two flags,
// three textures with their samplers).

#include <cstdint>
#include <glm/vec4.hpp>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvan::backend {

class Sampler;
class Texture;

namespace material {

// Kind numbers of the parameter classes.
inline constexpr std::int32_t kRange = 0;
inline constexpr std::int32_t kCheck = 2;
inline constexpr std::int32_t kColor = 3;
inline constexpr std::int32_t kTexture = 7;

class MetaData {
 public:
  explicit MetaData(std::string name_) : name_(std::move(name_)) {}
  virtual ~MetaData() = default;
  virtual std::unique_ptr<MetaData> clone() const = 0;
  virtual std::int32_t kind() const = 0;
  const std::string& name() const { return name_; }

 private:
  std::string name_;
};

class RangeMetaData final : public MetaData {
 public:
  RangeMetaData(std::string name, double minimum_, double maximum_)
      : MetaData(std::move(name)), minimum(minimum_), maximum(maximum_) {}
  std::unique_ptr<MetaData> clone() const override { return std::make_unique<RangeMetaData>(*this); }
  std::int32_t kind() const override { return kRange; }
  double value() const { return value_; }
  // Not clamped to the range.
  void set_value(double value) { value_ = value; }
  double min() const { return minimum; }
  double max() const { return maximum; }

 private:
  double minimum;
  double maximum;
  double value_ = 0.0;
};

class CheckMetaData final : public MetaData {
 public:
  explicit CheckMetaData(std::string name) : MetaData(std::move(name)) {}
  std::unique_ptr<MetaData> clone() const override { return std::make_unique<CheckMetaData>(*this); }
  std::int32_t kind() const override { return kCheck; }
  bool value() const { return value_; }
  void set_value(bool value) { value_ = value; }

 private:
  bool value_ = false;
};

class ColorMetaData final : public MetaData {
 public:
  ColorMetaData(std::string name, const glm::vec4& colour) : MetaData(std::move(name)), value_(colour) {}
  std::unique_ptr<MetaData> clone() const override { return std::make_unique<ColorMetaData>(*this); }
  std::int32_t kind() const override { return kColor; }
  glm::vec4 value() const { return value_; }
  void set_value(const glm::vec4& value) { value_ = value; }

 private:
  glm::vec4 value_;
};

class TextureMetaData final : public MetaData {
 public:
  TextureMetaData(std::string name, std::shared_ptr<Texture> texture)
      : MetaData(std::move(name)), texture_(std::move(texture)) {}
  std::unique_ptr<MetaData> clone() const override { return std::make_unique<TextureMetaData>(*this); }
  std::int32_t kind() const override { return kTexture; }
  std::shared_ptr<Texture> texture() const { return texture_; }
  void set_texture(const std::shared_ptr<Texture>& texture) { texture_ = texture; }
  std::shared_ptr<Sampler> sampler() const { return sampler_; }
  void set_sampler(const std::shared_ptr<Sampler>& sampler) { sampler_ = sampler; }

 private:
  std::shared_ptr<Texture> texture_;
  std::shared_ptr<Sampler> sampler_;
};

}  // namespace material

class Material {
 public:
  Material(std::string type, std::string name, std::uint32_t id);
  // Clones every parameter; copies share only textures and samplers.
  Material(const Material& other);
  Material& operator=(const Material& other);
  Material(Material&&) noexcept = default;
  Material& operator=(Material&&) noexcept = default;
  ~Material();

  const std::string& type() const { return type_; }
  const std::string& name() const { return name_; }
  std::uint32_t id() const { return id_; }
  // The parameters in the order they came into being.
  const std::vector<std::unique_ptr<material::MetaData>>& parameters() const { return parameters_; }

  void set_ambient(const glm::vec4& colour) { set_color("ambient", colour); }
  void set_diffuse(const glm::vec4& colour) { set_color("diffuse", colour); }
  void set_specular(const glm::vec4& colour) { set_color("specular", colour); }
  std::optional<glm::vec4> ambient() const { return color("ambient"); }
  std::optional<glm::vec4> diffuse() const { return color("diffuse"); }
  std::optional<glm::vec4> specular() const { return color("specular"); }

  // Stored widened to double, never clamped to its range 0 to 255.
  void set_shineness(const float& value);
  std::optional<float> shineness() const;

  // A flag that is off is not stored: absence means false.
  void set_transparency(bool on) { set_flag("transparency", on); }
  void set_alpha_discard(bool on) { set_flag("alpha discard", on); }
  bool transparency() const { return flag("transparency"); }
  bool alpha_discard() const { return flag("alpha discard"); }

  // An empty texture removes the parameter with its sampler; a new texture
  // keeps the parameter's sampler.
  void set_ambient_texture(const std::shared_ptr<Texture>& texture) { set_texture("material.ambientTex", texture); }
  void set_diffuse_texture(const std::shared_ptr<Texture>& texture) { set_texture("material.diffuseTex", texture); }
  void set_specular_texture(const std::shared_ptr<Texture>& texture) { set_texture("material.specularTex", texture); }
  std::optional<std::shared_ptr<Texture>> ambient_texture() const { return texture("material.ambientTex"); }
  std::optional<std::shared_ptr<Texture>> diffuse_texture() const { return texture("material.diffuseTex"); }
  std::optional<std::shared_ptr<Texture>> specular_texture() const { return texture("material.specularTex"); }

  // The sampler of the first texture parameter holding `texture` (by identity);
  // empty when none holds it.
  std::shared_ptr<Sampler> sampler_for(const std::shared_ptr<Texture>& texture) const;
  // Gives that first parameter `sampler`; nothing when none holds the texture.
  void set_sampler_for(const std::shared_ptr<Texture>& texture, const std::shared_ptr<Sampler>& sampler);

 private:
  void set_color(const char* name, const glm::vec4& colour);
  std::optional<glm::vec4> color(const char* name) const;
  void set_flag(const char* name, bool on);
  bool flag(const char* name) const;
  void set_texture(const char* name, const std::shared_ptr<Texture>& texture);
  std::optional<std::shared_ptr<Texture>> texture(const char* name) const;
  void remove_parameter(std::size_t position);

  template <class T>
  T* find(const char* name) const;
  material::TextureMetaData* holder_of(const std::shared_ptr<Texture>& texture) const;

  std::vector<std::unique_ptr<material::MetaData>> parameters_;
  std::string type_;
  std::string name_;
  std::uint32_t id_ = 0;
};

}  // namespace corvan::backend
