#pragma once
// The workspace's textures: "textures.json" describes each texture, and the
// "Textures" folder holds the pixels of those whose images are stored.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "plugins/contract/json_interfaces.hpp"
#include "workspace/index_store.hpp"
#include "workspace/load_cost.hpp"

namespace corvan::backend {
class Device;
class Texture;
}  // namespace corvan::backend

namespace corvan::k5 {

class FileBatch;
class TextureMaking;

// Writes one texture's entry and, when its images are stored, its PNG files
// "<file_stem>_<i>.png" into the folder.
class TextureSerializer : public IJsonSerialize {
 public:
  TextureSerializer(std::shared_ptr<backend::Texture> texture, backend::Device* device, std::filesystem::path folder,
                    bool store_image);

  nlohmann::json serialize() noexcept override;
  nlohmann::json write(FileBatch& batch);
  // The entry alone, with the least reading it back can take; then its
  // images, with what reading them back takes.
  nlohmann::json entry();
  void write_images(FileBatch& batch);

  std::shared_ptr<backend::Texture> texture;
  backend::Device* device;
  std::filesystem::path folder;
  bool store_image;
  // The file-name form of the texture's name (unique among the textures of
  // one save); the texture's name made safe when left empty.
  std::string file_stem;
  // What reading back what write wrote takes.
  std::uint64_t load_held = 0;
  std::uint64_t load_peak = 0;

 private:
  // From the data chunks and the file size of each image a load decodes.
  void count_load(const std::vector<std::vector<std::uint64_t>>& data_chunks, const std::vector<std::uint64_t>& files);
};

class TextureStore : public IJsonSerialize,
                     public IJsonDeserialize,
                     public UniqueIndexStore<std::shared_ptr<backend::Texture>, TextureExtData> {
 public:
  explicit TextureStore(backend::Device* device) : device(device) {}

  std::uint64_t key(const std::shared_ptr<backend::Texture>& texture) const override;

  // Writes the images itself; on failure logs, keeps the reason in
  // last_error() and returns null.
  nlohmann::json serialize() noexcept override;
  // Adds what the document describes; on failure logs and keeps the reason.
  void deserialize(const nlohmann::json& document) noexcept override;

  // The throwing forms the workspace save and load use. `write` stages the
  // image files into `batch`; nothing replaces an existing file before the
  // batch is committed.
  nlohmann::json write(FileBatch& batch);
  void read(const nlohmann::json& document);
  // The same write in two steps, for a save to know before the slow one
  // whether its set could be read back: the index, with the least that
  // reading each texture back can take (what an image file holds is not
  // known yet); then the images, each texture's cost exact once they are
  // encoded, `written(i)` told after the i-th texture's: false stops the
  // images there.
  nlohmann::json write_index();
  void write_images(FileBatch& batch, const std::function<bool(std::size_t)>& written = nullptr);

  // The image files in `folder` that `previous` (the index a save replaces)
  // names and `current` does not, each located where the system finds it
  // (the last part not followed: a link is itself the file); names outside
  // the folder, names the system cannot resolve and folders are left out.
  static std::vector<std::filesystem::path> unused_images(const std::filesystem::path& folder,
                                                          const nlohmann::json& previous,
                                                          const nlohmann::json& current);

  // What reading back each texture the last write wrote takes, in the order
  // written (the least it can take, between write_index and write_images).
  const std::vector<LoadCost>& load_costs() const { return load_costs_; }

  bool store_image(std::uint32_t index) const { return std::get<0>(ext_data.at(index)).store_image; }
  void set_store_image(std::uint32_t index, bool store) { std::get<0>(ext_data.at(index)).store_image = store; }
  const std::string& last_error() const { return last_error_; }

  backend::Device* device;
  // The image folder: the workspace folder followed by "Textures".
  std::filesystem::path folder = "./k5_workspace/default";

 private:
  std::string last_error_;
  std::vector<LoadCost> load_costs_;
  std::vector<TextureSerializer> serializers_;
};

// Makes the texture one entry describes.
class TextureDeserializer : public IJsonDeserialize {
 public:
  TextureDeserializer(backend::Device* device, std::filesystem::path folder);

  void deserialize(const nlohmann::json& entry) noexcept override;
  void read(const nlohmann::json& entry);

  std::shared_ptr<backend::Texture> texture;
  backend::Device* device;
  std::filesystem::path folder;
};

}  // namespace corvan::k5
