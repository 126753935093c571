// Serializers of the camera, screen and video-source components.
#include <algorithm>
#include <cmath>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>
#include <stdexcept>

#include "backend/device/texture_desc.hpp"
#include "backend/device/texture_manager.hpp"
#include "backend/scene/record_memory.hpp"
#include "backend/scene/screen.hpp"
#include "backend/scene/video_player.hpp"
#include "engine/components/camera_component.hpp"
#include "engine/components/screen_component.hpp"
#include "engine/components/video_player_component.hpp"
#include "foundation/heap_block.hpp"
#include "media/interfaces.hpp"
#include "workspace/component_serializers.hpp"
#include "workspace/json_values.hpp"
#include "workspace/texture_store.hpp"

namespace corvan::k5 {

namespace {

using nlohmann::json;
using namespace json_values;

// Writes the vector as an object with keys x, y and z, each float widened to double.
json lower_triple(const glm::vec3& value) {
  return {
      {"x", static_cast<double>(value.x)}, {"y", static_cast<double>(value.y)}, {"z", static_cast<double>(value.z)}};
}

// The inverse of lower_triple: all three keys go through required, and each value goes through
// read_float.
glm::vec3 read_lower_triple(const json& value) {
  return {read_float(required(value, "x")), read_float(required(value, "y")), read_float(required(value, "z"))};
}

// Rejects 0 and anything above backend::texture::kMaxSide with std::out_of_range naming the value;
// for example, 0 throws "Camera size 0 not supported".
std::uint32_t read_side(const json& value) {
  const std::uint32_t side = read_index(value);
  if (side == 0 || side > backend::texture::kMaxSide)
    throw std::out_of_range("Camera size " + std::to_string(side) + " not supported");
  return side;
}

float read_screen_side(const json& value) {
  const float side = read_float(value);
  // Written as a negated range test so that NaN, for which both comparisons are false, is refused
  // along with zero, negatives and sizes past kMaxSide.
  if (!(side > 0.0f && side <= static_cast<float>(backend::texture::kMaxSide)))
    throw std::out_of_range("Screen size not supported");
  return side;
}

}  // namespace

// ---------------------------------------------------------------- camera

json CameraCompLoadSave::save_component(const std::shared_ptr<engine::CameraComponent>& component) {
  const auto [width, height] = component->get_dimension();
  const glm::vec4 background = component->get_bg_color();
  json data;
  // Stored as integers; both load_component and made_bytes read them back through read_side.
  data["dimension"] = {{"x", width}, {"y", height}};
  data["near_plane"] = static_cast<double>(component->get_near_plane());
  data["far_plane"] = static_cast<double>(component->get_far_plane());
  data["fovy"] = static_cast<double>(component->get_fovy());
  data["up_vector"] = lower_triple(component->get_up_vector());
  data["front_vector"] = lower_triple(component->get_front_vector());
  data["bg_color"] = {{"x", static_cast<double>(background.x)},
                      {"y", static_cast<double>(background.y)},
                      {"z", static_cast<double>(background.z)},
                      {"w", static_cast<double>(background.w)}};
  data["capture_enabled"] = component->is_capture_enabled();
  return data;
}

std::shared_ptr<engine::CameraComponent> CameraCompLoadSave::load_component(const json& data) {
  // Every field is read and checked before the component is built, so a bad size throws before any
  // component exists.
  const json& dimension = required(data, "dimension");
  const std::uint32_t width = read_side(required(dimension, "x"));
  const std::uint32_t height = read_side(required(dimension, "y"));
  const float near_plane = read_float(required(data, "near_plane"));
  const float far_plane = read_float(required(data, "far_plane"));
  const float fovy = read_float(required(data, "fovy"));
  const json& background = required(data, "bg_color");
  const glm::vec4 colour{read_float(required(background, "x")), read_float(required(background, "y")),
                         read_float(required(background, "z")), read_float(required(background, "w"))};
  const glm::vec3 front = read_lower_triple(required(data, "front_vector"));
  const glm::vec3 up = read_lower_triple(required(data, "up_vector"));
  const bool capture = read_bool(required(data, "capture_enabled"));

  auto component = std::make_shared<engine::CameraComponent>(width, height);
  component->set_near_plane(near_plane);
  component->set_far_plane(far_plane);
  component->set_fovy(fovy);
  component->set_bg_color(colour);
  component->set_front_vector(front);
  component->set_up_vector(up);
  component->set_capture_enabled(capture);
  return component;
}

MadeBytes CameraCompLoadSave::made_bytes(const json& data) {
  const json& dimension = required(data, "dimension");
  const utils::ImgSize size{read_side(required(dimension, "x")), read_side(required(dimension, "y"))};
  const backend::device_memory::Cost camera = backend::record_memory::camera(size);
  // The size passes the same read_side checks as the load, so a size the load refuses is refused
  // here too. The total is the component's shared block plus the camera's storage, with the upload
  // cost returned separately.
  return {utils::shared_block_bytes<engine::CameraComponent>() + camera.storage, camera.upload};
}

// ---------------------------------------------------------------- screen

json ScreenCompLoadSave::save_component(const std::shared_ptr<engine::ScreenComponent>& component) {
  const auto [width, height] = component->get_dimension();
  const backend::Screen& record = component->get_record();
  json data;
  data["width"] = static_cast<double>(width);
  data["height"] = static_cast<double>(height);
  // Any nonzero type is saved as 1, so only 0 and 1 reach the file.
  data["type"] = component->get_type() != 0 ? 1 : 0;
  // The key is written only when the screen has an output texture. The index is looked up after
  // adding, so it is the store position that textures->get resolves on load.
  if (const auto texture = record.output_texture()) {
    textures->add(texture);
    data["screen_texture"] = *textures->find_index(texture);
  }
  data["visibility"] = record.visibility();
  return data;
}

std::shared_ptr<engine::ScreenComponent> ScreenCompLoadSave::load_component(const json& data) {
  const float width = read_screen_side(required(data, "width"));
  const float height = read_screen_side(required(data, "height"));
  // Normalised as on save: a type of 5 becomes 1.
  const std::int32_t type = read_int32(required(data, "type")) != 0 ? 1 : 0;
  std::shared_ptr<backend::Texture> texture;
  if (const json* index = optional(data, "screen_texture")) texture = textures->get(read_index(*index));
  const bool visible = read_bool(required(data, "visibility"));

  auto component = std::make_shared<engine::ScreenComponent>(width, height);
  component->set_type(type);
  backend::Screen& record = component->get_record();
  if (texture) record.set_output_texture(texture, {});
  record.set_visibility(visible);
  return component;
}

// For example, sides of 640.7 by 480.2 are costed as 640 by 480, and a side below 1, which
// read_screen_side accepts, counts as 0.
MadeBytes ScreenCompLoadSave::made_bytes(const json& data) {
  // Drawn at the size the screen has, its sides cut to whole pixels.
  const utils::ImgSize size{static_cast<std::uint64_t>(read_screen_side(required(data, "width"))),
                            static_cast<std::uint64_t>(read_screen_side(required(data, "height")))};
  using backend::record_memory::ScreenOutput;
  // Chooses the memory case from the same keys load_component reads. A nonzero type means a
  // window, whatever else is saved; otherwise a screen_texture key means a given texture, and its
  // absence means the screen owns one. For example, type 0 with no screen_texture gives
  // own_texture.
  const ScreenOutput output = read_int32(required(data, "type")) != 0 ? ScreenOutput::window
                              : optional(data, "screen_texture")      ? ScreenOutput::given_texture
                                                                      : ScreenOutput::own_texture;
  const backend::device_memory::Cost screen = backend::record_memory::screen(size, output);
  return {utils::shared_block_bytes<engine::ScreenComponent>() + screen.storage, screen.upload};
}

// ---------------------------------------------------------------- video source

json VideoCompLoadSave::save_component(const std::shared_ptr<engine::VideoPlayerComponent>& component) {
  json data;
  // Written even when there is no player, because load_component and made_bytes treat a document
  // without it as holding no video source.
  data["version"] = "0.1.0";
  backend::IVideoPlayer* player = component->get_video_player();
  if (!player) return data;
  if (const auto media = player->media_player()) {
    // When players is empty no entry is listed, so no color_source is written and the saved
    // component later loads as nullptr.
    const media_link::PlayerEntries entries = players ? players() : media_link::PlayerEntries();
    for (std::size_t i = 0; i < media->video_source_count(); ++i) {
      media::IVideoSource* source = media->video_source(static_cast<unsigned>(i));
      if (!source) continue;
      for (const auto& entry : entries) {
        // An entry matches when its first video source is the very object at index i of the
        // player's media. The inner break stops at the first matching entry for that index.
        if (entry.object && entry.object->video_source_count() > 0 && entry.object->video_source(0) == source) {
          data["color_source"] = entry.name;
          data["index"] = static_cast<std::int64_t>(i);
          break;
        }
      }
    }
  }
  if (const auto texture = player->texture()) {
    textures->add(texture);
    const std::uint32_t index = *textures->find_index(texture);
    // The video fills the texture at run time: its pixels are not kept.
    textures->set_store_image(index, false);
    data["Vid_texture"] = index;
  }
  // Written even without a texture; the load reads it only when Vid_texture is present.
  data["texture_update"] = player->texture_update();
  return data;
}

std::shared_ptr<engine::VideoPlayerComponent> VideoCompLoadSave::load_component(const json& data) {
  // A document without version or color_source, or one naming a source not among the current
  // entries, yields nullptr rather than an exception.
  if (!data.is_object() || !data.contains("version")) return nullptr;
  const json* name = optional(data, "color_source");
  if (!name) return nullptr;
  const media_link::PlayerEntries entries = players ? players() : media_link::PlayerEntries();
  // Compared in place: a name made into a JSON value would be a copy per entry.
  const auto found = std::find_if(entries.begin(), entries.end(), [name](const auto& entry) {
    // A color_source that is not a string matches no entry.
    return name->is_string() && name->get_ref<const std::string&>() == entry.name;
  });
  if (found == entries.end()) return nullptr;

  std::shared_ptr<backend::Texture> texture;
  bool texture_update = false;
  if (const json* index = optional(data, "Vid_texture")) {
    texture = textures->get(read_index(*index));
    // A texture of another target throws, so the whole load fails rather than dropping the
    // texture.
    if (texture->target != backend::texture::target_type::texture_2d) {
      throw std::invalid_argument("Video Player Texture Target Not 2D");
    }
    // Required only alongside Vid_texture; without a texture it stays false and is never applied.
    texture_update = read_bool(required(data, "texture_update"));
  }
  auto component = std::make_shared<engine::VideoPlayerComponent>(found->object);
  if (texture) {
    component->get_video_player()->set_texture(texture);
    component->get_video_player()->set_texture_update(texture_update);
  }
  return component;
}

MadeBytes VideoCompLoadSave::made_bytes(const json& data) {
  // Makes the same version and color_source checks as load_component and returns an empty cost
  // when they fail. Whether the name is among the entries is not checked here, so its cost is
  // still counted.
  if (!data.is_object() || !data.contains("version") || !optional(data, "color_source")) return {};
  // The component, the record it shares with its copies (the player's id),
  // and the player.
  return {utils::shared_block_bytes<engine::VideoPlayerComponent>() + utils::shared_block_bytes<std::uint32_t>() +
          backend::record_memory::video_player().storage};
}

}  // namespace corvan::k5
