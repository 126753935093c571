/*
 * Tests the audio graph's nodes on frames built in memory: the mixer's sums, timing and format
 * checks, the splitter's copies, the mapping of sample formats to FFmpeg's, the converter and the
 * stream resampler. Frames come from a pool, are filled byte for byte from typed vectors, pushed
 * into rings the nodes read and write, and read back as typed vectors. The mixer's timing runs on
 * a manual clock the tests advance by hand, so frame deadlines fall on exact microseconds.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "media/audio_mixer.hpp"
#include "media/audio_splitter.hpp"
#include "media/audio_stream_resampler.hpp"
#include "media/swr_converter.hpp"
#include "media_fakes.hpp"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

namespace {

using namespace media_test;

template <class T>
AudioFrame frame_of(AudioFramePool& pool, const AudioFormat& format, const std::vector<T>& values,
                    std::uint64_t pts = 0) {
  // The sample count is the byte count of the values divided by the format's bytes per frame.
  const std::uint64_t samples = values.size() * sizeof(T) / format.info.bytes_per_frame;
  AudioFrame frame = make_audio_frame(pool, format, samples, pts);
  std::memcpy(frame.resource.payload->data.data(), values.data(), values.size() * sizeof(T));
  return frame;
}

template <class T>
std::vector<T> values_of(const AudioFrame& frame) {
  // Any trailing bytes that do not make up a whole T are dropped.
  std::vector<T> out(frame.resource.payload->data.size() / sizeof(T));
  std::memcpy(out.data(), frame.resource.payload->data.data(), out.size() * sizeof(T));
  return out;
}

// Each test gets its own clock scope, pool and an output ring of 8; input_with puts one frame in a
// ring of its own, as the mixer reads each input from a ring.
class MixerTest : public ::testing::Test {
 protected:
  ManualClock::Scope clock_scope;
  AudioFramePool pool;
  std::shared_ptr<AudioRing> output = std::make_shared<AudioRing>(8);

  std::shared_ptr<AudioRing> input_with(const AudioFrame& frame) {
    auto ring = std::make_shared<AudioRing>(5);
    ring->acquire()->push_back(frame);
    return ring;
  }
};

// With no inputs the mixer still emits a frame: 1024 samples of kWorking, 8 bytes each across both
// channels, make 8192 zero bytes, stamped with pts 0.
TEST_F(MixerTest, NoInputFrameGivesSilence) {
  AudioMixer mixer(output, kWorking, 1024);
  AudioFrame frame = mixer.mix_frame();
  EXPECT_EQ(frame.meta.pts, 0u);
  ASSERT_EQ(frame.resource.payload->data.size(), 8192u);
  EXPECT_TRUE(std::all_of(frame.resource.payload->data.begin(), frame.resource.payload->data.end(),
                          [](auto b) { return b == 0; }));
}

struct SumCase {
  const char* name;
  AudioInfo info;
  std::vector<std::int16_t> a;
  std::vector<std::int16_t> b;
  std::vector<std::int16_t> sum;
};

class MixerIntegerSums : public MixerTest, public ::testing::WithParamInterface<SumCase> {};

// The period given to the mixer is input a's byte count over bytes per frame, so one mixed frame
// holds exactly a's samples; the result takes the first input's pts, 11, not the second's 22.
TEST_P(MixerIntegerSums, AddsElementsWithoutSaturation) {
  const SumCase& c = GetParam();
  const AudioFormat format(c.info, 48'000);
  AudioMixer mixer(output, format, static_cast<std::uint32_t>(c.a.size() * 2 / c.info.bytes_per_frame));
  mixer.add_input(input_with(frame_of(pool, format, c.a, 11)), format);
  mixer.add_input(input_with(frame_of(pool, format, c.b, 22)), format);
  AudioFrame mixed = mixer.mix_frame();
  EXPECT_EQ(values_of<std::int16_t>(mixed), c.sum);
  EXPECT_EQ(mixed.meta.pts, 11u);
}

// In wraps, 30000 + 10000 = 40000 does not fit an int16 and becomes 40000 - 65536 = -25536, while
// 5 + -7 gives -2.
INSTANTIATE_TEST_SUITE_P(
    Cases, MixerIntegerSums,
    ::testing::Values(
        SumCase{"wraps", audio_format::S16_MONO, {30000, 5}, {10000, -7}, {-25536, -2}},
        SumCase{"stereo_interleaved", audio_format::S16_STEREO, {1, 2, 3, 4}, {10, 20, 30, 40}, {11, 22, 33, 44}},
        SumCase{"stereo_planar", audio_format::S16P_STEREO, {-1, -2}, {1, 2}, {0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

// Floats are added without clamping, so 2.0 + 0.5 gives 2.5; unsigned bytes wrap modulo 256, so
// 200 + 100 gives 44.
TEST_F(MixerTest, FloatInputsAddUpAndUnsignedBytesWrap) {
  AudioMixer mixer(output, AudioFormat(audio_format::F32_STEREO, 48'000), 2);
  const AudioFormat f32(audio_format::F32_STEREO, 48'000);
  mixer.add_input(input_with(frame_of<float>(pool, f32, {0.25f, -1.0f, 0.5f, 2.0f})), f32);
  mixer.add_input(input_with(frame_of<float>(pool, f32, {0.5f, 1.0f, 0.25f, 0.5f})), f32);
  EXPECT_EQ(values_of<float>(mixer.mix_frame()), (std::vector<float>{0.75f, 0.0f, 0.75f, 2.5f}));

  std::vector<Sample> bytes(2);
  const AudioFormat u8(audio_format::U8_MONO, 8000);
  for (auto& s : bytes) s = Sample(AudioMetaData(u8, 2));
  bytes[0].data = {200, 1};
  bytes[1].data = {100, 2};
  EXPECT_EQ(AudioMixer::sum_samples(bytes, {1.0f, 1.0f}).data, (std::vector<std::uint8_t>{44, 3}));
}

// The first input holds 2 mono int16 samples, 4 bytes; the sum keeps that size, so the second
// input's extra samples are dropped.
TEST_F(MixerTest, LongerInputIsBoundedByTheFirstInputsBuffer) {
  std::vector<Sample> samples(2);
  const AudioFormat mono(audio_format::S16_MONO, 8000);
  samples[0] = Sample(AudioMetaData(mono, 2));
  samples[1] = Sample(AudioMetaData(mono, 64));
  std::fill(samples[1].data.begin(), samples[1].data.end(), 1);
  const Sample sum = AudioMixer::sum_samples(samples, {1.0f, 1.0f});
  EXPECT_EQ(sum.data.size(), 4u);
}

// A 32-bit signed integer format is not one sum_samples adds, so the inputs of 5 give all zeroes
// and a logged refusal.
TEST_F(MixerTest, UnsupportedFormatLogsAndGivesZeroes) {
  MediaLogCapture log;
  const AudioFormat s32(AudioInfo{ChannelLayout::mono, 4, 1, false, true, {32}, true}, 48'000);
  std::vector<Sample> samples(1, Sample(AudioMetaData(s32, 2)));
  std::fill(samples[0].data.begin(), samples[0].data.end(), 5);
  const Sample sum = AudioMixer::sum_samples(samples, {1.0f});
  EXPECT_TRUE(std::all_of(sum.data.begin(), sum.data.end(), [](auto b) { return b == 0; }));
  EXPECT_TRUE(log.contains("Audio Mixer Output Info Format Not Supported"));
}

// 1024 samples at 48 kHz last 21333 microseconds once truncated, and 42665 is one short of two of
// them, so nothing is emitted yet. By 100000 microseconds four frames are out and the clock has
// moved 4 x 21333 = 85332.
TEST_F(MixerTest, EmitsTheFramesThatCameDue) {
  AudioMixer mixer(output, kWorking, 1024);
  const std::uint64_t start = mixer.clock_us();
  ManualClock::advance_us(42'665);
  EXPECT_TRUE(mixer.should_skip());
  mixer.process();
  EXPECT_EQ(output->acquire()->size(), 0u);
  ManualClock::advance_us(1);  // exactly two frame durations
  EXPECT_FALSE(mixer.should_skip());
  ManualClock::advance_us(100'000 - 42'666);
  mixer.process();
  EXPECT_EQ(output->acquire()->size(), 4u);
  EXPECT_EQ(mixer.clock_us() - start, 85'332u);
}

// An input whose format differs from the mixer's is refused with invalid_argument rather than
// converted.
TEST_F(MixerTest, RefusesInputOfAnotherFormat) {
  AudioMixer mixer(output, kWorking, 1024);
  EXPECT_THROW(mixer.add_input(std::make_shared<AudioRing>(5), AudioFormat(audio_format::F32P_STEREO, 44'100)),
               std::invalid_argument);
}

// Both outputs get all three frames in order as separate payloads: the pointers differ, and a
// write into the first's copy leaves the second's byte at 0.
TEST(AudioSplitter, EveryOutputGetsItsOwnCopyOfEveryFrame) {
  AudioFramePool pool;
  auto input = std::make_shared<AudioRing>(5);
  AudioSplitter splitter(input, kWorking);
  auto first = std::make_shared<AudioRing>(5);
  auto second = std::make_shared<AudioRing>(5);
  splitter.add_output(first, kWorking);
  splitter.add_output(second, kWorking);
  EXPECT_TRUE(splitter.input_empty());
  for (std::uint64_t pts = 1; pts <= 3; ++pts) input->acquire()->push_back(make_audio_frame(pool, kWorking, 4, pts));
  EXPECT_FALSE(splitter.input_empty());
  splitter.process();
  EXPECT_TRUE(splitter.input_empty());
  auto a = first->acquire();
  auto b = second->acquire();
  ASSERT_EQ(a->size(), 3u);
  ASSERT_EQ(b->size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(a.ring()[i].meta.pts, i + 1);
    EXPECT_NE(a.ring()[i].resource.payload.get(), b.ring()[i].resource.payload.get());
  }
  a.ring()[0].resource.payload->data[0] = 9;
  EXPECT_EQ(b.ring()[0].resource.payload->data[0], 0);
}

// A removed output sees none of the eight frames; the kept ring holds five, so pts 1 to 3 are
// pushed out and the front is pts 4.
TEST(AudioSplitter, RemovedOutputGetsNothingMoreAndFullOutputKeepsNewest) {
  AudioFramePool pool;
  auto input = std::make_shared<AudioRing>(10);
  AudioSplitter splitter(input, kWorking);
  auto kept = std::make_shared<AudioRing>(5);
  auto removed = std::make_shared<AudioRing>(5);
  splitter.add_output(kept, kWorking);
  splitter.add_output(removed, kWorking);
  splitter.remove_output(removed);
  for (std::uint64_t pts = 1; pts <= 8; ++pts) input->acquire()->push_back(make_audio_frame(pool, kWorking, 4, pts));
  splitter.process();
  EXPECT_EQ(removed->acquire()->size(), 0u);
  auto locked = kept->acquire();
  ASSERT_EQ(locked->size(), 5u);
  EXPECT_EQ(locked->front().meta.pts, 4u);
}

struct SampleFormatCase {
  AudioInfo info;
  int av_format;
};

class SampleFormats : public ::testing::TestWithParam<SampleFormatCase> {};

TEST_P(SampleFormats, MapToFfmpeg) { EXPECT_EQ(to_av_sample_format(GetParam().info), GetParam().av_format); }

// Sets only the sample representation, leaving layout and the other fields at AudioInfo's
// defaults.
AudioInfo info_of(bool is_float, bool is_signed, std::uint8_t bits, bool planar) {
  AudioInfo info;
  info.is_float = is_float;
  info.is_signed = is_signed;
  info.bits = {bits};
  info.planar = planar;
  return info;
}

// U8 mono maps to FFmpeg's planar U8 format.
INSTANTIATE_TEST_SUITE_P(Cases, SampleFormats,
                         ::testing::Values(SampleFormatCase{audio_format::F32P_STEREO, AV_SAMPLE_FMT_FLTP},
                                           SampleFormatCase{audio_format::F32_STEREO, AV_SAMPLE_FMT_FLT},
                                           SampleFormatCase{audio_format::S16_STEREO, AV_SAMPLE_FMT_S16},
                                           SampleFormatCase{audio_format::S16P_STEREO, AV_SAMPLE_FMT_S16P},
                                           SampleFormatCase{audio_format::U8_MONO, AV_SAMPLE_FMT_U8P},
                                           SampleFormatCase{info_of(true, true, 64, false), AV_SAMPLE_FMT_DBL},
                                           SampleFormatCase{info_of(false, true, 32, true), AV_SAMPLE_FMT_S32P},
                                           SampleFormatCase{info_of(false, true, 64, false), AV_SAMPLE_FMT_S64}));

// Unsigned 16-bit samples have no FFmpeg mapping, and a layout cast from 2 makes the converter's
// constructor throw.
TEST(SwrConverter, RefusesUnmappedFormatsAndLayouts) {
  try {
    to_av_sample_format(info_of(false, false, 16, false));
    FAIL();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Not Supported FFMPEG Sample Format");
  }
  AudioInfo odd = audio_format::F32P_STEREO;
  odd.layout = static_cast<ChannelLayout>(2);
  try {
    SwrConverter converter(SwrFormats{AudioFormat(odd, 44'100), kWorking});
    FAIL();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Channel Layout conversion not present");
  }
  EXPECT_EQ(to_av_channel_mask(ChannelLayout::stereo), AV_CH_LAYOUT_STEREO);
  EXPECT_EQ(to_av_channel_mask(ChannelLayout::mono), AV_CH_LAYOUT_MONO);
}

// 16384 over 32768 is 0.5; the output planes hold 600 samples, but only the 480 fed are written,
// as both formats run at 48 kHz.
TEST(SwrConverter, ConvertsInterleavedShortsToPlanarFloats) {
  const AudioFormat in(audio_format::S16_STEREO, 48'000);
  SwrConverter converter(SwrFormats{in, kWorking});
  std::vector<std::int16_t> input(2 * 480);
  for (std::size_t i = 0; i < 480; ++i) {
    input[2 * i] = 16384;       // left +0.5
    input[2 * i + 1] = -16384;  // right -0.5
  }
  std::vector<float> left(600);
  std::vector<float> right(600);
  const std::uint8_t* in_planes[] = {reinterpret_cast<const std::uint8_t*>(input.data())};
  std::uint8_t* out_planes[] = {reinterpret_cast<std::uint8_t*>(left.data()),
                                reinterpret_cast<std::uint8_t*>(right.data())};
  const int written = converter.convert(in_planes, 480, out_planes, 600);
  ASSERT_EQ(written, 480);
  EXPECT_FLOAT_EQ(left[100], 0.5f);
  EXPECT_FLOAT_EQ(right[100], -0.5f);
}

// At six times the rate, 4096 input samples would make 24576 output samples; only five finished
// frames can be taken, and the rest waits for the next feed.
TEST(AudioStreamResampler, OversizedInputIsBoundedByTheSampleQueues) {
  AudioFramePool pool;
  const AudioFormat low(audio_format::F32P_STEREO, 8'000);
  AudioStreamResampler resampler(low, &pool);
  // 8 kHz to 48 kHz makes six times as many samples as fit in one feed.
  EXPECT_TRUE(resampler.feed(make_audio_frame(pool, low, 4096, 0)));
  int frames = 0;
  while (resampler.take_finished()) ++frames;
  EXPECT_EQ(frames, 5);
  EXPECT_TRUE(resampler.feed(make_audio_frame(pool, low, 16, 0))) << "the held-back output comes next";
  EXPECT_FALSE(resampler.feed(make_audio_frame(pool, AudioFormat(audio_format::F32P_STEREO, 44'100), 16, 0)))
      << "a frame of another format is dropped";
}

}  // namespace
