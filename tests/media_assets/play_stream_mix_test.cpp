// The play-stream mix: players' audio into the mixer, the mix out to the
// device and to every streamer, and the registry's bookkeeping.

#include <SDL.h>
#include <gtest/gtest.h>

#include "media/audio_mixer.hpp"
#include "media/audio_play_device.hpp"
#include "media/audio_splitter.hpp"
#include "media/media_manager.hpp"
#include "media_assets/assets_fakes.hpp"

namespace {

using namespace assets_test;
using media::AudioFormat;

// Tests of DefaultPlayStreamContext: players' audio sources become mixer inputs, streamers receive
// the mix, the registry bookkeeping changes on add, remove and clear, and device pausing follows
// set_audio_playing. The fixture builds players over FakeSource and streamers over FakeSink
// through a one-thread MediaManager, and keeps each fake in a vector so it lives as long as the
// test. kWorking is the format of every fake audio stream, and also the format a streamer's
// registry entry must record.
const AudioFormat kWorking(media::audio_format::F32P_STEREO, 48'000);

class PlayStreamMix : public ::testing::Test {
 protected:
  // Each call makes a new source with the live-source flag, one 4x2 video size and audio_streams
  // streams in kWorking, so every player's audio matches the mixer format.
  std::shared_ptr<media::IMediaPlayer> player(std::size_t audio_streams) {
    auto source =
        std::make_shared<media_test::FakeSource>(std::set<int>{media::kLiveSource}, std::vector<utils::ImgSize>{{4, 2}},
                                                 std::vector<AudioFormat>(audio_streams, kWorking));
    sources.push_back(source);
    return players.create_media_player(source);
  }
  // The sink's second argument is its number of audio streams; a streamer made with 0 has no audio
  // sink at all.
  std::shared_ptr<media::IMediaStreamer> streamer(std::uint32_t audio_streams) {
    auto sink = std::make_shared<media_test::FakeSink>(1, audio_streams);
    sinks.push_back(sink);
    return players.create_media_streamer(sink);
  }
  PlayStreamRegistry& registry() { return context.registry(); }

  // Members are destroyed in reverse order, so context goes first, then the sinks and sources, and
  // the manager last.
  media::MediaManager players{1};
  std::vector<std::shared_ptr<media::IMediaSource>> sources;
  std::vector<std::shared_ptr<media::IMediaSink>> sinks;
  DefaultPlayStreamContext context{1};
};

TEST_F(PlayStreamMix, APlayersAudioSourcesBecomeMixerInputs) {
  auto p = player(2);
  EXPECT_EQ(context.add_player("Two", p), p);
  const PlayerEntry& entry = registry().players.at("Two");
  // One registry sink per audio source: two streams give two sinks, each sharing its ring
  // (capacity 5) with the matching source.
  ASSERT_EQ(entry.sinks.size(), 2u);
  for (unsigned i = 0; i < 2; ++i) {
    ASSERT_NE(p->audio_source(i)->buffer(), nullptr) << "each source got a ring";
    EXPECT_EQ(p->audio_source(i)->buffer()->capacity(), 5u);
    EXPECT_EQ(entry.sinks[i]->buffer(), p->audio_source(i)->buffer());
  }
  EXPECT_EQ(registry().graph.sinks.size(), 2u);
}

// With zero audio streams the player is still registered, but neither its entry nor the graph
// gains a sink.
TEST_F(PlayStreamMix, APlayerWithoutAudioIsRegisteredWithoutSinks) {
  auto p = player(0);
  context.add_player("Silent", p);
  EXPECT_TRUE(registry().players.at("Silent").sinks.empty());
  EXPECT_TRUE(registry().graph.sinks.empty());
}

// A second add under the same name leaves the first player in the entry and appends the second
// player's sink, so 1 + 1 = 2 sinks.
TEST_F(PlayStreamMix, ANameRegisteredAlreadyKeepsItsPlayerAndGainsTheSinks) {
  auto first = player(1);
  auto second = player(1);
  context.add_player("Shared", first);
  context.add_player("Shared", second);
  const PlayerEntry& entry = registry().players.at("Shared");
  EXPECT_EQ(entry.player, first);
  EXPECT_EQ(entry.sinks.size(), 2u);
}

// The ring a source got on its first add survives clear(), and adding the same player again hands
// back that same ring object.
TEST_F(PlayStreamMix, ClearAndAddAgainReusesTheSourcesRings) {
  auto p = player(1);
  context.add_player("P", p);
  const auto ring = p->audio_source(0)->buffer();
  context.clear();
  EXPECT_TRUE(registry().players.empty());
  EXPECT_TRUE(registry().graph.sinks.empty());
  context.add_player("P", p);
  EXPECT_EQ(p->audio_source(0)->buffer(), ring);
}

// The mix goes to audio sink 0 only, through a buffer of capacity 10 (the player rings have 5),
// and the sink is switched on.
TEST_F(PlayStreamMix, AStreamerGetsTheMixThroughItsFirstAudioSink) {
  auto s = streamer(2);
  EXPECT_EQ(context.add_streamer("Rec", s), s);
  const StreamerEntry& entry = registry().streamers.at("Rec");
  ASSERT_TRUE(entry.format);
  EXPECT_EQ(*entry.format, kWorking);
  EXPECT_EQ(entry.sink, s->audio_sink(0));
  ASSERT_NE(entry.buffer, nullptr);
  EXPECT_EQ(entry.buffer->capacity(), 10u);
  EXPECT_EQ(s->audio_sink(0)->buffer(), entry.buffer);
  EXPECT_TRUE(s->audio_sink_active(0));
}

TEST_F(PlayStreamMix, AStreamerWithoutAudioIsRegisteredAndNothingElse) {
  auto s = streamer(0);
  context.add_streamer("Mute", s);
  const StreamerEntry& entry = registry().streamers.at("Mute");
  EXPECT_FALSE(entry.format);
  EXPECT_EQ(entry.sink, nullptr);
  EXPECT_EQ(entry.buffer, nullptr);
}

// Removing a player or streamer that was never added keeps the counts at 1 and 1; removing the
// registered ones empties both maps and the graph.
TEST_F(PlayStreamMix, RemovingWhatIsNotRegisteredChangesNothing) {
  auto p = player(1);
  auto s = streamer(1);
  context.add_player("P", p);
  context.add_streamer("S", s);
  context.remove_player(player(1));
  context.remove_streamer(streamer(1));
  EXPECT_EQ(registry().players.size(), 1u);
  EXPECT_EQ(registry().streamers.size(), 1u);
  context.remove_player(p);
  context.remove_streamer(s);
  EXPECT_TRUE(registry().players.empty());
  EXPECT_TRUE(registry().streamers.empty());
  EXPECT_TRUE(registry().graph.sinks.empty());
}

// Skipped when SDL has no playback device. Playing is the starting state, and setting the same
// value twice leaves the device status as it was.
TEST_F(PlayStreamMix, AudioPlayingSwitchesOnlyOnAChange) {
  const media::AudioPlayDevice& device = *registry().graph.play_device;
  if (!device.has_device()) GTEST_SKIP() << "no playback device (SDL_AUDIODRIVER=dummy gives one)";
  const auto status = [&] { return SDL_GetAudioDeviceStatus(device.device_id()); };
  EXPECT_TRUE(context.is_audio_playing());
  EXPECT_EQ(status(), SDL_AUDIO_PLAYING);
  context.set_audio_playing(true);
  EXPECT_TRUE(context.is_audio_playing());
  EXPECT_EQ(status(), SDL_AUDIO_PLAYING);
  context.set_audio_playing(false);
  EXPECT_FALSE(context.is_audio_playing());
  EXPECT_EQ(status(), SDL_AUDIO_PAUSED);
  context.set_audio_playing(false);
  EXPECT_EQ(status(), SDL_AUDIO_PAUSED);
  context.set_audio_playing(true);
  EXPECT_TRUE(context.is_audio_playing());
  EXPECT_EQ(status(), SDL_AUDIO_PLAYING);
}

// Destroying the created context takes at least 500 ms, measured from reset() on the steady clock.
TEST(PlayStreamMixCreation, MadeWithOnePoolThreadAndWaitsWhenItGoes) {
  auto mix = DefaultPlayStreamContext::create();
  ASSERT_NE(mix, nullptr);
  const auto before = std::chrono::steady_clock::now();
  mix.reset();
  EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(500));
}

}  // namespace
