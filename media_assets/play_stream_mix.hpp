/*
 * IPlayStreamMix is the interface; DefaultPlayStreamContext implements it by owning a MediaManager
 * and a PlayStreamRegistry and passing each call on. The registry keys players and streamers by
 * name in its maps, owns the AudioMixerWrap graph, and adds a splitter of its own for the
 * streamers. AudioSink2 is the adaptor through which a player's audio ring becomes a mixer input.
 */
#pragma once
// The play-stream mix: the audio of every registered player summed by a
// mixer, played on the default audio device and offered to every registered
// streamer. Its audio nodes run on a media manager of its own (one thread).

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "media/frame.hpp"
#include "media/interfaces.hpp"
#include "media/lock_buffer.hpp"

namespace corvan::media {
// Declared only: they are held through shared_ptr, so their definitions are needed only in the
// source file.
class MediaManager;
class AudioMixer;
class AudioSplitter;
class AudioPlayDevice;
}  // namespace corvan::media

namespace corvan::k5 {

class IPlayStreamMix {
 public:
  virtual ~IPlayStreamMix() = default;
  // Returns the pointer it was given, null included; the name is the key of the entry.
  virtual std::shared_ptr<media::IMediaPlayer> add_player(std::string_view name,
                                                          const std::shared_ptr<media::IMediaPlayer>& player) = 0;
  virtual std::shared_ptr<media::IMediaStreamer> add_streamer(
      std::string_view name, const std::shared_ptr<media::IMediaStreamer>& streamer) = 0;
  // Found by pointer identity, not by name.
  virtual void remove_player(const std::shared_ptr<media::IMediaPlayer>& player) = 0;
  virtual void remove_streamer(const std::shared_ptr<media::IMediaStreamer>& streamer) = 0;
  virtual void clear() = 0;
  virtual bool is_audio_playing() = 0;
  // Starts or stops the play device; registration of players and streamers is unaffected.
  virtual void set_audio_playing(bool on) = 0;
};

// Introduces a player's audio buffer to the mixer; never touches frames itself.
class AudioSink2 : public media::IAudioSink {
 public:
  using BufferCallback = std::function<void(const std::shared_ptr<media::AudioRing>&)>;
  // The callback may be empty; set_buffer then only stores the ring.
  explicit AudioSink2(BufferCallback callback) : on_buffer(std::move(callback)) {}

  // Always reports playing and drops written frames, since the mixer reads the ring directly.
  bool is_playing() override { return true; }
  bool is_paused() override { return false; }
  bool is_stopped() override { return false; }
  void write(media::AudioFrame&&) override {}
  void set_buffer(const std::shared_ptr<media::AudioRing>& ring) override;
  // The ring last given to set_buffer, or null before any.
  std::shared_ptr<media::AudioRing> buffer() override { return buffer_; }
  void drain() override {}

 private:
  BufferCallback on_buffer;
  std::shared_ptr<media::AudioRing> buffer_;
};

// The audio graph: mixer -> splitter -> (play device, streamers' splitter).
class AudioMixerWrap {
 public:
  explicit AudioMixerWrap(media::MediaManager* manager);
  ~AudioMixerWrap();
  AudioMixerWrap(const AudioMixerWrap&) = delete;
  AudioMixerWrap& operator=(const AudioMixerWrap&) = delete;

  // A sink whose buffer becomes one of the mixer's inputs.
  std::shared_ptr<media::IAudioSink> create_audio_sink();
  // Drops the sink and takes its buffer out of the mixer's inputs.
  void remove_sink(const std::shared_ptr<media::IAudioSink>& sink);
  void remove_all_sinks();

  // Not owned here.
  media::MediaManager* manager;
  media::AudioFormat format;
  // Output of the mixer and input of the splitter.
  std::shared_ptr<media::AudioRing> mix_out;
  std::shared_ptr<media::AudioRing> device_in;
  std::shared_ptr<media::AudioMixer> mixer;
  std::shared_ptr<media::AudioSplitter> splitter;
  std::shared_ptr<media::AudioPlayDevice> play_device;
  // The splitter's second output, read by the registry's streamer splitter.
  std::shared_ptr<media::AudioRing> stream_in;
  // Holds every sink made, so they live until removed.
  std::vector<std::shared_ptr<AudioSink2>> sinks;
};

struct PlayerEntry {
  std::shared_ptr<media::IMediaPlayer> player;
  // One sink per audio source of the player.
  std::vector<std::shared_ptr<media::IAudioSink>> sinks;
};

struct StreamerEntry {
  std::shared_ptr<media::IMediaStreamer> streamer;
  // Format, sink and buffer stay empty when the streamer takes no sound from the graph.
  std::optional<media::AudioFormat> format;
  // Points into the streamer, which this entry holds alive.
  media::IAudioSink* sink = nullptr;
  std::shared_ptr<media::AudioRing> buffer;
};

class PlayStreamRegistry {
 public:
  explicit PlayStreamRegistry(media::MediaManager* manager);
  ~PlayStreamRegistry();

  std::shared_ptr<media::IMediaPlayer> add_player(std::string_view name,
                                                  const std::shared_ptr<media::IMediaPlayer>& player);
  std::shared_ptr<media::IMediaStreamer> add_streamer(std::string_view name,
                                                      const std::shared_ptr<media::IMediaStreamer>& streamer);
  void remove_player(const std::shared_ptr<media::IMediaPlayer>& player);
  void remove_streamer(const std::shared_ptr<media::IMediaStreamer>& streamer);
  void clear();
  bool is_audio_playing() const { return audio_playing; }
  void set_audio_playing(bool on);

  media::MediaManager* manager;
  // The transparent comparator allows lookups by a string_view without making a std::string.
  std::map<std::string, StreamerEntry, std::less<>> streamers;
  std::map<std::string, PlayerEntry, std::less<>> players;
  // Declared before stream_splitter, which is built from graph.stream_in.
  AudioMixerWrap graph;
  std::shared_ptr<media::AudioSplitter> stream_splitter;
  // Mirrors whether the play device was last started or stopped.
  bool audio_playing = true;
};

class DefaultPlayStreamContext : public IPlayStreamMix {
 public:
  static std::unique_ptr<IPlayStreamMix> create();
  explicit DefaultPlayStreamContext(unsigned thread_count);
  // Waits 500 ms first, so that audio under way drains.
  ~DefaultPlayStreamContext() override;

  std::shared_ptr<media::IMediaPlayer> add_player(std::string_view name,
                                                  const std::shared_ptr<media::IMediaPlayer>& player) override;
  std::shared_ptr<media::IMediaStreamer> add_streamer(std::string_view name,
                                                      const std::shared_ptr<media::IMediaStreamer>& streamer) override;
  void remove_player(const std::shared_ptr<media::IMediaPlayer>& player) override;
  void remove_streamer(const std::shared_ptr<media::IMediaStreamer>& streamer) override;
  void clear() override;
  bool is_audio_playing() override;
  void set_audio_playing(bool on) override;

  // Direct access to the registry's maps and graph.
  PlayStreamRegistry& registry() { return registry_; }

 private:
  std::unique_ptr<media::MediaManager> manager_;
  PlayStreamRegistry registry_;
};

}  // namespace corvan::k5
