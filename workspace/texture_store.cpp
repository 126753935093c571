#include "workspace/texture_store.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>
#include <vector>

#include "backend/device/device_memory.hpp"
#include "backend/device/texture_desc.hpp"
#include "backend/graph/device.hpp"
#include "backend/graph/device_context.hpp"
#include "foundation/file_io.hpp"
#include "foundation/heap_block.hpp"
#include "foundation/image_files.hpp"
#include "foundation/json_file.hpp"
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

// ---------------------------------------------------------------- memory

std::uint64_t pixel_bytes(bool depth) { return depth ? 2 : 4; }

std::string texture_what(const std::string& name) { return "the texture \"" + utils::quoted_excerpt(name) + "\""; }

}  // namespace

// The memory making one texture takes, block by block in the order the
// reader takes it: charged to the load's memory while a load makes it, each
// block refused before it is taken, or only counted, for a save to know
// beforehand what reading it back takes. An image file is held whole until
// it is decoded; the decoder's blocks are charged as it takes them (a
// utils::DecodeCharge), and the images it gives are held until the texture is
// made of them; the device takes the texture's storage, and while the images
// are uploaded the copy they go through, which it lets go of once the upload
// ran.
class TextureMaking {
 public:
  // With no memory (no load open), nothing is charged, only counted. The
  // texture keeps a copy of its name.
  TextureMaking(utils::JsonMemory* memory, const std::string& name)
      : charge_(memory, texture_what(name)), name_bytes_(utils::string_copy_bytes(name.size())) {}

  void take(std::uint64_t bytes) { charge_.take(bytes); }
  void give(std::uint64_t bytes) { charge_.give(bytes); }

  // An image file of `size` bytes, read whole.
  static std::uint64_t file_bytes(std::uint64_t size) { return utils::heap_block_bytes(size); }
  // An image decoded, held until the texture is made of it.
  void hold_image(std::uint64_t bytes) { images_ += bytes; }
  // Decoding one of the program's own PNG files of `file` bytes, counted as
  // the decoder takes its blocks.
  void decode_written(const utils::DecodeCost& decoding, std::uint64_t file) {
    take(file_bytes(file));
    take(decoding.peak);
    give(decoding.peak - decoding.image);
    hold_image(decoding.image);
    give(file_bytes(file));
  }
  // The texture made on the device, its images to be uploaded or not.
  void make(const utils::ImgSize& size, bool depth, std::uint64_t faces, bool mips, bool upload) {
    const backend::device_memory::Cost cost = backend::device_memory::texture(size, pixel_bytes(depth), faces, mips);
    storage_ = cost.storage + name_bytes_;
    upload_ = upload ? cost.upload : 0;
    take(storage_ + upload_);
  }
  // The upload ran and the images are let go.
  void uploaded() {
    give(upload_ + images_);
    upload_ = images_ = 0;
  }
  // The texture stays the load's.
  void keep() {
    charge_.keep(storage_);
    storage_ = 0;
  }

  std::uint64_t held() const { return charge_.held(); }
  std::uint64_t peak() const { return charge_.peak(); }

 private:
  MakingCharge charge_;
  std::uint64_t name_bytes_;
  std::uint64_t images_ = 0;
  std::uint64_t storage_ = 0;
  std::uint64_t upload_ = 0;
};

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
  json document = write_index();
  write_images(batch);
  return document;
}

json TextureStore::write_index() {
  load_costs_.clear();
  serializers_.clear();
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
    document["Textures"].push_back(serializer.entry());
    load_costs_.push_back({texture_what(elements[i]->name), serializer.load_held, serializer.load_peak});
    serializers_.push_back(std::move(serializer));
  }
  return document;
}

void TextureStore::write_images(FileBatch& batch, const std::function<bool(std::size_t)>& written) {
  for (std::size_t i = 0; i < serializers_.size(); ++i) {
    TextureSerializer& serializer = serializers_[i];
    if (!serializer.store_image) continue;
    serializer.write_images(batch);
    load_costs_[i].held = serializer.load_held;
    load_costs_[i].peak = serializer.load_peak;
    if (written && !written(i)) break;
  }
  serializers_.clear();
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
    add(deserializer.texture);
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
  json written = entry();
  if (store_image) write_images(batch);
  return written;
}

json TextureSerializer::entry() {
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
  const bool cube = texture->target == backend::texture::target_type::cube_map;
  if (store_image) {
    // A cube map's six faces, a 2-D texture's one image.
    const std::string stem = file_stem.empty() ? safe_file_stem(texture->name) : file_stem;
    entry["Images"] = json::array();
    for (std::size_t i = 0; i < (cube ? 6u : 1u); ++i) entry["Images"].push_back(image_name(stem, i));
  }
  // Until the images are encoded, the least reading them back can take: no
  // image file holds less than nothing.
  count_load(std::vector<std::vector<std::uint64_t>>(store_image ? (cube ? 6 : 1) : 0), {});
  return entry;
}

void TextureSerializer::count_load(const std::vector<std::vector<std::uint64_t>>& data_chunks,
                                   const std::vector<std::uint64_t>& files) {
  const utils::ImageMetaData& meta = texture->levels[0].meta;
  const bool depth = meta.format == utils::pix::Depth16;
  const bool cube = texture->target == backend::texture::target_type::cube_map;
  const bool mips = texture->mip_levels > 1;
  TextureMaking making(nullptr, texture->name);
  // What a load decodes: the first image of a 2-D texture, every face of a
  // cube map.
  for (std::size_t i = 0; i < data_chunks.size(); ++i) {
    making.decode_written(utils::written_png_decode_cost(meta.size, pixel_bytes(depth), data_chunks[i]),
                          i < files.size() ? files[i] : 0);
  }
  // A described texture is made with its smaller levels as it was; a stored
  // cube map without them.
  making.make(meta.size, depth, cube ? 6 : 1, store_image ? !cube && mips : mips, store_image);
  making.uploaded();
  load_held = making.held();
  load_peak = making.peak();
}

void TextureSerializer::write_images(FileBatch& batch) {
  const bool depth = texture->levels[0].meta.format == utils::pix::Depth16;
  const bool cube = texture->target == backend::texture::target_type::cube_map;
  const backend::ImageList images = device->create_immediate_context()->read_texture(texture->levels[0].view);
  const std::string stem = file_stem.empty() ? safe_file_stem(texture->name) : file_stem;
  std::vector<std::vector<std::uint64_t>> data_chunks;
  std::vector<std::uint64_t> files;
  for (std::size_t i = 0; i < images.size(); ++i) {
    const std::string name = image_name(stem, i);
    const utils::Image<>& image = *images[i];
    const std::vector<std::uint8_t> encoded = depth ? encode_depth_png(image) : utils::encode_png(image);
    if (encoded.empty()) throw std::runtime_error("Cannot encode " + (folder / name).generic_string());
    if (std::string refusal = utils::image_file_too_large(folder / name, encoded.size()); !refusal.empty())
      throw std::runtime_error(refusal);
    if (cube || i == 0) {
      data_chunks.push_back(utils::png_data_chunks(encoded));
      files.push_back(encoded.size());
    }
    batch.stage(folder / name, encoded);
  }
  count_load(data_chunks, files);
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

  utils::JsonMemory* const memory = utils::JsonMemory::current();
  TextureMaking making(memory, name);
  if (!store_image) {
    backend::TextureDesc desc;
    desc.generate_mip_map = mips;
    desc.meta = described;
    desc.target = target;
    making.make(described.size, depth, cube ? 6 : 1, mips, false);
    texture = device->create_immediate_context()->create_texture(name, desc, false);
    making.keep();
    return;
  }

  // Every name lies in the image folder; a 2-D texture uses its first image
  // only, so no other is read.
  std::vector<std::filesystem::path> paths;
  visit_elements(required(entry, "Images"), [&](const json& file) {
    if (!cube && !paths.empty()) return;
    paths.push_back(image_path(folder, read_string(file)));
  });
  if (paths.empty()) throw std::out_of_range("Texture " + utils::quoted_excerpt(name) + " names no image");
  // A cube map needs six faces of one size; anything else would shift the
  // positions that other files use, so it is refused.
  if (cube && paths.size() != 6) {
    throw std::invalid_argument("Cube map " + utils::quoted_excerpt(name) + " needs six images");
  }
  std::vector<utils::Image<>> images;
  for (const std::filesystem::path& path : paths) {
    std::uint64_t file = 0;
    std::vector<std::uint8_t> bytes = utils::read_image_file(path.string(), [&](std::uint64_t size) {
      making.take(TextureMaking::file_bytes(size));
      file = size;
    });
    {
      utils::DecodeCharge decoding([&](std::uint64_t block) { making.take(block); },
                                   [&](std::uint64_t block) { making.give(block); });
      // The size from the header, before any pixel is decoded: a few bytes
      // can declare an image that takes gigabytes and seconds to decode.
      const utils::ImgSize declared = utils::read_image_size(bytes);
      check_side(declared.width);
      check_side(declared.height);
      // Depth images keep their 16-bit values; every other image is RGBA8.
      images.push_back(depth ? decode_depth_png(bytes) : utils::load_image_from_memory(bytes));
    }
    making.hold_image(utils::image_bytes(images.back().meta.size, pixel_bytes(depth)));
    bytes = {};
    making.give(TextureMaking::file_bytes(file));
  }
  for (const auto& image : images) {
    if (!(image.meta.size == images[0].meta.size))
      throw std::invalid_argument("Cube map " + utils::quoted_excerpt(name) + " faces differ");
  }

  backend::TextureDesc desc;
  desc.meta = images[0].meta;
  desc.target = target;
  desc.generate_mip_map = cube ? false : mips;
  making.make(desc.meta.size, depth, images.size(), desc.generate_mip_map, true);
  auto made = device->create_immediate_context()->create_texture(name, desc, false);
  if (cube) {
    device->create_immediate_context()->update_cube_texture(made, images);
  } else {
    device->create_immediate_context()->update_texture(made, images[0]);
  }
  // The copy the upload went through is let go once the device ran it: only
  // then is the texture's storage all it holds.
  backend::finish_queued_work(*device);
  images.clear();
  making.uploaded();
  texture = std::move(made);
  making.keep();
}

}  // namespace corvan::k5
