#pragma once
// The workspace's samplers: "samplers.json" holds their descriptions.

#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>

#include "plugins/contract/json_interfaces.hpp"
#include "workspace/index_store.hpp"

namespace corvan::backend {
class Device;
class Sampler;
}  // namespace corvan::backend

namespace corvan::k5 {

class SamplerStore : public IJsonSerialize,
                     public IJsonDeserialize,
                     public UniqueIndexStore<std::shared_ptr<backend::Sampler>> {
 public:
  explicit SamplerStore(backend::Device* device) : device(device) {}

  std::uint64_t key(const std::shared_ptr<backend::Sampler>& sampler) const override;

  nlohmann::json serialize() noexcept override;
  void deserialize(const nlohmann::json& document) noexcept override;
  // The throwing forms the workspace save and load use.
  nlohmann::json write();
  void read(const nlohmann::json& document);
  // What a workspace load makes of `document`: its samplers on the device
  // and the store's entries, charged before any is made.
  static std::uint64_t made_bytes(const nlohmann::json& document);

  const std::string& last_error() const { return last_error_; }

  backend::Device* device;

 private:
  std::string last_error_;
};

}  // namespace corvan::k5
