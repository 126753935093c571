/*
 * Records texture uploads and read-backs for a deferred context in two phases. prepare runs first:
 * it re-creates a texture whose size no longer fits the image and queues a pre-task that installs
 * the new texture into the record. A cube upload also fills a staging texture kept in the resource
 * tank. run then records the copies into the deferred context; for a read-back, read_results maps
 * the staging texture once the commands have executed. Staging textures and generated mip images
 * are addressed through the tank, so they live as long as the tank keeps them.
 */
#include "backend/device/async_texture.hpp"

#include <stdexcept>

#include "backend/device/d3d_descriptions.hpp"
#include "backend/device/d3d_resources.hpp"
#include "backend/device/pipeline_states.hpp"

namespace corvan::backend {

// Keeps a pointer to the caller's image, not a copy, so the image must outlive run.
AsyncTextureUpdater::AsyncTextureUpdater(ID3D11Device* device_, TaskQueue& pre_tasks_, ResourceTank& tank_,
                                         TexData& record_, const ImageData& image)
    : pre_tasks(&pre_tasks_),
      tank(&tank_),
      device(device_),
      record(&record_),
      images(&image),
      image_count(1),
      target(texture::target_type::texture_2d) {}

// Expects six images in a row starting at faces; only the pointer is kept.
AsyncTextureUpdater::AsyncTextureUpdater(Cube, ID3D11Device* device_, TaskQueue& pre_tasks_, ResourceTank& tank_,
                                         TexData& record_, const ImageData* faces)
    : pre_tasks(&pre_tasks_),
      tank(&tank_),
      device(device_),
      record(&record_),
      images(faces),
      image_count(6),
      target(texture::target_type::cube_map) {}

// Prefers the re-created texture, so run records into it even though the pre-task has not yet
// installed it into the record.
ID3D11Texture2D* AsyncTextureUpdater::target_texture() const {
  return replacement ? replacement.get() : record->resource.get();
}

void AsyncTextureUpdater::prepare() {
  const D3D11_TEXTURE2D_DESC current = dx11::description_of(record->resource.get());
  // Only the first image's size is compared. Example: a 512x512 texture given a 1024x512 image is
  // re-created at 1024x512.
  if (current.Width != images[0].meta.size.width || current.Height != images[0].meta.size.height) {
    // The upload is recorded into the re-created texture, so it lands there and
    // not in the old one; the pre-task only swaps it in before execution. The
    // task holds the handle, which keeps the record alive until then.
    replacement = tex_utils::make_reallocated_texture(device, record->resource.get(), images[0].meta);
    pre_tasks->push_back([record = record, texture = replacement, handle = record->handle.lock()] {
      tex_utils::install_texture(*record, texture);
    });
  }
  // Cube data is written into a staging texture now; run only records one copy from it.
  if (target == texture::target_type::cube_map) {
    const D3D11_TEXTURE2D_DESC desc = dx11::description_of(target_texture());
    StageTextureWriter writer(device, images, image_count, target, dx11::to_sample_bits(desc.SampleDesc.Count));
    // Tells the writer whether the target has more than one mip level, and keeps the tank index
    // for run.
    staging_index = tank->add(writer.create(desc.MipLevels > 1));
  }
}

void AsyncTextureUpdater::update_levels(ID3D11DeviceContext* context) {
  ID3D11Texture2D* texture = target_texture();
  const D3D11_TEXTURE2D_DESC desc = dx11::description_of(texture);
  // Level 0 is the caller's image; each generated level is moved into the tank, so its pointer in
  // levels stays valid after this call.
  std::vector<const ImageData*> levels{images};
  // Example: with 3 mip levels, levels 1 and 2 are generated from image 0, giving three entries.
  for (std::uint32_t level = 1; level < desc.MipLevels; ++level) {
    auto generated = std::make_unique<ImageData>(tex_utils::make_mip_level(images[0], level));
    levels.push_back(generated.get());
    tank->add_entry(std::move(generated));
  }
  for (std::uint32_t level = 0; level < desc.MipLevels; ++level) {
    const ImageData& image = *levels[level];
    // A level with zero width or height is skipped and gets no update.
    if (image.meta.size.width == 0 || image.meta.size.height == 0) continue;
    const D3D11_BOX box{0, 0, 0, static_cast<UINT>(image.meta.size.width), static_cast<UINT>(image.meta.size.height),
                        1};
    // The box spans the level's full width and height; row_step is the source row pitch, and the
    // depth pitch does not matter for a 2-D box.
    context->UpdateSubresource(texture, level, &box, image.data.data(), static_cast<UINT>(image.meta.row_step), 1);
  }
}

void AsyncTextureUpdater::run(ID3D11DeviceContext* context) {
  if (target == texture::target_type::texture_2d) {
    update_levels(context);
  } else if (target == texture::target_type::cube_map) {
    // The whole staging texture, with all faces and levels, is copied in one call.
    dx11::copy_resource(context, target_texture(), tank->get<winrt::com_ptr<ID3D11Texture2D>>(staging_index).get());
  }
}

AsyncTextureRead::AsyncTextureRead(TaskQueue& pre_tasks_, ResourceTank& tank_, ID3D11Device* device_, TexData& record_,
                                   std::uint32_t level_)
    : pre_tasks(&pre_tasks_), tank(&tank_), device(device_), record(&record_), level(level_) {}

void AsyncTextureRead::prepare() {
  // The stage is described from the texture's current description, so it matches its subresources
  // one to one.
  staging_index = tank->add(dx11::create_read_stage_texture(device, staging_desc_of(record->resource.get())));
}

void AsyncTextureRead::run(ID3D11DeviceContext* context) {
  ID3D11Texture2D* stage = tank->get<winrt::com_ptr<ID3D11Texture2D>>(staging_index).get();
  // Fails as well when the texture's handle has expired.
  const std::shared_ptr<Texture> handle = record->handle.lock();
  if (!handle || level >= handle->levels.size()) throw std::out_of_range("Mip Map Level not in Texture Levels");
  const D3D11_TEXTURE2D_DESC desc = dx11::description_of(record->resource.get());
  for (std::uint32_t slice = 0; slice < desc.ArraySize; ++slice) {
    // Subresource index = level + slice x MipLevels; for level 1, slice 2 and 4 levels that is 9,
    // the same on stage and source.
    const UINT index = level + slice * desc.MipLevels;
    context->CopySubresourceRegion(stage, index, 0, 0, 0, record->resource.get(), index, nullptr);
  }
}

std::vector<ImageData> AsyncTextureRead::read_results() {
  // Valid only after the deferred commands from run have executed, since the stage is filled then.
  ID3D11Texture2D* stage = tank->get<winrt::com_ptr<ID3D11Texture2D>>(staging_index).get();
  StageTextureReader reader(stage, device);
  return reader.read_level(level);
}

}  // namespace corvan::backend
