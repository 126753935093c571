/*
 * Builds one audio graph and hangs players and streamers on it. AudioMixerWrap's mixer writes into
 * mix_out, whose splitter feeds two rings: device_in for the play device and stream_in.
 * PlayStreamRegistry puts a second splitter on stream_in that gives each streamer a ring of its
 * own. Each audio source of a player reaches the mixer through an AudioSink2, whose set_buffer
 * callback adds the source's ring as a mixer input. DefaultPlayStreamContext owns the media
 * manager, makes the registry with it and passes every interface call on to the registry.
 */
#include "media_assets/play_stream_mix.hpp"

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "foundation/log.hpp"
#include "foundation/quoted.hpp"
#include "media/audio_mixer.hpp"
#include "media/audio_play_device.hpp"
#include "media/audio_splitter.hpp"
#include "media/media_manager.hpp"

namespace corvan::k5 {

namespace {
// Sizes given to each AudioRing: the graph's own rings, a player source's ring when it has none
// yet, and each streamer's ring.
constexpr std::size_t kGraphRing = 5;
constexpr std::size_t kPlayerRing = 5;
constexpr std::size_t kStreamerRing = 10;
// Every ring of the graph carries planar float stereo at this rate; a streamer asking for another
// format gets no sound.
constexpr std::uint64_t kGraphRate = 48000;
constexpr auto kShutDownWait = std::chrono::milliseconds(500);
}  // namespace

// The ring is kept even when null; the graph's callback ignores a null ring, so it then adds no
// mixer input.
void AudioSink2::set_buffer(const std::shared_ptr<media::AudioRing>& ring) {
  buffer_ = ring;
  if (on_buffer) on_buffer(ring);
}

// ---------------------------------------------------------------------------
// The audio graph

AudioMixerWrap::AudioMixerWrap(media::MediaManager* manager_)
    : manager(manager_),
      format(media::audio_format::F32P_STEREO, kGraphRate),
      mix_out(std::make_shared<media::AudioRing>(kGraphRing)),
      device_in(std::make_shared<media::AudioRing>(kGraphRing)) {
  // The mixer and the splitter share mix_out: the mixer fills it and the splitter reads it.
  mixer = manager->create_audio_mixer(mix_out, format);
  splitter = manager->create_audio_splitter(mix_out, format);
  play_device = manager->create_audio_play_device(format);
  stream_in = std::make_shared<media::AudioRing>(kGraphRing);
  splitter->add_output(device_in, format);
  splitter->add_output(stream_in, format);
  play_device->set_input(device_in);
  // The device starts here, which is why the registry's audio_playing starts true.
  play_device->start();
}

AudioMixerWrap::~AudioMixerWrap() { sinks.clear(); }

std::shared_ptr<media::IAudioSink> AudioMixerWrap::create_audio_sink() {
  // The callback uses this graph's mixer, so a sink must not get its buffer after the graph is
  // destroyed.
  auto sink = std::make_shared<AudioSink2>([this](const std::shared_ptr<media::AudioRing>& ring) {
    if (ring) mixer->add_input(ring, format);
  });
  sinks.push_back(sink);
  return sink;
}

void AudioMixerWrap::remove_sink(const std::shared_ptr<media::IAudioSink>& sink) {
  if (!sink) return;
  if (auto ring = sink->buffer()) mixer->remove_input(ring);
  // Compares by pointer: only the very sink object given is dropped.
  std::erase_if(sinks, [&](const std::shared_ptr<AudioSink2>& held) { return held == sink; });
}

void AudioMixerWrap::remove_all_sinks() {
  for (const auto& sink : sinks) {
    if (auto ring = sink->buffer()) mixer->remove_input(ring);
  }
  sinks.clear();
}

// ---------------------------------------------------------------------------
// The registry

PlayStreamRegistry::PlayStreamRegistry(media::MediaManager* manager_) : manager(manager_), graph(manager_) {
  // Reads stream_in, the splitter's second output; graph is a member constructed before this body
  // runs.
  stream_splitter = manager->create_audio_splitter(graph.stream_in, graph.format);
  audio_playing = true;
}

PlayStreamRegistry::~PlayStreamRegistry() {
  // The streamers' splitter is released first, then the mixer inputs are removed; the graph itself
  // goes later with the members.
  stream_splitter.reset();
  graph.remove_all_sinks();
}

std::shared_ptr<media::IMediaPlayer> PlayStreamRegistry::add_player(
    std::string_view name, const std::shared_ptr<media::IMediaPlayer>& player) {
  auto [entry, added] = players.try_emplace(std::string(name), PlayerEntry{player, {}});
  (void)added;  // a name registered already keeps its player and gains the new one's sinks
  // A null player still leaves an entry under the name, with no sinks.
  if (!player) return player;
  // One sink per audio source: a player with two sources adds two mixer inputs.
  for (unsigned i = 0; i < player->audio_source_count(); ++i) {
    media::IAudioSource* source = player->audio_source(i);
    if (!source->buffer()) source->set_buffer(std::make_shared<media::AudioRing>(kPlayerRing));
    auto sink = graph.create_audio_sink();
    sink->set_buffer(source->buffer());
    entry->second.sinks.push_back(std::move(sink));
  }
  return player;
}

std::shared_ptr<media::IMediaStreamer> PlayStreamRegistry::add_streamer(
    std::string_view name, const std::shared_ptr<media::IMediaStreamer>& streamer) {
  auto [entry, added] = streamers.try_emplace(std::string(name), StreamerEntry{streamer, std::nullopt, nullptr, {}});
  (void)added;
  // As with players, the entry stays under the name but has no format, sink or buffer.
  if (!streamer || streamer->audio_sink_count() == 0) return streamer;
  streamer->set_audio_sink_active(0, true);
  const media::AudioFormat stream_format = streamer->audio_stream_info(0);
  const media::AudioFormat format(stream_format.info, stream_format.sample_rate);
  auto ring = std::make_shared<media::AudioRing>(kStreamerRing);
  try {
    // The ring becomes a splitter output only when the format matches the graph's.
    stream_splitter->add_output(ring, format);
  } catch (const std::invalid_argument&) {
    // The graph offers its own format only: this streamer records no sound.
    log_warn("Streamer {} Audio Format Not Supported", utils::quoted_excerpt(name));
    return streamer;
  }
  media::IAudioSink* sink = streamer->audio_sink(0);
  sink->set_buffer(ring);
  entry->second.format = format;
  entry->second.sink = sink;
  // Kept so that removal can take this ring out of the splitter; an entry without a buffer is
  // skipped there.
  entry->second.buffer = ring;
  return streamer;
}

void PlayStreamRegistry::remove_player(const std::shared_ptr<media::IMediaPlayer>& player) {
  std::optional<std::string> name;
  for (auto& [key, entry] : players) {
    if (entry.player != player) continue;
    for (const auto& sink : entry.sinks) graph.remove_sink(sink);
    name = key;
  }
  // The erase waits until after the loop, since erasing the visited element inside the range-for
  // would invalidate its iterator.
  if (name) players.erase(*name);
}

void PlayStreamRegistry::remove_streamer(const std::shared_ptr<media::IMediaStreamer>& streamer) {
  std::optional<std::string> name;
  for (auto& [key, entry] : streamers) {
    if (entry.streamer != streamer) continue;
    if (entry.buffer) stream_splitter->remove_output(entry.buffer);
    name = key;
  }
  if (name) streamers.erase(*name);
}

void PlayStreamRegistry::clear() {
  // Only registered inputs and outputs are removed; the mixer, splitters and play device stay
  // running.
  graph.remove_all_sinks();
  for (auto& [key, entry] : streamers) {
    if (entry.buffer) stream_splitter->remove_output(entry.buffer);
  }
  players.clear();
  streamers.clear();
}

void PlayStreamRegistry::set_audio_playing(bool on) {
  // Setting the current state again neither starts nor stops the device.
  if (on == audio_playing) return;
  if (on) {
    graph.play_device->start();
  } else {
    graph.play_device->stop();
  }
  audio_playing = on;
}

// ---------------------------------------------------------------------------
// The context

std::unique_ptr<IPlayStreamMix> DefaultPlayStreamContext::create() {
  return std::make_unique<DefaultPlayStreamContext>(1);
}

// manager_ is declared before registry_, so it exists when the registry gets its pointer and is
// destroyed after it.
DefaultPlayStreamContext::DefaultPlayStreamContext(unsigned thread_count)
    : manager_(std::make_unique<media::MediaManager>(thread_count)), registry_(manager_.get()) {}

// The wait runs in the body, before the registry and manager members are destroyed.
DefaultPlayStreamContext::~DefaultPlayStreamContext() { std::this_thread::sleep_for(kShutDownWait); }

std::shared_ptr<media::IMediaPlayer> DefaultPlayStreamContext::add_player(
    std::string_view name, const std::shared_ptr<media::IMediaPlayer>& player) {
  return registry_.add_player(name, player);
}

std::shared_ptr<media::IMediaStreamer> DefaultPlayStreamContext::add_streamer(
    std::string_view name, const std::shared_ptr<media::IMediaStreamer>& streamer) {
  return registry_.add_streamer(name, streamer);
}

void DefaultPlayStreamContext::remove_player(const std::shared_ptr<media::IMediaPlayer>& player) {
  registry_.remove_player(player);
}

void DefaultPlayStreamContext::remove_streamer(const std::shared_ptr<media::IMediaStreamer>& streamer) {
  registry_.remove_streamer(streamer);
}

void DefaultPlayStreamContext::clear() { registry_.clear(); }

bool DefaultPlayStreamContext::is_audio_playing() { return registry_.is_audio_playing(); }

void DefaultPlayStreamContext::set_audio_playing(bool on) { registry_.set_audio_playing(on); }

}  // namespace corvan::k5
