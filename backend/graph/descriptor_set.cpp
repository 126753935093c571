/*
 * Implements descriptor sets: constant blocks, samplers and textures held by binding number and
 * set on a context for the vertex and pixel stages. A set's ConstantBlockStore writes block bytes
 * either into the recording of the attached deferred context or straight through the device's
 * immediate context under the device group lock, and it drops a write that repeats the same
 * recording's last bytes. Depth textures are bound through a copy in a format shaders can read.
 * That copy is refreshed in place when no unexecuted recording still reads it, and apply notes
 * each recording that sets it. Blocks written after attach_context are recorded, and apply uses
 * whatever was bound before it.
 */
#include "backend/graph/descriptor_set.hpp"

#include <spdlog/logger.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "backend/device/d3d_descriptions.hpp"
#include "backend/device/d3d_resources.hpp"
#include "backend/device/errors.hpp"
#include "backend/device/pipeline_states.hpp"
#include "backend/device/sampler_manager.hpp"
#include "backend/device/texture_manager.hpp"
#include "backend/graph/deferred_context.hpp"
#include "backend/graph/device.hpp"
#include "foundation/loggers.hpp"

namespace corvan::backend {

namespace {
// Rounds up to a whole number of 16-byte units, as Direct3D 11 constant buffers need. For example,
// 20 gives 32, 16 stays 16 and 0 stays 0.
std::uint64_t round_up_16(std::size_t size) { return (static_cast<std::uint64_t>(size) + 15u) / 16u * 16u; }

// The colour format a shader reads a depth layout through.
DXGI_FORMAT readable_depth_format(ID3D11Texture2D* depth) {
  // Each depth format maps to a format that reads its depth bits. Any other format, D16_UNORM
  // included, is read as R16_UNORM.
  switch (dx11::description_of(depth).Format) {
    case DXGI_FORMAT_D32_FLOAT:
      return DXGI_FORMAT_R32_FLOAT;
    case DXGI_FORMAT_D32_FLOAT_S8X24_UINT:
      return DXGI_FORMAT_R32_FLOAT_X8X24_TYPELESS;
    case DXGI_FORMAT_D24_UNORM_S8_UINT:
      return DXGI_FORMAT_R24_UNORM_X8_TYPELESS;
    default:
      return DXGI_FORMAT_R16_UNORM;
  }
}

// Only width, height, mip count, layer count and format are compared. A null texture never
// matches, so a binding with nothing held always gets a new copy.
bool same_shape(ID3D11Texture2D* texture, const D3D11_TEXTURE2D_DESC& wanted) {
  if (texture == nullptr) return false;
  const D3D11_TEXTURE2D_DESC held = dx11::description_of(texture);
  return held.Width == wanted.Width && held.Height == wanted.Height && held.MipLevels == wanted.MipLevels &&
         held.ArraySize == wanted.ArraySize && held.Format == wanted.Format;
}

// Whether a recording that set a depth copy's view may still read it: one
// still recording, recorded and not submitted, or waiting on the worker.
// Recordings let go (executed, or dropped unsubmitted) read nothing more.
bool copy_still_read(const BoundTexture& bound) {
  for (const auto& reader : bound.readers) {
    const std::shared_ptr<DeferredJobs> recording = reader.lock();
    // A reader that has expired, or whose list has been executed, no longer counts.
    if (recording && !recording->list_executed.load(std::memory_order_acquire)) return true;
  }
  return false;
}

void note_reader(BoundTexture& bound, const std::shared_ptr<DeferredJobs>& recording) {
  if (!bound.readers.empty()) {
    const std::weak_ptr<DeferredJobs>& last = bound.readers.back();
    // When the newest entry is the same recording (neither pointer orders before the other),
    // nothing is added, so applying the set many times in one recording adds it once.
    if (!last.owner_before(recording) && !recording.owner_before(last)) return;
  }
  // Expired recordings are dropped before the new one is appended, so the list only grows with
  // live recordings.
  std::erase_if(bound.readers, [](const std::weak_ptr<DeferredJobs>& reader) { return reader.expired(); });
  bound.readers.emplace_back(recording);
}

// Relaxed loads and stores are used because the flag only turns the skip on or off and orders no
// other data.
std::atomic<bool> skip_repeated_writes{true};

ConstantBlock make_block(DeviceDX11* device, std::size_t size) {
  const std::uint64_t capacity = round_up_16(size);
  ConstantBlock block;
  // The buffer is made at the rounded capacity. For example, a 20-byte block gets a 32-byte
  // buffer.
  block.buffer = dx11::create_constant_buffer(device->d3d_device(), static_cast<std::uint32_t>(capacity));
  block.capacity = capacity;
  block.staging = std::make_unique<ConstantBlock::Staging>();
  return block;
}
}  // namespace

namespace testing {
void set_skip_repeated_block_writes(bool skip) { skip_repeated_writes.store(skip, std::memory_order_relaxed); }
}  // namespace testing

void ConstantBlockStore::write(std::uint32_t binding, const void* bytes, std::size_t size) {
  auto it = blocks_.find(binding);
  // The first write to a binding creates its block at this write's size.
  if (it == blocks_.end()) it = blocks_.emplace(binding, make_block(device_, size)).first;
  ConstantBlock& block = it->second;
  const UINT width = dx11::byte_width(block.buffer.get());
  // A block too small for this write is replaced. The new block's `recorded_in` is 0, so the skip
  // below cannot match it.
  if (width < size) block = make_block(device_, size);

  ConstantBlock::Staging& staging = *block.staging;
  // The skip applies only to recorded writes. A write through the immediate context always goes
  // through.
  if (attached_ != nullptr && block.recorded_in == recording_ && staging.size == size &&
      (size == 0 || std::memcmp(staging.bytes.data(), bytes, size) == 0) &&
      skip_repeated_writes.load(std::memory_order_relaxed)) {
    return;
  }
  // UpdateSubresource with no box reads the buffer's whole width, so staging is kept at least that
  // long. For example, 20 bytes into a 32-byte buffer also sends 12 trailing bytes, either zeros
  // or what an earlier, longer write left there.
  const std::size_t needed = std::max<std::size_t>(size, dx11::byte_width(block.buffer.get()));
  if (staging.bytes.size() < needed) staging.bytes.resize(needed, 0);
  if (size > 0) std::memcpy(staging.bytes.data(), bytes, size);
  staging.size = size;

  // Immediate writes set 0, which never equals a recording number because set_context starts
  // counting at 1.
  block.recorded_in = attached_ != nullptr ? recording_ : 0;
  if (attached_ != nullptr) {
    // Recorded: takes effect in command order when the list runs.
    auto& deferred = static_cast<DeferredContextImpl&>(*attached_);
    deferred.recording_context()->UpdateSubresource(block.buffer.get(), 0, nullptr, staging.bytes.data(),
                                                    static_cast<UINT>(staging.size), 1);
    return;
  }
  DevGroup& group = device_->dev_group();
  std::lock_guard lock(group.mutex);
  group.context->UpdateSubresource(block.buffer.get(), 0, nullptr, staging.bytes.data(),
                                   static_cast<UINT>(staging.size), 1);
}

void DescriptorImpl::set_stages(const std::vector<std::int32_t>& stages) {
  // Guards against assigning a vector to itself.
  if (&stages != &stages_) stages_ = stages;
}

void DescriptorImpl::attach_context(IDeviceContext<1>& context) {
  attached_context_ = &context;
  blocks_.set_context(&context);
}

void DescriptorImpl::detach_context() {
  attached_context_ = nullptr;
  blocks_.set_context(nullptr);
}

void DescriptorImpl::set_block_data(std::int32_t binding, const void* bytes, std::size_t size) {
  blocks_.write(static_cast<std::uint32_t>(binding), bytes, size);
}

void DescriptorImpl::set_block_data(std::int32_t binding, const std::byte* bytes, std::size_t size) {
  set_block_data(binding, static_cast<const void*>(bytes), size);
}

void DescriptorImpl::bind_sampler(std::int32_t binding, const std::shared_ptr<Sampler>& sampler) {
  samplers_[static_cast<std::uint32_t>(binding)] = sampler;
}

void DescriptorImpl::bind_texture(std::int32_t binding, std::int32_t texture_id) {
  const TexData& record = device_->texture_manager().at(static_cast<std::uint32_t>(texture_id));
  if (auto texture = record.handle.lock()) {
    bind_texture(binding, texture);
  } else {
    // A texture that no longer exists leaves whatever this binding held before unchanged.
    device_logger()->warn("Texture id {} not Found in Descriptor Set", texture_id);
  }
}

void DescriptorImpl::bind_texture(std::int32_t binding, const std::shared_ptr<Texture>& texture) {
  ID3D11Device* d3d = device_->d3d_device();
  const TexData& record = device_->texture_manager().at(texture->id);
  BoundTexture bound;
  if (utils::is_depth_type(texture->levels.at(0).meta.format.type)) {
    // Shaders cannot sample a depth-stencil resource directly: they read a
    // copy taken now. The copy goes into the texture the binding already
    // holds when it has the shape, so that a copy of unchanged depth finds
    // its outcome in place (and no texture is made every frame), unless a
    // recording that set that texture has not been executed yet: it must
    // still read the depth of its own binding, so it keeps the old copy.
    const utils::ImageMetaData& top = texture->levels.at(0).meta;
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = static_cast<UINT>(top.size.width);
    desc.Height = static_cast<UINT>(top.size.height);
    desc.MipLevels = texture->mip_levels;
    // Cube maps copy all six faces, so their copy needs six layers.
    desc.ArraySize = texture->target == texture::target_type::cube_map ? 6 : 1;
    desc.Format = readable_depth_format(record.resource.get());
    desc.SampleDesc.Count = 1;
    desc.SampleDesc.Quality = 0;
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    const auto held = textures_.find(static_cast<std::uint32_t>(binding));
    if (held != textures_.end() && held->second.depth_copy && same_shape(held->second.resource.get(), desc) &&
        !copy_still_read(held->second)) {
      // The copy is overwritten in place, so any earlier reader is done with it. The view stays
      // the same, and readers start afresh.
      held->second.readers.clear();
      DevGroup& group = device_->dev_group();
      std::lock_guard lock(group.mutex);
      dx11::copy_resource(group.context.get(), held->second.resource.get(), record.resource.get());
      return;
    }
    // A new copy is made when the binding holds none of this shape, or when a pending recording
    // still reads the old one. The old entry is replaced at the end.
    check_hr(d3d->CreateTexture2D(&desc, nullptr, bound.resource.put()));
    {
      DevGroup& group = device_->dev_group();
      std::lock_guard lock(group.mutex);
      dx11::copy_resource(group.context.get(), bound.resource.get(), record.resource.get());
    }
    bound.view = dx11::create_shader_resource_view(d3d, bound.resource);
    bound.depth_copy = true;
  } else {
    // Non-depth textures share the manager's resource, and each bind makes a new view of it.
    bound.resource = record.resource;
    bound.view = dx11::create_shader_resource_view(d3d, bound.resource);
  }
  textures_[static_cast<std::uint32_t>(binding)] = std::move(bound);
}

void DescriptorImpl::apply(ID3D11DeviceContext* context, const std::shared_ptr<DeferredJobs>& recording) {
  // With the index turned on, each binding is shifted by it. For example, index 2 and block
  // binding 1 use slot 3.
  const std::uint32_t offset = use_binding_index_ ? static_cast<std::uint32_t>(binding_index_) : 0u;
  const auto& blocks = blocks_.blocks();
  if (!blocks.empty()) {
    // Stage 0 is the vertex stage and stage 1 the pixel stage; any other value binds nothing.
    for (std::int32_t stage : stages_) {
      for (const auto& [binding, block] : blocks) {
        ID3D11Buffer* buffer = block.buffer.get();
        if (stage == 0) context->VSSetConstantBuffers(binding + offset, 1, &buffer);
        if (stage == 1) context->PSSetConstantBuffers(binding + offset, 1, &buffer);
      }
    }
  }
  if (!samplers_.empty()) {
    std::vector<ID3D11SamplerState*> states;
    states.reserve(samplers_.size());
    for (const auto& [binding, sampler] : samplers_) {
      states.push_back(device_->sampler_manager().at(sampler->id).state.get());
    }
    // Samplers are set as one consecutive run that starts at the lowest binding, in binding order.
    const UINT start = samplers_.begin()->first + offset;
    for (std::int32_t stage : stages_) {
      if (stage == 0) context->VSSetSamplers(start, static_cast<UINT>(states.size()), states.data());
      if (stage == 1) context->PSSetSamplers(start, static_cast<UINT>(states.size()), states.data());
    }
  }
  if (!textures_.empty()) {
    std::vector<ID3D11ShaderResourceView*> views;
    views.reserve(textures_.size());
    for (auto& [binding, bound] : textures_) {
      views.push_back(bound.view.get());
      // Only depth copies record readers, and only when a recording is given.
      if (recording && bound.depth_copy) note_reader(bound, recording);
    }
    // Views, like samplers, are set as one consecutive run that starts at the lowest binding.
    const UINT start = textures_.begin()->first + offset;
    for (std::int32_t stage : stages_) {
      if (stage == 0) context->VSSetShaderResources(start, static_cast<UINT>(views.size()), views.data());
      if (stage == 1) context->PSSetShaderResources(start, static_cast<UINT>(views.size()), views.data());
    }
  }
}

}  // namespace corvan::backend
