#pragma once
// The values that move through the media engine: frames, their meta data,
// the audio format records and the payload pointer with its clone function.

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "foundation/image.hpp"

namespace corvan::media {

enum class ChannelLayout : std::uint32_t { mono = 0, stereo = 1 };

struct AudioInfo {
  ChannelLayout layout = ChannelLayout::mono;
  std::uint32_t bytes_per_frame = 0;  // one sample instant over all channels
  std::uint32_t channels = 0;
  bool is_float = false;
  bool is_signed = false;
  utils::FixedList<std::uint8_t, 16> bits;  // bit depth per channel
  bool planar = false;
};
bool operator==(const AudioInfo& a, const AudioInfo& b);

namespace audio_format {
namespace detail {
constexpr AudioInfo make(ChannelLayout layout, std::uint32_t bytes, std::uint32_t channels, bool is_float,
                         bool is_signed, utils::FixedList<std::uint8_t, 16> bits, bool planar) {
  AudioInfo info;
  info.layout = layout;
  info.bytes_per_frame = bytes;
  info.channels = channels;
  info.is_float = is_float;
  info.is_signed = is_signed;
  info.bits = bits;
  info.planar = planar;
  return info;
}
}  // namespace detail
inline constexpr AudioInfo S16P_STEREO = detail::make(ChannelLayout::stereo, 4, 2, false, true, {16, 16}, true);
inline constexpr AudioInfo F32P_STEREO = detail::make(ChannelLayout::stereo, 8, 2, true, true, {32, 32}, true);
inline constexpr AudioInfo F32_STEREO = detail::make(ChannelLayout::stereo, 8, 2, true, true, {32, 32}, false);
inline constexpr AudioInfo S16_STEREO = detail::make(ChannelLayout::stereo, 4, 2, false, true, {16, 16}, false);
inline constexpr AudioInfo F32_MONO = detail::make(ChannelLayout::mono, 4, 1, true, true, {32}, true);
inline constexpr AudioInfo S16_MONO = detail::make(ChannelLayout::mono, 2, 1, false, true, {16}, true);
inline constexpr AudioInfo U8_MONO = detail::make(ChannelLayout::mono, 1, 1, false, false, {8}, true);
}  // namespace audio_format

struct AudioFormat {
  AudioFormat() = default;
  AudioFormat(const AudioInfo& info_, std::uint64_t rate) : info(info_), sample_rate(rate) {}
  AudioInfo info;
  std::uint64_t sample_rate = 0;
};
bool operator==(const AudioFormat& a, const AudioFormat& b);

class AudioMetaData {
 public:
  AudioMetaData() = default;
  AudioMetaData(const AudioFormat& format_, std::uint64_t samples)
      : format(format_), size_bytes_(samples * format_.info.bytes_per_frame), samples_(samples) {}

  AudioFormat format;
  std::uint64_t size_bytes() const { return size_bytes_; }
  std::uint64_t samples() const { return samples_; }

 private:
  std::uint64_t size_bytes_ = 0;
  std::uint64_t samples_ = 0;
};
// Equal sizes of one format imply equal sample counts.
bool operator==(const AudioMetaData& a, const AudioMetaData& b);

template <class Buffer = std::vector<std::uint8_t>>
struct AudioSample {
  AudioSample() = default;
  explicit AudioSample(const AudioMetaData& meta_data)
      : data(static_cast<std::size_t>(meta_data.size_bytes())), meta(meta_data) {}
  Buffer data;
  AudioMetaData meta;
};

using Image = utils::Image<>;
using Sample = AudioSample<>;

// A shared payload and the way to make an independent copy of it.
template <class T>
struct ResourcePtr {
  using CloneFn = std::function<ResourcePtr(const T*)>;

  ResourcePtr() = default;
  ResourcePtr(std::shared_ptr<T> payload_, CloneFn clone_fn_)
      : payload(std::move(payload_)), clone_fn(std::move(clone_fn_)) {}
  // Takes over a payload made outside a pool (plain deletion, DefaultClone).
  explicit ResourcePtr(T* owned);

  // Empty without a clone function or a payload; consumers pass empty payloads on.
  ResourcePtr clone() const {
    if (!clone_fn || !payload) return {};
    return clone_fn(payload.get());
  }

  std::shared_ptr<T> payload;
  CloneFn clone_fn;
};

// Copies a sample into a new unpooled one.
struct DefaultClone {
  ResourcePtr<Sample> operator()(const Sample* source) const;
};

template <>
inline ResourcePtr<Sample>::ResourcePtr(Sample* owned) : payload(owned), clone_fn(DefaultClone{}) {}

struct VideoFrameMetaData {
  std::uint64_t pts = 0;  // microseconds since the source started
  utils::PixelFormat format;
};

struct AudioFrameMetaData {
  std::uint64_t pts = 0;
  AudioInfo info;
};

// A copy shares the payload; a separate payload is made only by cloning.
template <class Meta, class Resource>
struct Frame {
  Meta meta;
  Resource resource;
};

using VideoFrame = Frame<VideoFrameMetaData, ResourcePtr<Image>>;
using AudioFrame = Frame<AudioFrameMetaData, ResourcePtr<Sample>>;

// A frame carrying an independent copy of the source's payload.
template <class Meta, class Resource>
Frame<Meta, Resource> clone_frame(const Frame<Meta, Resource>& source) {
  return Frame<Meta, Resource>{source.meta, source.resource.clone()};
}

// A clone of the image payload with its rows in reverse order; empty when
// there is no payload or the clone's layout differs from the source's.
ResourcePtr<Image> flipped_clone(const ResourcePtr<Image>& source);

}  // namespace corvan::media
