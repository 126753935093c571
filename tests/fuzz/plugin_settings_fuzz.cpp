// The plug-ins' settings ("flt_data"): the first byte picks the filter kind,
// the rest is its JSON. What a deserializer accepts must filter a frame and
// write its settings back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "fuzz/fuzz_support.hpp"
#include "fuzz/plugin_fixture.hpp"
#include "plugins/contract/filter_serializer.hpp"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  corvan::fuzz::quiet_logs();
  corvan::fuzz::plugins();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  auto& plugins = corvan::fuzz::plugins();
  const std::string& kind = plugins.kinds[data[0] % plugins.kinds.size()];
  const nlohmann::json settings = nlohmann::json::parse(corvan::fuzz::as_text(data + 1, size - 1), nullptr, false);
  if (settings.is_discarded()) return 0;
  auto deserializer = plugins.creator.create_deserializer(kind);
  deserializer->deserialize(settings);
  auto filter = deserializer->take_filter();
  if (!filter) return 0;
  auto frame = corvan::fuzz::test_frame();
  filter->process(frame);
  auto serializer = plugins.creator.create_serializer(kind);
  serializer->set_filter(filter.get());
  serializer->serialize();
  return 0;
}
