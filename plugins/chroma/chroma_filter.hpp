#pragma once
// The chroma key: pixels within a tolerance of the key colour become
// transparent black. A table with the pass-or-drop answer for every RGB colour
// is built once the settings have stayed unchanged for a few frames.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "plugins/contract/framework/flt_plugin_template.hpp"

namespace corvan::v_filter {

struct ChromaKey {
  std::uint8_t color[3] = {0, 17, 0};
  std::int32_t tolerance = 20;
};

// The pass test: the summed channel distance S scaled to 0..255,
// D = S * 255 / 765, must exceed the tolerance, both taken as unsigned.
// As D is S / 3 rounded down, a pixel passes exactly when S reaches
// 3 * tolerance + 3; a negative tolerance drops everything.
inline std::int32_t pass_threshold(std::int32_t tolerance) {
  constexpr std::int32_t never = 3 * 255 + 1;
  return tolerance < 0 || tolerance >= 255 ? never : 3 * tolerance + 3;
}

// The key colour as plain values: frame bytes written in a pixel loop could
// otherwise alias the key's bytes and keep the loop from vectorising.
struct KeyColor {
  explicit KeyColor(const ChromaKey& key) : r(key.color[0]), g(key.color[1]), b(key.color[2]) {}
  std::int32_t r, g, b;
};

inline std::int32_t key_distance(const KeyColor& key, std::int32_t r, std::int32_t g, std::int32_t b) {
  const auto channel = [](std::int32_t value, std::int32_t keyed) {
    return value > keyed ? value - keyed : keyed - value;
  };
  return channel(r, key.r) + channel(g, key.g) + channel(b, key.b);
}

// Settings change on the main thread while media threads process frames, two
// at a time: each frame works from one consistent snapshot of the settings.
//
// Frames are keyed by the pass test itself, whether or not the table is
// valid: on vectors of pixels it costs less than a look-up per pixel (which
// the caches cannot serve for scattered colours), and a valid table always
// holds the answers for the very settings a frame works from, so both give
// the same frame. The table's build still marks the point where the settings
// have settled: the frame count stops and "Generate LUT" is printed.
class Filter final : public ImageFilter {
 public:
  // One pass bit per RGB colour, colour (r, g, b) at bit r * 65536 + g * 256
  // + b: 2 MiB.
  static constexpr std::size_t table_size = 256 * 256 * 256;
  using Table = std::vector<std::uint64_t>;
  // Frames computed on the spot before the table is built.
  static constexpr std::int32_t frames_before_table = 6;

  void process(FrameImage& frame) override;

  void set_key_color(std::uint8_t red, std::uint8_t green, std::uint8_t blue);
  // The three key bytes R, G, B; for the main thread, which alone writes them.
  const std::uint8_t* key_color() const { return key_.color; }
  void set_tolerance(std::int32_t tolerance);
  std::int32_t tolerance() const { return key_.tolerance; }
  // Builds the table for the current settings now, on the calling thread.
  void generate_lut();
  // A copy of the table while it holds the answers for the current settings;
  // empty while it is outdated, being built or not built yet.
  Table table_copy();

 private:
  void count_frame_without_table();
  // Builds with `lock` held on entry and on return; unlocks while filling.
  // False when no table could be made.
  bool build_table(std::unique_lock<std::mutex>& lock);

  std::mutex mutex_;
  std::condition_variable build_done_;
  ChromaKey key_;
  // Allocated by the first build.
  Table table_;
  bool table_valid_ = false;
  bool building_ = false;
  std::int32_t counter_ = 0;
  // Counts settings changes, so that a build knows whether it is still current.
  std::uint64_t generation_ = 0;
};

class FilterUI final : public TFilterExecUI<Filter> {
 public:
  using TFilterExecUI<Filter>::exec;
  void exec(Filter* filter) override;
  std::string name() const override;
};

class FltSerializer final : public IFilterSerializer {
 public:
  FltSerializer();
  nlohmann::json serialize() noexcept override;
};

class FltDeserializer final : public IFilterDeserializer {
 public:
  FltDeserializer();
  void deserialize(const nlohmann::json& settings) noexcept override;
};

class ChromaPugin final : public TFltPlugin<Filter, FilterUI, FltSerializer, FltDeserializer> {
 public:
  ChromaPugin();
};

}  // namespace corvan::v_filter
