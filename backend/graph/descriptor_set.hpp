#pragma once
// Shader inputs for one or more stages, bound by number: constant blocks,
// textures and samplers. Applied to a deferred context before a draw.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "platform/d3d11.hpp"
#include "platform/winrt.hpp"

namespace corvan::backend {

template <int N>
class IDeviceContext;
class DeviceDX11;
class DeferredJobs;
class Texture;
class Sampler;

class IDescriptorSet {
 public:
  virtual ~IDescriptorSet() = default;
  virtual void set_use_binding_index(bool use) = 0;
  virtual bool uses_binding_index() = 0;
  virtual void set_binding_index(std::int32_t index) = 0;
  virtual void set_stages(const std::vector<std::int32_t>& stages) = 0;
  virtual void attach_context(IDeviceContext<1>& context) = 0;
  virtual void detach_context() = 0;
  virtual void bind_texture(std::int32_t binding, std::int32_t texture_id) = 0;
  virtual void bind_texture(std::int32_t binding, const std::shared_ptr<Texture>& texture) = 0;
  virtual void bind_sampler(std::int32_t binding, const std::shared_ptr<Sampler>& sampler) = 0;
  virtual void set_block_data(std::int32_t binding, const void* bytes, std::size_t size) = 0;
  virtual void set_block_data(std::int32_t binding, const std::byte* bytes, std::size_t size) = 0;
};

struct ConstantBlock {
  struct Staging {
    std::vector<std::uint8_t> bytes;
    std::uint64_t size = 0;
  };
  winrt::com_ptr<ID3D11Buffer> buffer;
  std::uint64_t capacity = 0;
  std::unique_ptr<Staging> staging;
  // The recording (see ConstantBlockStore::recording_) whose last write of
  // the block `staging` holds; 0 when the last write was not recorded.
  std::uint64_t recorded_in = 0;
};

// A write recorded on a deferred context takes effect in command order when
// the list runs, so a write of the bytes the same recording wrote last into
// a block changes nothing and is left out: a pass over objects that share a
// material, or an object that lists one material many times, records its
// material once. (The software rasteriser keeps a copy of the pixel stage's
// whole state for every draw after a write to one of its blocks, whatever
// the bytes.) Process wide, on at start; off, every write is recorded, as a
// reference to compare with.
namespace testing {
void set_skip_repeated_block_writes(bool skip);
}  // namespace testing

class ConstantBlockStore {
 public:
  explicit ConstantBlockStore(DeviceDX11* device) : device_(device) {}

  void write(std::uint32_t binding, const void* bytes, std::size_t size);
  const std::map<std::uint32_t, ConstantBlock>& blocks() const { return blocks_; }
  // Writes go to `context`'s recording from now on (none: the device's
  // immediate context); a context attached anew starts a new recording.
  void set_context(IDeviceContext<1>* context) {
    attached_ = context;
    if (context) ++recording_;
  }

 private:
  DeviceDX11* device_;
  std::map<std::uint32_t, ConstantBlock> blocks_;
  IDeviceContext<1>* attached_ = nullptr;
  std::uint64_t recording_ = 0;
};

struct BoundTexture {
  winrt::com_ptr<ID3D11Texture2D> resource;
  winrt::com_ptr<ID3D11ShaderResourceView> view;
  bool depth_copy = false;  // `resource` is the set's own copy of a depth texture
  // The recordings that set the copy's view; those not yet executed still
  // read the copy as it is now.
  std::vector<std::weak_ptr<DeferredJobs>> readers;
};

class DescriptorImpl : public IDescriptorSet {
 public:
  explicit DescriptorImpl(DeviceDX11* device) : device_(device), blocks_(device) {}

  void set_use_binding_index(bool use) override { use_binding_index_ = use; }
  bool uses_binding_index() override { return use_binding_index_; }
  void set_binding_index(std::int32_t index) override { binding_index_ = index; }
  void set_stages(const std::vector<std::int32_t>& stages) override;
  void attach_context(IDeviceContext<1>& context) override;
  void detach_context() override;
  void bind_texture(std::int32_t binding, std::int32_t texture_id) override;
  void bind_texture(std::int32_t binding, const std::shared_ptr<Texture>& texture) override;
  void bind_sampler(std::int32_t binding, const std::shared_ptr<Sampler>& sampler) override;
  void set_block_data(std::int32_t binding, const void* bytes, std::size_t size) override;
  void set_block_data(std::int32_t binding, const std::byte* bytes, std::size_t size) override;

  // Sets the blocks, samplers and views on `context` for every stage.
  // `recording`, the recording `context` belongs to, counts as a reader of
  // the set's depth copies until its command list has been executed (a
  // caller that executes `context` itself passes none and keeps the order).
  void apply(ID3D11DeviceContext* context, const std::shared_ptr<DeferredJobs>& recording = nullptr);

 private:
  DeviceDX11* device_;
  std::vector<std::int32_t> stages_;
  std::int32_t binding_index_ = 0;
  ConstantBlockStore blocks_;
  std::map<std::uint32_t, BoundTexture> textures_;
  std::map<std::uint32_t, std::shared_ptr<Sampler>> samplers_;
  bool use_binding_index_ = true;
  IDeviceContext<1>* attached_context_ = nullptr;
};

}  // namespace corvan::backend
