// A filter preset file: the chains of the listed video objects by name.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_support.hpp"
#include "fuzz/plugin_fixture.hpp"
#include "widgets/fake_video_source.hpp"
#include "widgets/filters/filter_presets.hpp"

// Silences logging and calls plugins() once, so its setup happens before the first input rather
// than during it.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  corvan::fuzz::quiet_logs();
  corvan::fuzz::plugins();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto file = corvan::fuzz::scratch() / "preset.json";
  corvan::fuzz::write_file(file, corvan::fuzz::as_text(data, size));
  corvan::test::FilterOnlySource screen;
  corvan::test::FilterOnlySource desk;
  // "Screen" and "Screen 1" name the same source, and "No Video" has no source at all, so a preset
  // can name a source twice or name one that is null.
  const std::vector<corvan::k5::vid::NamedSource> sources = {
      {"Screen", &screen}, {"Desk", &desk}, {"Screen 1", &screen}, {"No Video", nullptr}};
  const corvan::k5::OpResult loaded = corvan::k5::vid::load_preset(file, sources, corvan::fuzz::plugins().creator);
  if (!loaded) {
    // All or nothing: a refused preset changes no source.
    if (loaded.error.empty() || !screen.filters().empty() || !desk.filters().empty()) std::abort();
    return 0;
  }
  // Each source's resulting filter chain runs on a fresh test frame.
  for (auto* source : {&screen, &desk}) {
    auto frame = corvan::fuzz::test_frame();
    source->run(frame);
  }
  return 0;
}
