// Loading image files of every format against the decoder alone. A whole
// 1024 x 1024 file: the image loader reads the header, follows the file's
// layout and decodes into an image; the baseline decodes and copies the
// pixels into an image, without the layout. A file short of its declared
// size, which the loader refuses before decoding: a tiny one declaring 16384
// x 16384 pixels against reading its header, and a 1024 x 1024 one cut to
// three quarters against decoding the whole file. Reports each time, its
// baseline's and the ratio.
#include <benchmark/benchmark.h>
#include <stb_image.h>

#include <chrono>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/image_files.hpp"
#include "support/encoded_images.hpp"

namespace {

namespace encoded = corvan::test::encoded;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kSide = 1024;

const std::vector<encoded::Format>& formats() {
  static const std::vector<encoded::Format> all = encoded::formats();
  return all;
}

template <class Operation>
double seconds_of(Operation&& operation) {
  const auto start = Clock::now();
  operation();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void decode_alone(const Bytes& bytes) {
  int width = 0, height = 0, channels = 0;
  stbi_uc* pixels = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &width, &height, &channels, 4);
  benchmark::DoNotOptimize(pixels);
  stbi_image_free(pixels);
}

void decode_into_image(const Bytes& bytes) {
  int width = 0, height = 0, channels = 0;
  stbi_uc* pixels = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &width, &height, &channels, 4);
  const corvan::utils::ImgSize size{static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height)};
  corvan::utils::Image<> image(size, corvan::utils::pix::RGBA8);
  corvan::utils::copy_rows(size, image.meta.row_step, std::span<const std::uint8_t>(pixels, image.data.size()),
                           image.meta.row_step, image.data);
  benchmark::DoNotOptimize(image.data.data());
  stbi_image_free(pixels);
}

void refuse(const Bytes& bytes) {
  try {
    corvan::utils::load_image_from_memory(bytes);
  } catch (const std::invalid_argument&) {
    return;
  }
  throw std::logic_error("a short file was decoded");
}

// Times the operation against its baseline, each iteration both.
template <class Operation, class Baseline>
void against_baseline(benchmark::State& state, Operation&& operation, Baseline&& baseline) {
  double operation_seconds = 0;
  double baseline_seconds = 0;
  for (auto _ : state) {
    const double seconds = seconds_of(operation);
    state.SetIterationTime(seconds);
    operation_seconds += seconds;
    baseline_seconds += seconds_of(baseline);
  }
  state.counters["baseline_us"] = baseline_seconds * 1e6 / static_cast<double>(state.iterations());
  state.counters["ratio_to_baseline"] = operation_seconds / baseline_seconds;
}

void BM_LoadWholeFile(benchmark::State& state) {
  const encoded::Format& format = formats()[static_cast<std::size_t>(state.range(0))];
  state.SetLabel(format.name);
  const Bytes bytes = format.make(kSide, kSide);
  against_baseline(
      state,
      [&] {
        auto image = corvan::utils::load_image_from_memory(bytes);
        benchmark::DoNotOptimize(image.data.data());
      },
      [&] { decode_into_image(bytes); });
}

void BM_RefuseTinyFileOfTheLargestSize(benchmark::State& state) {
  const encoded::Format& format = formats()[static_cast<std::size_t>(state.range(0))];
  state.SetLabel(format.name);
  Bytes bytes = format.make(2, 2);
  format.declare_square(bytes, static_cast<std::uint32_t>(corvan::utils::kMaxImageSide));
  against_baseline(
      state, [&] { refuse(bytes); },
      [&] {
        int width = 0, height = 0, channels = 0;
        benchmark::DoNotOptimize(
            stbi_info_from_memory(bytes.data(), static_cast<int>(bytes.size()), &width, &height, &channels));
      });
}

void BM_RefuseCutFile(benchmark::State& state) {
  const encoded::Format& format = formats()[static_cast<std::size_t>(state.range(0))];
  state.SetLabel(format.name);
  const Bytes whole = format.make(kSide, kSide);
  const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() * 3 / 4));
  against_baseline(
      state, [&] { refuse(cut); }, [&] { decode_alone(whole); });
}

void every_format(benchmark::internal::Benchmark* benchmark) {
  for (std::size_t index = 0; index < formats().size(); ++index) benchmark->Arg(static_cast<int>(index));
}

}  // namespace

BENCHMARK(BM_LoadWholeFile)->Apply(every_format)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefuseTinyFileOfTheLargestSize)->Apply(every_format)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RefuseCutFile)->Apply(every_format)->UseManualTime()->Unit(benchmark::kMillisecond);
