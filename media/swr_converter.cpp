/*
 * Converts audio between two formats with libswresample. The constructor maps each side's
 * AudioInfo to an FFmpeg sample format and channel mask, builds one resampling context from them
 * and checks that it is initialised. convert and out_samples then work on that context until the
 * destructor frees it. Both mapping functions throw std::invalid_argument for any combination they
 * do not list, so construction fails before any context exists.
 */
#include "media/swr_converter.hpp"

#include <stdexcept>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

namespace corvan::media {

int to_av_sample_format(const AudioInfo& info) {
  // Only the first entry of bits sets the depth. An empty list gives depth 0, which matches no
  // case and ends in the throw below.
  const unsigned depth = info.bits.empty() ? 0 : info.bits[0];
  const bool planar = info.planar;
  // Float is tested before signedness, so a 32-bit float info maps to FLT or FLTP whatever
  // is_signed says. Unsigned samples are accepted only at 8 bits. For example, a signed 16-bit
  // planar info gives AV_SAMPLE_FMT_S16P.
  if (info.is_float) {
    if (depth == 64) return planar ? AV_SAMPLE_FMT_DBLP : AV_SAMPLE_FMT_DBL;
    if (depth == 32) return planar ? AV_SAMPLE_FMT_FLTP : AV_SAMPLE_FMT_FLT;
  } else if (info.is_signed) {
    if (depth == 16) return planar ? AV_SAMPLE_FMT_S16P : AV_SAMPLE_FMT_S16;
    if (depth == 32) return planar ? AV_SAMPLE_FMT_S32P : AV_SAMPLE_FMT_S32;
    if (depth == 64) return planar ? AV_SAMPLE_FMT_S64P : AV_SAMPLE_FMT_S64;
  } else if (depth == 8) {
    return planar ? AV_SAMPLE_FMT_U8P : AV_SAMPLE_FMT_U8;
  }
  throw std::invalid_argument("Not Supported FFMPEG Sample Format");
}

std::uint64_t to_av_channel_mask(ChannelLayout layout) {
  // Only mono and stereo map; any other enumerator leaves the switch and reaches the throw.
  switch (layout) {
    case ChannelLayout::mono:
      return AV_CH_LAYOUT_MONO;
    case ChannelLayout::stereo:
      return AV_CH_LAYOUT_STEREO;
  }
  throw std::invalid_argument("Channel Layout conversion not present");
}

SwrConverter::SwrConverter(const SwrFormats& formats) : in_format_(formats.in_format), out_format_(formats.out_format) {
  const auto in_sample = static_cast<AVSampleFormat>(to_av_sample_format(in_format_.info));
  const std::uint64_t in_mask = to_av_channel_mask(in_format_.info.layout);
  const auto out_sample = static_cast<AVSampleFormat>(to_av_sample_format(out_format_.info));
  const std::uint64_t out_mask = to_av_channel_mask(out_format_.info.layout);

  // The channel-layout form of the option call; the mask form is deprecated.
  AVChannelLayout in_layout{};
  AVChannelLayout out_layout{};
  // Both layouts are uninitialised right after the options call, whatever its result, so no path
  // out of the constructor keeps them.
  av_channel_layout_from_mask(&in_layout, in_mask);
  av_channel_layout_from_mask(&out_layout, out_mask);
  const int result = swr_alloc_set_opts2(&context_, &out_layout, out_sample, static_cast<int>(out_format_.sample_rate),
                                         &in_layout, in_sample, static_cast<int>(in_format_.sample_rate), 0, nullptr);
  av_channel_layout_uninit(&in_layout);
  av_channel_layout_uninit(&out_layout);
  if (result < 0 || !context_) throw std::runtime_error("Audio Sw Context Allocation Error");
  // Success is judged by swr_is_initialized. On failure the context is freed before throwing,
  // because a throwing constructor never runs the destructor.
  swr_init(context_);
  if (swr_is_initialized(context_) == 0) {
    swr_free(&context_);
    throw std::runtime_error("Audio Sw Init Error");
  }
}

// swr_free also sets context_ back to null.
SwrConverter::~SwrConverter() { swr_free(&context_); }

// Input and output are arrays of plane pointers, one per channel for planar formats and one for
// packed, with counts in samples per channel. The casts only adapt the pointer types to the
// library's signature.
int SwrConverter::convert(const std::uint8_t* const* in, int in_samples, std::uint8_t* const* out, int out_capacity) {
  return swr_convert(context_, const_cast<std::uint8_t**>(out), out_capacity, const_cast<const std::uint8_t**>(in),
                     in_samples);
}

// Returns the context's bound on output for in_samples more input, including samples it still
// buffers, so callers can size the out planes before convert.
int SwrConverter::out_samples(int in_samples) { return swr_get_out_samples(context_, in_samples); }

}  // namespace corvan::media
