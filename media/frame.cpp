#include "media/frame.hpp"

namespace corvan::media {

bool operator==(const AudioInfo& a, const AudioInfo& b) {
  if (a.layout != b.layout || a.bytes_per_frame != b.bytes_per_frame || a.channels != b.channels ||
      a.is_float != b.is_float || a.is_signed != b.is_signed || a.planar != b.planar ||
      a.bits.size() != b.bits.size())
    return false;
  for (std::size_t i = 0; i < a.bits.size(); ++i)
    if (a.bits[i] != b.bits[i]) return false;
  return true;
}

bool operator==(const AudioFormat& a, const AudioFormat& b) {
  return a.info == b.info && a.sample_rate == b.sample_rate;
}

bool operator==(const AudioMetaData& a, const AudioMetaData& b) {
  return a.format == b.format && a.size_bytes() == b.size_bytes();
}

ResourcePtr<Sample> DefaultClone::operator()(const Sample* source) const {
  if (!source) return {};
  return ResourcePtr<Sample>(new Sample(*source));
}

}  // namespace corvan::media
