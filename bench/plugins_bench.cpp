// Each video filter on a 1920 x 1080 RGBA8 frame, beside one memcpy of the
// frame, in megapixels per second (the MPix/s counter); the ratio to the copy
// is what matters across machines.

#include <benchmark/benchmark.h>

#include <cstring>
#include <iostream>
#include <nlohmann/json.hpp>
#include <random>
#include <vector>

#include "../tests/plugins/plugin_library.hpp"

namespace {

using corvan::test::LoadedPlugin;
using Frame = corvan::utils::Image<std::vector<std::uint8_t>>;

constexpr std::uint64_t frame_width = 1920;
constexpr std::uint64_t frame_height = 1080;
constexpr std::int64_t frame_pixels = frame_width * frame_height;
// The chroma key builds its table when its sixth frame ends.
constexpr int frames_before_table = 6;

// A keyed scene: a green backdrop (the default key, 0 17 0, with some noise)
// and a subject of smoothly varying colours in its middle.
Frame green_screen_frame() {
  Frame frame({frame_width, frame_height}, corvan::utils::pix::RGBA8);
  std::mt19937 random(7);
  for (std::uint64_t y = 0; y < frame_height; ++y)
    for (std::uint64_t x = 0; x < frame_width; ++x) {
      std::uint8_t* p = frame.data.data() + (y * frame_width + x) * 4;
      const bool subject = x > 480 && x < 1440 && y > 200;
      if (subject) {
        p[0] = static_cast<std::uint8_t>(x / 8), p[1] = static_cast<std::uint8_t>(y / 5),
        p[2] = static_cast<std::uint8_t>((x + y) / 12);
      } else {
        p[0] = static_cast<std::uint8_t>(random() % 6), p[1] = static_cast<std::uint8_t>(14 + random() % 6),
        p[2] = static_cast<std::uint8_t>(random() % 6);
      }
      p[3] = 255;
    }
  return frame;
}

// Every pixel a random colour: the table's worst case.
Frame noise_frame() {
  Frame frame({frame_width, frame_height}, corvan::utils::pix::RGBA8);
  std::mt19937 random(11);
  for (auto& byte : frame.data) byte = static_cast<std::uint8_t>(random());
  return frame;
}

void report(benchmark::State& state) {
  state.counters["MPix/s"] =
      benchmark::Counter(static_cast<double>(frame_pixels) / 1e6, benchmark::Counter::kIsIterationInvariantRate,
                         benchmark::Counter::OneK::kIs1000);
}

void BM_FrameCopy(benchmark::State& state) {
  const Frame source = green_screen_frame();
  Frame target = source;
  for (auto _ : state) {
    std::memcpy(target.data.data(), source.data.data(), source.data.size());
    benchmark::DoNotOptimize(target.data.data());
    benchmark::ClobberMemory();
  }
  report(state);
}

// A filter of `library` with the settings `flt_data` (empty: the defaults).
std::unique_ptr<corvan::v_filter::ImageFilter> make_filter(const LoadedPlugin& loaded, const char* flt_data) {
  if (flt_data == nullptr) return loaded.filter_plugin()->create_filter();
  auto deserializer = loaded.filter_plugin()->create_deserializer();
  deserializer->deserialize(nlohmann::json::parse(flt_data));
  return deserializer->take_filter();
}

// The masking crop keeps the frame in place: each run sees the output of the
// one before, which is as much work as a fresh frame.
void BM_MaskingCrop(benchmark::State& state) {
  LoadedPlugin loaded("Trimvo");
  auto filter = make_filter(loaded, R"({"Top_Left_x":0,"Top_Left_y":254,"Crop_Dim_x":960,"Crop_Dim_y":534})");
  Frame frame = green_screen_frame();
  for (auto _ : state) {
    filter->process(frame);
    benchmark::ClobberMemory();
  }
  report(state);
}

// The cutting crop shrinks its frame: the frame's size is put back between
// runs, outside the timing.
void BM_CuttingCrop(benchmark::State& state) {
  LoadedPlugin loaded("Trimvo_2");
  // "4:3" on 1920 x 1080.
  auto filter = make_filter(loaded, R"({"Top_Left_x":240,"Top_Left_y":0,"Crop_Dim_x":1440,"Crop_Dim_y":1080})");
  const Frame source = green_screen_frame();
  Frame frame = source;
  for (auto _ : state) {
    filter->process(frame);
    benchmark::ClobberMemory();
    state.PauseTiming();
    frame.meta = source.meta;
    frame.data.resize(source.data.size());
    state.ResumeTiming();
  }
  report(state);
}

template <Frame (*Content)()>
void BM_ChromaKey(benchmark::State& state) {
  LoadedPlugin loaded("Vesko_3");
  // The deserializer builds the table at once, as for a filter list read from a file.
  std::cout.setstate(std::ios::failbit);
  auto filter = make_filter(loaded, R"({"lower_color":{"R":0,"G":17,"B":0},"tolerance":20})");
  std::cout.clear();
  const Frame source = Content();
  Frame frame = source;
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(frame.data.data(), source.data.data(), source.data.size());
    state.ResumeTiming();
    filter->process(frame);
    benchmark::ClobberMemory();
  }
  report(state);
}

// The first five frames of a filter, before its table exists: the pass test
// computed for every pixel.
void BM_ChromaKeyBeforeTable(benchmark::State& state) {
  LoadedPlugin loaded("Vesko_3");
  auto filter = loaded.filter_plugin()->create_filter();
  const Frame source = green_screen_frame();
  Frame frame = source;
  int frames = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(frame.data.data(), source.data.data(), source.data.size());
    if (++frames == frames_before_table) {
      filter = loaded.filter_plugin()->create_filter();
      frames = 1;
    }
    state.ResumeTiming();
    filter->process(frame);
    benchmark::ClobberMemory();
  }
  report(state);
}

// The sixth frame of a new filter, which builds the table when it ends.
void BM_ChromaKeySixthFrame(benchmark::State& state) {
  LoadedPlugin loaded("Vesko_3");
  const Frame source = green_screen_frame();
  Frame frame = source;
  std::cout.setstate(std::ios::failbit);
  for (auto _ : state) {
    state.PauseTiming();
    auto filter = loaded.filter_plugin()->create_filter();
    for (int i = 1; i < frames_before_table; ++i) filter->process(frame);
    std::memcpy(frame.data.data(), source.data.data(), source.data.size());
    state.ResumeTiming();
    filter->process(frame);
    benchmark::ClobberMemory();
    state.PauseTiming();
    filter.reset();
    state.ResumeTiming();
  }
  std::cout.clear();
  report(state);
}

BENCHMARK(BM_FrameCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MaskingCrop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CuttingCrop)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_ChromaKey, green_screen_frame)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_ChromaKey, noise_frame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChromaKeyBeforeTable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChromaKeySixthFrame)->Unit(benchmark::kMillisecond);

}  // namespace
