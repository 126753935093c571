/*
 * Equality for the audio records, and the clone helpers declared with the frame types.
 */
#include "media/frame.hpp"

#include "foundation/image_files.hpp"

namespace corvan::media {

bool operator==(const AudioInfo& a, const AudioInfo& b) {
  // The bit lists are compared by size first, so the loop below stays inside both.
  if (a.layout != b.layout || a.bytes_per_frame != b.bytes_per_frame || a.channels != b.channels ||
      a.is_float != b.is_float || a.is_signed != b.is_signed || a.planar != b.planar || a.bits.size() != b.bits.size())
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
  // The copy is unpooled and gets DefaultClone again through the owning constructor.
  return ResourcePtr<Sample>(new Sample(*source));
}

ResourcePtr<Image> flipped_clone(const ResourcePtr<Image>& source) {
  if (!source.payload) return {};
  ResourcePtr<Image> flipped = source.clone();
  if (!flipped.payload || !(flipped.payload->meta == source.payload->meta)) return {};
  // The copy comes from the source's own clone function, e.g. a pooled buffer of the same key, and
  // copy_flipped then fills it with the source's rows in reverse order.
  utils::copy_flipped(*source.payload, *flipped.payload);
  return flipped;
}

}  // namespace corvan::media
