#pragma once
// The device's registry of sampler states, whose descriptions can be replaced.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "backend/device/dev_group.hpp"
#include "backend/device/map_at.hpp"
#include "platform/d3d11.hpp"
#include "platform/winrt.hpp"

namespace corvan::backend {

struct SamplerDesc {
  std::uint32_t mag_filter = 1;  // 0 nearest, 1 linear
  std::uint32_t min_filter = 1;
  std::uint32_t mipmap_mode = 0;
  std::uint32_t address_mode_u = 0;  // 0 wrap, 1 mirror, 2 and 3 clamp, 4 mirror once
  std::uint32_t address_mode_v = 0;
  std::uint32_t address_mode_w = 0;
  float min_lod = 0.0f;
  float max_lod = 0.25f;
  float lod_bias = 0.0f;
  std::uint32_t border_color = 3;  // kept and saved; Direct3D gets (0, 0, 0, 0)
};

class Sampler {
 public:
  std::uint32_t id = 0;
  std::function<SamplerDesc()> describe;

  // The description the sampler's id currently has.
  SamplerDesc description() const { return describe(); }
};

struct SamplerData {
  std::weak_ptr<Sampler> handle;
  SamplerDesc desc;
  winrt::com_ptr<ID3D11SamplerState> state;
};

namespace dx11 {
// Throws excpt::InvalidConfigError "Sample filter Invalid Combination not found"
// or "To Dx11 Config Error" for values outside the tables.
D3D11_SAMPLER_DESC to_dx11_sampler_desc(const SamplerDesc& desc);
}  // namespace dx11

class SamplerManager {
 public:
  explicit SamplerManager(DevGroup& group);
  SamplerManager(const SamplerManager&) = delete;
  SamplerManager& operator=(const SamplerManager&) = delete;

  std::shared_ptr<Sampler> create_sampler(const SamplerDesc& desc);
  void update_sampler(std::uint32_t id, const SamplerDesc& desc);

  // Throws std::out_of_range "invalid map<K, T> key" for an id without entry.
  SamplerData& at(std::uint32_t id) { return map_at(samplers, id); }
  const SamplerData& at(std::uint32_t id) const { return map_at(samplers, id); }
  std::size_t size() const { return samplers.size(); }

 private:
  struct Remover {
    SamplerManager* manager;
    void operator()(Sampler* sampler) const;
  };
  winrt::com_ptr<ID3D11SamplerState> make_state(const SamplerDesc& desc) const;

  winrt::com_ptr<ID3D11Device> device;
  std::map<std::uint32_t, SamplerData> samplers;
  std::uint32_t next_id = 0;
};

}  // namespace corvan::backend
