// A filter-list file ("Video Filters") as the import reads it, applied to a
// video source; the filters it makes then run on a frame.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>

#include "fuzz/fuzz_support.hpp"
#include "fuzz/plugin_fixture.hpp"
#include "widgets/fake_video_source.hpp"
#include "widgets/filters/filter_list_file.hpp"
#include "widgets/filters/filter_presets.hpp"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  corvan::fuzz::quiet_logs();
  corvan::fuzz::plugins();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto file = corvan::fuzz::scratch() / "video_filters.json";
  corvan::fuzz::write_file(file, corvan::fuzz::as_text(data, size));
  nlohmann::json list;
  const corvan::k5::OpResult read = corvan::k5::vid::read_filter_file(file, list);
  if (!read) {
    if (read.error.empty()) std::abort();
    return 0;
  }
  corvan::test::FilterOnlySource source;
  const corvan::k5::OpResult applied =
      corvan::k5::vid::apply_filter_list(list, source, corvan::fuzz::plugins().creator);
  if (!applied) {
    // All or nothing: a refused list leaves no filter behind.
    if (applied.error.empty() || !source.filters().empty()) std::abort();
    return 0;
  }
  auto frame = corvan::fuzz::test_frame();
  source.run(frame);
  return 0;
}
