// What the host adds to a plug-in filter on the media threads: a 1920 x 1080
// RGBA8 frame through the masking crop as the plug-in's own object, and the
// same filter as the program runs it (its host video filter in a source's
// filter list). The ratio of the two is the host's overhead; a disabled
// filter shows the cost of the switch alone.

#include <benchmark/benchmark.h>

#include <vector>

#include "media/filter_list.hpp"
#include "widgets/plugin_host/flt_creator.hpp"
#include "widgets/plugin_host/flt_loader.hpp"
#include "widgets/plugin_host/hosted_plugin.hpp"
#include "widgets/plugin_host/video_filter.hpp"

namespace {

using Frame = corvan::utils::Image<std::vector<std::uint8_t>>;

struct Plugins {
  Plugins() : loader(HALVERN_PLUGIN_DIR), creator(loader) { loader.load({}); }
  corvan::k5::v_filter::FltLoader loader;
  corvan::k5::FltCreator creator;
};

Plugins& plugins() {
  static Plugins loaded;
  return loaded;
}

Frame full_hd_frame() {
  Frame frame({1920, 1080}, corvan::utils::pix::RGBA8);
  for (std::size_t i = 0; i < frame.data.size(); ++i) frame.data[i] = static_cast<std::uint8_t>(i * 7);
  return frame;
}

void report(benchmark::State& state) {
  state.counters["MPix/s"] = benchmark::Counter(1920.0 * 1080.0 / 1e6, benchmark::Counter::kIsIterationInvariantRate,
                                                benchmark::Counter::OneK::kIs1000);
}

void BM_PluginFilterAlone(benchmark::State& state) {
  auto filter = plugins().creator.create_filter("Crop Filter");
  auto* own = dynamic_cast<corvan::k5::v_filter::HostedFilter*>(filter->filter())->plugin_filter();
  Frame frame = full_hd_frame();
  for (auto _ : state) {
    own->process(frame);
    benchmark::DoNotOptimize(frame.data.data());
  }
  report(state);
}
BENCHMARK(BM_PluginFilterAlone)->Unit(benchmark::kMicrosecond);

void BM_HostedFilterInSourceList(benchmark::State& state) {
  corvan::media::FilterList list;
  list.add(plugins().creator.create_filter("Crop Filter"));
  Frame frame = full_hd_frame();
  for (auto _ : state) {
    list.run(frame);
    benchmark::DoNotOptimize(frame.data.data());
  }
  report(state);
}
BENCHMARK(BM_HostedFilterInSourceList)->Unit(benchmark::kMicrosecond);

void BM_DisabledFilterInSourceList(benchmark::State& state) {
  corvan::media::FilterList list;
  auto filter = plugins().creator.create_filter("Crop Filter");
  filter->set_enabled(false);
  list.add(std::move(filter));
  Frame frame = full_hd_frame();
  for (auto _ : state) {
    list.run(frame);
    benchmark::DoNotOptimize(frame.data.data());
  }
}
BENCHMARK(BM_DisabledFilterInSourceList)->Unit(benchmark::kNanosecond);

}  // namespace
