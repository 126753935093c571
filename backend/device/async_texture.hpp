#pragma once
// Texture uploads and read-backs recorded on a deferred context: prepared and
// recorded at once, completed on the worker thread around the command list.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "backend/device/resource_tank.hpp"
#include "backend/device/texture_manager.hpp"
#include "backend/device/texture_staging.hpp"
#include "platform/d3d11.hpp"
#include "platform/winrt.hpp"

namespace corvan::backend {

using TaskQueue = std::deque<std::function<void()>>;

class IAsyncScheduler {
 public:
  virtual ~IAsyncScheduler() = default;
  virtual void run(ID3D11DeviceContext* context) = 0;
};

class AsyncTextureUpdater : public IAsyncScheduler {
 public:
  struct Cube {};
  // One image into a 2-D texture.
  AsyncTextureUpdater(ID3D11Device* device, TaskQueue& pre_tasks, ResourceTank& tank, TexData& record,
                      const ImageData& image);
  // Six faces (contiguous, +X first) into a cube map.
  AsyncTextureUpdater(Cube, ID3D11Device* device, TaskQueue& pre_tasks, ResourceTank& tank, TexData& record,
                      const ImageData* faces);

  // When the image's size differs from the texture's, the texture is re-created
  // at the image's size now, the recorded upload targets the new texture, and a
  // pre-task puts it behind the record before the command list executes. A cube
  // upload also fills its staging texture here (through the immediate context;
  // the caller holds the device mutex).
  void prepare();
  void run(ID3D11DeviceContext* context) override;

 private:
  void update_levels(ID3D11DeviceContext* context);
  ID3D11Texture2D* target_texture() const;

  TaskQueue* pre_tasks;
  ResourceTank* tank;
  ID3D11Device* device;
  TexData* record;
  const ImageData* images;
  std::uint32_t image_count;
  texture::target_type target;
  std::uint32_t staging_index = 0;
  winrt::com_ptr<ID3D11Texture2D> replacement;  // the re-created texture, when the size changed
};

class AsyncTextureRead : public IAsyncScheduler {
 public:
  AsyncTextureRead(TaskQueue& pre_tasks, ResourceTank& tank, ID3D11Device* device, TexData& record,
                   std::uint32_t level);

  void prepare();
  // Throws std::out_of_range when the level is not below the texture's levels.
  void run(ID3D11DeviceContext* context) override;
  // After the command list ran: one image per array slice. The caller holds the device mutex.
  std::vector<ImageData> read_results();

 private:
  TaskQueue* pre_tasks;
  ResourceTank* tank;
  ID3D11Device* device;
  TexData* record;
  std::uint32_t level;
  std::uint32_t staging_index = 0;
};

}  // namespace corvan::backend
