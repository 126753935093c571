#include "plugins/chroma/chroma_filter.hpp"

#include <imgui.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>

#include "plugins/contract/framework/plugin_entry.hpp"
#include "plugins/contract/framework/plugin_support.hpp"

namespace corvan::v_filter {

namespace {

static_assert(std::endian::native == std::endian::little, "pixels are read as little-endian words");

// Bytes 0, 1, 2 of a pixel word are red, green and blue.
inline std::uint32_t red_of(std::uint32_t pixel) { return pixel & 0xff; }
inline std::uint32_t green_of(std::uint32_t pixel) { return (pixel >> 8) & 0xff; }
inline std::uint32_t blue_of(std::uint32_t pixel) { return (pixel >> 16) & 0xff; }

// 8-bit lanes for the channel distances and 32-bit lanes for the pixels, in
// the widths of the x86-64 baseline (SSE2) and of AVX2.
using Bytes16 = std::uint8_t __attribute__((vector_size(16)));
using Words16 = std::int32_t __attribute__((vector_size(16)));
using Bytes32 = std::uint8_t __attribute__((vector_size(32)));
using Words32 = std::int32_t __attribute__((vector_size(32)));

// The pass test on whole vectors of pixels, branch-free: the byte-wise
// distance to the key is max - min, its three colour bytes summed in each
// pixel's 32-bit lane stay below 766, so a signed compare with the threshold
// gives the all-ones mask that keeps a passing pixel. Returns how many pixels
// it handled, a multiple of the vector's pixel count.
template <class Bytes, class Words>
[[gnu::always_inline]] inline std::uint64_t key_vectors(std::uint8_t* bytes, std::uint64_t count,
                                                        std::uint32_t key_word, std::int32_t threshold) {
  constexpr std::uint64_t lanes = sizeof(Words) / 4;
  const Words key_words = Words{} + static_cast<std::int32_t>(key_word);
  Bytes key;
  std::memcpy(&key, &key_words, sizeof key);
  const Words below = Words{} + (threshold - 1);
  std::uint64_t i = 0;
  for (; i + lanes <= count; i += lanes) {
    Bytes pixels;
    std::memcpy(&pixels, bytes + i * 4, sizeof pixels);
    const Bytes distance_bytes = (pixels > key ? pixels : key) - (pixels > key ? key : pixels);
    Words distance, words;
    std::memcpy(&distance, &distance_bytes, sizeof distance);
    std::memcpy(&words, &pixels, sizeof words);
    const Words sum = (distance & 0xff) + ((distance >> 8) & 0xff) + ((distance >> 16) & 0xff);
    const Words kept = words & (sum > below);
    std::memcpy(bytes + i * 4, &kept, sizeof kept);
  }
  return i;
}

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2"))) std::uint64_t key_vectors_avx2(std::uint8_t* bytes, std::uint64_t count,
                                                               std::uint32_t key_word, std::int32_t threshold) {
  return key_vectors<Bytes32, Words32>(bytes, count, key_word, threshold);
}

// The widest version the processor runs, chosen once. (Function
// multiversioning would choose the same, but crashes clang 14.)
std::uint64_t key_vectors(std::uint8_t* bytes, std::uint64_t count, std::uint32_t key_word, std::int32_t threshold) {
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) return key_vectors_avx2(bytes, count, key_word, threshold);
  return key_vectors<Bytes16, Words16>(bytes, count, key_word, threshold);
}
#else
std::uint64_t key_vectors(std::uint8_t* bytes, std::uint64_t count, std::uint32_t key_word, std::int32_t threshold) {
  return key_vectors<Bytes16, Words16>(bytes, count, key_word, threshold);
}
#endif

// Keeps every pixel that passes and makes the others transparent black, row
// by row: whole vectors first, the few pixels left at a row's end one by one.
void key_frame(FrameImage& frame, const ChromaKey& key) {
  const std::uint64_t width = frame.meta.size.width;
  const std::uint64_t height = frame.meta.size.height;
  const std::uint64_t step = frame.meta.row_step;
  const KeyColor color(key);
  const std::int32_t threshold = pass_threshold(key.tolerance);
  const std::uint32_t key_word = static_cast<std::uint32_t>(color.r) | static_cast<std::uint32_t>(color.g) << 8 |
                                 static_cast<std::uint32_t>(color.b) << 16;
  for (std::uint64_t row = 0; row < height; ++row) {
    std::uint8_t* pixels = frame.data.data() + row * step;
    for (std::uint64_t column = key_vectors(pixels, width, key_word, threshold); column < width; ++column) {
      std::uint32_t pixel;
      std::memcpy(&pixel, pixels + column * 4, 4);
      if (key_distance(color, red_of(pixel), green_of(pixel), blue_of(pixel)) < threshold) pixel = 0;
      std::memcpy(pixels + column * 4, &pixel, 4);
    }
  }
}

void announce_table() { std::cout << "Generate LUT" << std::endl; }

// The pass test of every colour. With red and green fixed, the dropped
// colours are those whose blue lies nearer the key's blue than the threshold
// less the red and green distances: one run of blues, so each row of 256 bits
// is all ones but for that run, and the table costs a few word writes a row.
void fill_table(Filter::Table& table, const ChromaKey& key) {
  const std::int32_t threshold = pass_threshold(key.tolerance);
  const KeyColor color(key);
  std::uint64_t* word = table.data();
  for (std::int32_t r = 0; r < 256; ++r)
    for (std::int32_t g = 0; g < 256; ++g) {
      const std::int32_t reach = threshold - key_distance(color, r, g, color.b);
      const std::int32_t first_dropped = std::max(0, color.b - reach + 1);
      const std::int32_t last_dropped = std::min(255, color.b + reach - 1);
      for (std::int32_t base = 0; base < 256; base += 64, ++word) {
        const std::int32_t low = std::max(first_dropped, base) - base;
        const std::int32_t high = std::min(last_dropped, base + 63) - base;
        std::uint64_t bits = ~std::uint64_t{0};
        if (low <= high) bits &= ~((~std::uint64_t{0} >> (63 - (high - low))) << low);
        *word = bits;
      }
    }
}

}  // namespace

void Filter::process(FrameImage& frame) {
  if (!is_filterable_rgba8(frame)) return;
  ChromaKey key;
  bool table_valid;
  {
    std::lock_guard lock(mutex_);
    key = key_;
    table_valid = table_valid_;
  }
  key_frame(frame, key);
  if (!table_valid) count_frame_without_table();
}

void Filter::count_frame_without_table() {
  std::unique_lock lock(mutex_);
  if (table_valid_) return;
  ++counter_;
  // A frame counted while another thread builds leaves the build to it.
  if (counter_ >= frames_before_table && !building_ && build_table(lock)) {
    lock.unlock();
    announce_table();
  }
}

void Filter::set_key_color(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  std::lock_guard lock(mutex_);
  key_.color[0] = red;
  key_.color[1] = green;
  key_.color[2] = blue;
  table_valid_ = false;
  ++generation_;
}

void Filter::set_tolerance(std::int32_t tolerance) {
  std::lock_guard lock(mutex_);
  key_.tolerance = tolerance;
  table_valid_ = false;
  ++generation_;
}

void Filter::generate_lut() {
  std::unique_lock lock(mutex_);
  build_done_.wait(lock, [this] { return !building_; });
  if (build_table(lock)) {
    lock.unlock();
    announce_table();
  }
}

Filter::Table Filter::table_copy() {
  std::lock_guard lock(mutex_);
  if (!table_valid_ || building_) return {};
  return table_;
}

bool Filter::build_table(std::unique_lock<std::mutex>& lock) {
  building_ = true;
  const ChromaKey key = key_;
  const std::uint64_t generation = generation_;
  lock.unlock();
  // Only the thread that set `building_` touches the table, and frames never
  // read it, so it is filled without the lock.
  bool built = true;
  try {
    table_.resize(table_size / 64);
    fill_table(table_, key);
  } catch (const std::exception& error) {
    plugin_logger()->error("Green Filter cannot build its table: {}", error.what());
    built = false;
  }
  lock.lock();
  // Settings changed during the build: the table is outdated and is built
  // again after further frames.
  table_valid_ = built && generation == generation_;
  counter_ = 0;
  building_ = false;
  build_done_.notify_all();
  return built;
}

std::string FilterUI::name() const { return "Green Filter RGB 2"; }

void FilterUI::exec(Filter* filter) {
  ImGui::Spacing();
  ImGui::Spacing();
  int tolerance = filter->tolerance();
  if (ImGui::SliderInt("Distance", &tolerance, 0, 50, "%d")) filter->set_tolerance(tolerance);
  ImGui::Spacing();
  ImGui::Separator();
  ImGui::Spacing();
  ImGui::TextUnformatted("Color");

  const std::uint8_t* key = filter->key_color();
  int working[3] = {key[0], key[1], key[2]};
  const ImVec4 shown(working[0] / 255.0f, working[1] / 255.0f, working[2] / 255.0f, 1.0f);
  if (ImGui::ColorButton("ColorButton", shown, ImGuiColorEditFlags_NoOptions, ImVec2(60, 60)))
    ImGui::OpenPopup("ColorPicker");
  bool changed = false;
  if (ImGui::BeginPopup("ColorPicker")) {
    float picked[3] = {shown.x, shown.y, shown.z};
    constexpr ImGuiColorEditFlags flags =
        ImGuiColorEditFlags_NoAlpha | ImGuiColorEditFlags_NoSmallPreview | ImGuiColorEditFlags_NoSidePreview;
    if (ImGui::ColorPicker3("Color", picked, flags)) {
      for (int i = 0; i < 3; ++i) working[i] = static_cast<int>(picked[i] * 255);
      changed = true;
    }
    ImGui::EndPopup();
  }
  ImGui::Spacing();
  changed |= ImGui::SliderInt("Adjust Red", &working[0], 0, 255, "%d");
  changed |= ImGui::SliderInt("Adjust Green", &working[1], 0, 255, "%d");
  changed |= ImGui::SliderInt("Adjust Blue", &working[2], 0, 255, "%d");
  ImGui::Spacing();
  ImGui::Separator();
  ImGui::Spacing();
  if (changed)
    filter->set_key_color(static_cast<std::uint8_t>(working[0] & 0xff), static_cast<std::uint8_t>(working[1] & 0xff),
                          static_cast<std::uint8_t>(working[2] & 0xff));
}

FltSerializer::FltSerializer() : IFilterSerializer("Green Filter 3") {}

nlohmann::json FltSerializer::serialize() noexcept {
  const auto* chroma = static_cast<const Filter*>(filter());
  if (chroma == nullptr) return nullptr;
  const std::uint8_t* key = chroma->key_color();
  nlohmann::json settings = nlohmann::json::object();
  settings["lower_color"] = {{"R", key[0]}, {"G", key[1]}, {"B", key[2]}};
  settings["tolerance"] = chroma->tolerance();
  return settings;
}

FltDeserializer::FltDeserializer() : IFilterDeserializer("Green Filter Deserialize 3") {}

void FltDeserializer::deserialize(const nlohmann::json& settings) noexcept {
  // A failed read leaves no filter behind, so the caller cannot mistake an
  // earlier result for this one.
  set_result(nullptr);
  try {
    auto filter = std::make_unique<Filter>();
    const nlohmann::json& color = settings.at("lower_color");
    filter->set_key_color(uint8_setting(color, "R"), uint8_setting(color, "G"), uint8_setting(color, "B"));
    filter->set_tolerance(int32_setting(settings, "tolerance"));
    filter->generate_lut();
    set_result(std::move(filter));
  } catch (const std::exception& error) {
    plugin_logger()->error("{} cannot read the filter settings: {}", name(), error.what());
  }
}

ChromaPugin::ChromaPugin() : TFltPlugin("Chroma Plugin 3") {}

std::unique_ptr<k5::IPlugin> create_plugin() { return std::make_unique<ChromaPugin>(); }

}  // namespace corvan::v_filter
