/*
 * Tests the SDL playback device: how program audio formats map to SDL audio specs, how planar
 * frames are interleaved and queued, how frames drained from an input ring reach the device's
 * queue, pausing, the audio subsystem's lifetime across devices, and the case where no device
 * opens. Device tests use SDL's dummy driver; a new device starts paused, so queued bytes stay
 * queued and SDL_GetQueuedAudioSize counts them exactly.
 */
#include "media/audio_play_device.hpp"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "media_fakes.hpp"

namespace {

using namespace media_test;

// Every device test runs on SDL's dummy driver (no sound card needed).
class PlayDeviceTest : public ::testing::Test {
 protected:
  // The variable is set before each test constructs its device, so every device opens on the dummy
  // driver.
  void SetUp() override { setenv("SDL_AUDIODRIVER", "dummy", 1); }
};

struct SpecCase {
  const char* name;
  AudioFormat format;
  int frequency;
  std::uint16_t sdl_format;
  std::uint8_t channels;
};

class DeviceSpecs : public ::testing::TestWithParam<SpecCase> {};

TEST_P(DeviceSpecs, FormatMapsToSdlSpec) {
  const SpecCase& c = GetParam();
  const DeviceSpec spec = device_spec_for(c.format);
  EXPECT_EQ(spec.frequency, c.frequency);
  EXPECT_EQ(spec.format, c.sdl_format);
  EXPECT_EQ(spec.channels, c.channels);
  // Every mapped spec asks for a buffer of 4096 samples, whatever the format.
  EXPECT_EQ(spec.samples, 4096);
}

// Overrides only the sample width and representation, so a stock format can stand for one with no
// constant of its own.
AudioInfo with(AudioInfo info, std::uint32_t bytes, bool is_float, bool is_signed) {
  info.bytes_per_frame = bytes;
  info.is_float = is_float;
  info.is_signed = is_signed;
  return info;
}

// The SDL format follows width, float and sign together: 4 bytes signed integer give S32, 2 bytes
// unsigned U16, 1 byte signed S8.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeviceSpecs,
    ::testing::Values(
        SpecCase{"f32p_stereo", kWorking, 48'000, AUDIO_F32LSB, 2},
        SpecCase{"s16_mono", AudioFormat(audio_format::S16_MONO, 22'050), 22'050, AUDIO_S16LSB, 1},
        SpecCase{"s32", AudioFormat(with(audio_format::F32_MONO, 4, false, true), 8000), 8000, AUDIO_S32LSB, 1},
        SpecCase{"u16", AudioFormat(with(audio_format::S16_MONO, 2, false, false), 8000), 8000, AUDIO_U16LSB, 1},
        SpecCase{"s8", AudioFormat(with(audio_format::U8_MONO, 1, false, true), 8000), 8000, AUDIO_S8, 1},
        SpecCase{"u8", AudioFormat(audio_format::U8_MONO, 8000), 8000, AUDIO_U8, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// A 4-byte unsigned float and a 3-byte sample are refused with one message; a layout cast from 2
// is refused with another.
TEST(DeviceSpecs, RefusedFormats) {
  for (const AudioInfo& info :
       {with(audio_format::F32_MONO, 4, true, false), with(audio_format::F32_MONO, 3, false, true)}) {
    try {
      device_spec_for(AudioFormat(info, 8000));
      FAIL();
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), "Give Format Data Rep is Not Support");
    }
  }
  AudioInfo odd = audio_format::F32P_STEREO;
  odd.layout = static_cast<ChannelLayout>(2);
  try {
    device_spec_for(AudioFormat(odd, 8000));
    FAIL();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Format Type not Supported");
  }
}

TEST_F(PlayDeviceTest, PlanarStereoIsQueuedInterleavedInOneCall) {
  AudioPlayDevice device(kWorking);
  ASSERT_TRUE(device.has_device());
  // 32768 bytes is 4096 samples of 8 bytes for kWorking.
  EXPECT_EQ(device.staging_size(), 32'768u);
  std::vector<float> planes(2 * 1024);
  for (std::size_t i = 0; i < 1024; ++i) {
    planes[i] = static_cast<float>(i);
    planes[1024 + i] = -static_cast<float>(i);
  }
  std::vector<std::uint8_t> bytes(planes.size() * sizeof(float));
  std::memcpy(bytes.data(), planes.data(), bytes.size());
  SDL_ClearQueuedAudio(device.device_id());
  // Two planes of 1024 floats make 8192 bytes, interleaved and queued in one call.
  device.play(bytes);
  EXPECT_EQ(SDL_GetQueuedAudioSize(device.device_id()), 8192u) << "the device is paused, so all stays queued";
}

TEST_F(PlayDeviceTest, ProcessQueuesEveryFrameAndEmptiesTheRing) {
  AudioFramePool pool;
  const AudioFormat mono(audio_format::S16_MONO, 48'000);
  AudioPlayDevice device(mono);
  auto ring = std::make_shared<AudioRing>(5);
  EXPECT_TRUE(device.should_skip()) << "no input set";
  device.set_input(ring);
  EXPECT_TRUE(device.should_skip()) << "empty input";
  ring->acquire()->push_back(make_audio_frame(pool, mono, 100, 0));
  // Mono int16 frames of 100 and 5000 samples are 200 and 10000 bytes; the second is queued whole
  // and the ring ends empty.
  ring->acquire()->push_back(make_audio_frame(pool, mono, 5000, 0));  // larger than the staging buffer
  EXPECT_FALSE(device.should_skip());
  SDL_ClearQueuedAudio(device.device_id());
  device.process();
  EXPECT_EQ(SDL_GetQueuedAudioSize(device.device_id()), 200u + 10'000u);
  EXPECT_EQ(ring->acquire()->size(), 0u);
}

TEST_F(PlayDeviceTest, StartAndStopToggleOnce) {
  AudioPlayDevice device(kWorking);
  // A second start or stop leaves the status as the first left it.
  EXPECT_EQ(SDL_GetAudioDeviceStatus(device.device_id()), SDL_AUDIO_PAUSED);
  device.start();
  device.start();
  EXPECT_EQ(SDL_GetAudioDeviceStatus(device.device_id()), SDL_AUDIO_PLAYING);
  device.stop();
  device.stop();
  EXPECT_EQ(SDL_GetAudioDeviceStatus(device.device_id()), SDL_AUDIO_PAUSED);
}

// The subsystem starts with the first device, ends only when the last is destroyed, and starts
// again for a later device.
TEST_F(PlayDeviceTest, AudioSubsystemLivesWhileAnyDeviceDoes) {
  ASSERT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
  {
    AudioPlayDevice first(kWorking);
    AudioPlayDevice second(kWorking);
    EXPECT_NE(SDL_WasInit(SDL_INIT_AUDIO), 0u);
  }
  EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
  {
    AudioPlayDevice again(kWorking);
    EXPECT_NE(SDL_WasInit(SDL_INIT_AUDIO), 0u);
  }
  EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
}

TEST_F(PlayDeviceTest, WithoutADeviceItWarnsAndPlaysNothing) {
  MediaLogCapture log;
  // Set after SetUp, this driver name makes opening fail; process still drains the ring, and a
  // warning line beginning with the expected text is logged.
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  AudioFramePool pool;
  AudioPlayDevice device(kWorking);
  EXPECT_FALSE(device.has_device());
  auto ring = std::make_shared<AudioRing>(5);
  device.set_input(ring);
  ring->acquire()->push_back(make_audio_frame(pool, kWorking, 1024, 0));
  device.start();
  device.process();
  EXPECT_EQ(ring->acquire()->size(), 0u);
  bool warned = false;
  for (const auto& line : log.lines()) warned = warned || line.text.rfind("Cannot Open Audio Device", 0) == 0;
  EXPECT_TRUE(warned);
}

}  // namespace
