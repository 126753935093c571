/*
 * Saves and loads the workspace's samplers as a "samplers" list of their descriptions, and works
 * out what a load will cost. The noexcept serialize and deserialize run the throwing write and
 * read under run_guarded, which keeps any failure message in last_error_. read makes each sampler
 * on the device from its record and adds it to the store. made_bytes lets a load charge that
 * memory before read makes anything.
 */
#include "workspace/sampler_store.hpp"

#include <nlohmann/json.hpp>

#include "backend/device/device_memory.hpp"
#include "backend/graph/device.hpp"
#include "backend/graph/device_context.hpp"
#include "workspace/json_guard.hpp"
#include "workspace/json_values.hpp"

namespace corvan::k5 {

namespace {

using nlohmann::json;
using namespace json_values;

std::uint32_t read_enum(const json& record, const char* key) {
  return static_cast<std::uint32_t>(read_int32(required(record, key)));
}

}  // namespace

// The store tells samplers apart by their id.
std::uint64_t SamplerStore::key(const std::shared_ptr<backend::Sampler>& sampler) const { return sampler->id; }

json SamplerStore::serialize() noexcept {
  json document;
  // If write throws, document is never assigned and a null document is returned.
  run_guarded("Sampler Store Serialize", last_error_, [&] { document = write(); });
  return document;
}

void SamplerStore::deserialize(const json& document) noexcept {
  run_guarded("Sampler Store Deserialize", last_error_, [&] { read(document); });
}

json SamplerStore::write() {
  json document;
  // An empty store writes no "samplers" key, so the document stays null, and read returns without
  // making anything.
  for (const auto& sampler : elements) {
    const backend::SamplerDesc desc = sampler->description();
    json record;
    record["mag_filter"] = desc.mag_filter;
    record["min_filter"] = desc.min_filter;
    record["mipmap_mode"] = desc.mipmap_mode;
    record["address_mode_u"] = desc.address_mode_u;
    record["address_mode_v"] = desc.address_mode_v;
    record["address_mode_w"] = desc.address_mode_w;
    record["min_lod"] = static_cast<double>(desc.min_lod);
    record["max_lod"] = static_cast<double>(desc.max_lod);
    record["lod_bias"] = static_cast<double>(desc.lod_bias);
    record["border_color"] = desc.border_color;
    document["samplers"].push_back(std::move(record));
  }
  return document;
}

void SamplerStore::read(const json& document) {
  // A document that is not an object, or has no "samplers" list, adds nothing.
  if (!document.is_object() || !document.contains("samplers")) return;
  visit_elements(document["samplers"], [&](const json& record) {
    backend::SamplerDesc desc;
    desc.mag_filter = read_enum(record, "mag_filter");
    desc.min_filter = read_enum(record, "min_filter");
    desc.mipmap_mode = read_enum(record, "mipmap_mode");
    desc.address_mode_u = read_enum(record, "address_mode_u");
    desc.address_mode_v = read_enum(record, "address_mode_v");
    desc.address_mode_w = read_enum(record, "address_mode_w");
    desc.min_lod = read_float(required(record, "min_lod"));
    desc.max_lod = read_float(required(record, "max_lod"));
    desc.lod_bias = read_float(required(record, "lod_bias"));
    desc.border_color = read_enum(record, "border_color");
    // Each record gets its own immediate context. A null sampler throws, which stops the read, but
    // the samplers made before it stay in the store.
    auto sampler = device->create_immediate_context()->create_sampler(desc);
    if (!sampler) throw std::runtime_error("Cannot create a sampler");
    add(sampler);
  });
}

std::uint64_t SamplerStore::made_bytes(const json& document) {
  const json* list = optional(document, "samplers");
  if (!list) return 0;
  const std::uint64_t samplers = element_count(*list);
  // Only the entries are counted; none is parsed. For example, three samplers cost 3 *
  // sampler_bytes() + entries_bytes(3).
  return samplers * backend::device_memory::sampler_bytes() + entries_bytes(samplers);
}

}  // namespace corvan::k5
