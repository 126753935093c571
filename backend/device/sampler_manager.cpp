/*
 * Turns a sampler description into a Direct3D 11 sampler state and keeps it in a map under an id
 * owned by a shared handle. create_sampler makes the state first and then the entry,
 * update_sampler replaces state and description in place, and the handle's deleter erases the
 * entry when the last copy goes. Both the deleter and the handle's describe function call back
 * into the manager, so the manager must outlive every handle it gave out.
 */
#include "backend/device/sampler_manager.hpp"

#include "backend/device/errors.hpp"

namespace corvan::backend {

namespace dx11 {

namespace {

// Each of the three settings must be 0 or 1 and picks one axis of the table, in the order mag,
// min, mip: the default description (1, 1, 0) gives D3D11_FILTER_MIN_MAG_LINEAR_MIP_POINT.
D3D11_FILTER to_filter(const SamplerDesc& desc) {
  if (desc.mag_filter > 1 || desc.min_filter > 1 || desc.mipmap_mode > 1) {
    throw excpt::InvalidConfigError("Sample filter Invalid Combination not found");
  }
  static constexpr D3D11_FILTER table[2][2][2] = {
      // mag nearest
      {{D3D11_FILTER_MIN_MAG_MIP_POINT, D3D11_FILTER_MIN_MAG_POINT_MIP_LINEAR},
       {D3D11_FILTER_MIN_LINEAR_MAG_MIP_POINT, D3D11_FILTER_MIN_LINEAR_MAG_POINT_MIP_LINEAR}},
      // mag linear
      {{D3D11_FILTER_MIN_POINT_MAG_LINEAR_MIP_POINT, D3D11_FILTER_MIN_POINT_MAG_MIP_LINEAR},
       {D3D11_FILTER_MIN_MAG_LINEAR_MIP_POINT, D3D11_FILTER_MIN_MAG_MIP_LINEAR}},
  };
  return table[desc.mag_filter][desc.min_filter][desc.mipmap_mode];
}

D3D11_TEXTURE_ADDRESS_MODE to_address_mode(std::uint32_t mode) {
  switch (mode) {
    case 0:
      return D3D11_TEXTURE_ADDRESS_WRAP;
    case 1:
      return D3D11_TEXTURE_ADDRESS_MIRROR;
    case 2:
      return D3D11_TEXTURE_ADDRESS_CLAMP;
    case 3:
      return D3D11_TEXTURE_ADDRESS_CLAMP;
    case 4:
      return D3D11_TEXTURE_ADDRESS_MIRROR_ONCE;
    default:
      throw excpt::InvalidConfigError("To Dx11 Config Error");
  }
}

}  // namespace

D3D11_SAMPLER_DESC to_dx11_sampler_desc(const SamplerDesc& desc) {
  D3D11_SAMPLER_DESC out{};
  out.Filter = to_filter(desc);
  out.AddressU = to_address_mode(desc.address_mode_u);
  out.AddressV = to_address_mode(desc.address_mode_v);
  out.AddressW = to_address_mode(desc.address_mode_w);
  out.MipLODBias = desc.lod_bias;
  // None of the table's filters is anisotropic or comparing, so these two fields take fixed
  // values.
  out.MaxAnisotropy = 16;
  out.ComparisonFunc = D3D11_COMPARISON_ALWAYS;
  out.BorderColor[0] = out.BorderColor[1] = out.BorderColor[2] = out.BorderColor[3] = 0.0f;
  out.MinLOD = desc.min_lod;
  out.MaxLOD = desc.max_lod;
  return out;
}

}  // namespace dx11

SamplerManager::SamplerManager(DevGroup& group) : device(group.device) {}

winrt::com_ptr<ID3D11SamplerState> SamplerManager::make_state(const SamplerDesc& desc) const {
  const D3D11_SAMPLER_DESC d3d_desc = dx11::to_dx11_sampler_desc(desc);
  const winrt::com_ptr<ID3D11Device> held = device;
  winrt::com_ptr<ID3D11SamplerState> state;
  check_hr(held->CreateSamplerState(&d3d_desc, state.put()));
  return state;
}

std::shared_ptr<Sampler> SamplerManager::create_sampler(const SamplerDesc& desc) {
  winrt::com_ptr<ID3D11SamplerState> state = make_state(desc);
  // Pre-increment from zero makes 1 the first id.
  const std::uint32_t id = ++next_id;
  auto* raw = new Sampler{id, [manager = this, id] { return manager->at(id).desc; }};
  std::shared_ptr<Sampler> handle(raw, Remover{this});
  samplers.emplace(id, SamplerData{handle, desc, std::move(state)});
  return handle;
}

void SamplerManager::update_sampler(std::uint32_t id, const SamplerDesc& desc) {
  // The state is made before the entry is looked up, so a description the tables reject throws
  // with the entry unchanged.
  winrt::com_ptr<ID3D11SamplerState> state = make_state(desc);
  SamplerData& entry = at(id);
  if (entry.state != state) entry.state = std::move(state);
  entry.desc = desc;
}

void SamplerManager::Remover::operator()(Sampler* sampler) const {
  manager->samplers.erase(sampler->id);
  delete sampler;
}

}  // namespace corvan::backend
