#include "workspace/texture_store.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>
#include <vector>

#include "backend/device/texture_desc.hpp"
#include "backend/graph/device.hpp"
#include "backend/graph/device_context.hpp"
#include "foundation/file_io.hpp"
#include "foundation/image_files.hpp"
#include "foundation/located_path.hpp"
#include "foundation/quoted.hpp"
#include "workspace/depth_png.hpp"
#include "workspace/json_guard.hpp"
#include "workspace/json_values.hpp"
#include "workspace/workspace_files.hpp"

namespace corvan::k5 {

namespace {

using nlohmann::json;
using namespace json_values;

constexpr std::uint32_t kRgba8Type = 1;
constexpr std::uint32_t kDepth16Type = 2;

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

std::string image_name(const std::string& stem, std::size_t index) {
  return stem + "_" + std::to_string(index) + ".png";
}

// The image file an entry names, where the system finds it: it must lie
// inside the image folder, and so must what a link there leads to, which is
// what is read.
std::filesystem::path image_path(const std::filesystem::path& folder, const std::string& name) {
  const auto path = name.empty() ? std::nullopt : utils::located_inside(folder, folder / name, true);
  if (!path) {
    throw std::invalid_argument("Texture image \"" + utils::quoted_excerpt(name) +
                                "\" lies outside the texture folder");
  }
  return *path;
}

// The image files an index names that a save may remove, located just as a
// load finds them: names inside the image folder, the last part not followed
// (a link there is removed itself), and never a folder.
std::set<std::filesystem::path> named_images(const std::filesystem::path& folder, const json& document) {
  std::set<std::filesystem::path> names;
  if (!document.is_object() || !document.contains("Textures") || !document["Textures"].is_array()) return names;
  for (const json& entry : document["Textures"]) {
    if (!entry.is_object() || !entry.contains("Images") || !entry["Images"].is_array()) continue;
    for (const json& name : entry["Images"]) {
      if (!name.is_string()) continue;
      try {
        const auto path = utils::located_inside(folder, folder / name.get_ref<const std::string&>(), false);
        std::error_code error;
        if (path && !std::filesystem::is_directory(std::filesystem::symlink_status(*path, error))) names.insert(*path);
      } catch (const std::runtime_error&) {
        // Never touched: no file the system finds.
      }
    }
  }
  return names;
}

void check_side(std::uint64_t side) {
  if (side == 0 || side > backend::texture::kMaxSide)
    throw std::out_of_range("Texture size " + std::to_string(side) + " not supported");
}

}  // namespace

// ---------------------------------------------------------------- store

std::uint64_t TextureStore::key(const std::shared_ptr<backend::Texture>& texture) const { return texture->id; }

json TextureStore::serialize() noexcept {
  json document;
  run_guarded("Texture Store Serialize", last_error_, [&] {
    FileBatch batch;
    document = write(batch);
    batch.commit();
  });
  return document;
}

void TextureStore::deserialize(const json& document) noexcept {
  run_guarded("Texture Store Deserialize", last_error_, [&] { read(document); });
}

json TextureStore::write(FileBatch& batch) {
  json document = json::object();
  document["Version"] = "0.0.1";
  std::set<std::string> used_stems;
  for (std::size_t i = 0; i < elements.size(); ++i) {
    TextureSerializer serializer(elements[i], device, folder, std::get<0>(ext_data[i]).store_image);
    // Two textures of one name must not share (and overwrite) their images.
    const std::string base = safe_file_stem(elements[i]->name);
    std::string stem = base;
    for (int suffix = 2; used_stems.count(lower(stem)) != 0; ++suffix) stem = base + "-" + std::to_string(suffix);
    used_stems.insert(lower(stem));
    serializer.file_stem = stem;
    document["Textures"].push_back(serializer.write(batch));
  }
  return document;
}

std::vector<std::filesystem::path> TextureStore::unused_images(const std::filesystem::path& folder,
                                                               const json& previous, const json& current) {
  const std::set<std::filesystem::path> kept = named_images(folder, current);
  std::vector<std::filesystem::path> unused;
  for (const auto& path : named_images(folder, previous)) {
    if (kept.count(path) == 0) unused.push_back(path);
  }
  return unused;
}

void TextureStore::read(const json& document) {
  if (!document.is_object() || !document.contains("Textures")) return;
  visit_elements(document["Textures"], [&](const json& entry) {
    TextureDeserializer deserializer(device, folder);
    deserializer.read(entry);
    if (!find_index(deserializer.texture)) {
      elements.push_back(deserializer.texture);
      ext_data.emplace_back();
    }
  });
}

// ---------------------------------------------------------------- one texture

TextureSerializer::TextureSerializer(std::shared_ptr<backend::Texture> texture, backend::Device* device,
                                     std::filesystem::path folder, bool store_image)
    : texture(std::move(texture)), device(device), folder(std::move(folder)), store_image(store_image) {}

json TextureSerializer::serialize() noexcept {
  json entry;
  std::string error;
  run_guarded("Texture Serialize", error, [&] {
    FileBatch batch;
    entry = write(batch);
    batch.commit();
  });
  return entry;
}

json TextureSerializer::write(FileBatch& batch) {
  if (!texture) throw std::invalid_argument("Texture Serializer without texture");
  if (texture->levels.empty())
    throw std::invalid_argument("Texture " + utils::quoted_excerpt(texture->name) + " has no level");
  json entry;
  entry["name"] = texture->name;
  entry["GenerateMipMap"] = texture->mip_levels > 1;
  entry["TargetType"] = texture->target == backend::texture::target_type::cube_map ? "cube_map" : "texture_2D";
  const utils::ImageMetaData& meta = texture->levels[0].meta;
  entry["width"] = meta.size.width;
  entry["height"] = meta.size.height;
  entry["step"] = meta.row_step;
  const bool depth = meta.format == utils::pix::Depth16;
  if (meta.format == utils::pix::RGBA8) {
    entry["pix_type"] = kRgba8Type;
  } else if (depth) {
    entry["pix_type"] = kDepth16Type;
  } else {
    spdlog::default_logger()->error("Unsupported Pixel format in texture Serializer");
    throw std::invalid_argument("Unsupported Pixel Format in texture serializer");
  }
  entry["store_image"] = store_image;
  if (!store_image) return entry;

  const backend::ImageList images = device->create_immediate_context()->read_texture(texture->levels[0].view);
  const std::string stem = file_stem.empty() ? safe_file_stem(texture->name) : file_stem;
  entry["Images"] = json::array();
  for (std::size_t i = 0; i < images.size(); ++i) {
    const std::string name = image_name(stem, i);
    entry["Images"].push_back(name);
    const utils::Image<>& image = *images[i];
    const std::vector<std::uint8_t> encoded = depth ? encode_depth_png(image) : utils::encode_png(image);
    if (encoded.empty()) throw std::runtime_error("Cannot encode " + (folder / name).generic_string());
    if (std::string refusal = utils::image_file_too_large(folder / name, encoded.size()); !refusal.empty())
      throw std::runtime_error(refusal);
    batch.stage(folder / name, encoded);
  }
  return entry;
}

// ---------------------------------------------------------------- reading one entry

TextureDeserializer::TextureDeserializer(backend::Device* device, std::filesystem::path folder)
    : device(device), folder(std::move(folder)) {}

void TextureDeserializer::deserialize(const json& entry) noexcept {
  std::string error;
  run_guarded("Texture Deserialize", error, [&] { read(entry); });
}

void TextureDeserializer::read(const json& entry) {
  texture.reset();
  const std::string& name = read_string(required(entry, "name"));
  const bool mips = read_bool(required(entry, "GenerateMipMap"));
  const json& target_value = required(entry, "TargetType");
  const bool cube = target_value.is_string() && target_value.get_ref<const std::string&>() == "cube_map";
  const auto target = cube ? backend::texture::target_type::cube_map : backend::texture::target_type::texture_2d;

  bool store_image = true;
  bool depth = false;
  utils::ImageMetaData described;
  if (entry.is_object() && entry.contains("store_image")) {
    store_image = read_bool(entry["store_image"]);
    const std::uint32_t width = read_index(required(entry, "width"));
    const std::uint32_t height = read_index(required(entry, "height"));
    read_index(required(entry, "step"));
    const std::uint32_t pix_type = read_index(required(entry, "pix_type"));
    if (pix_type != kRgba8Type && pix_type != kDepth16Type) {
      spdlog::default_logger()->error("Unhandled Index");
      throw std::invalid_argument("Unhandled Index");
    }
    depth = pix_type == kDepth16Type;
    if (!store_image) {
      check_side(width);
      check_side(height);
      described = utils::ImageMetaData({width, height}, depth ? utils::pix::Depth16 : utils::pix::RGBA8);
    }
  }

  if (!store_image) {
    backend::TextureDesc desc;
    desc.generate_mip_map = mips;
    desc.meta = described;
    desc.target = target;
    texture = device->create_immediate_context()->create_texture(name, desc, false);
    return;
  }

  std::vector<utils::Image<>> images;
  visit_elements(required(entry, "Images"), [&](const json& file) {
    const std::filesystem::path path = image_path(folder, read_string(file));
    const std::vector<std::uint8_t> bytes = utils::read_image_file(path.string());
    // The size from the header, before any pixel is decoded: a few bytes can
    // declare an image that takes gigabytes and seconds to decode.
    const utils::ImgSize size = utils::read_image_size(bytes);
    check_side(size.width);
    check_side(size.height);
    // Depth images keep their 16-bit values; every other image is RGBA8.
    images.push_back(depth ? decode_depth_png(bytes) : utils::load_image_from_memory(bytes));
  });
  if (images.empty()) throw std::out_of_range("Texture " + utils::quoted_excerpt(name) + " names no image");

  backend::TextureDesc desc;
  desc.meta = images[0].meta;
  desc.target = target;
  if (!cube) {
    desc.generate_mip_map = mips;
    auto made = device->create_immediate_context()->create_texture(name, desc, false);
    device->create_immediate_context()->update_texture(made, images[0]);
    texture = std::move(made);
    return;
  }
  // A cube map needs six faces of one size; anything else would shift the
  // positions that other files use, so it is refused.
  if (images.size() != 6) throw std::invalid_argument("Cube map " + utils::quoted_excerpt(name) + " needs six images");
  for (const auto& image : images) {
    if (!(image.meta.size == images[0].meta.size))
      throw std::invalid_argument("Cube map " + utils::quoted_excerpt(name) + " faces differ");
  }
  desc.generate_mip_map = false;
  auto made = device->create_immediate_context()->create_texture(name, desc, false);
  device->create_immediate_context()->update_cube_texture(made, images);
  texture = std::move(made);
}

}  // namespace corvan::k5
