#pragma once
// A media player with no sources that stays stopped and does nothing it is
// asked: for a test that needs a player listed or shown, and a base for one
// that watches or changes a few calls.

#include <cstddef>

#include "media/interfaces.hpp"

namespace corvan::test {

class StillPlayer : public media::IMediaPlayer {
 public:
  std::size_t video_source_count() override { return 0; }
  media::IVideoSource* video_source(unsigned) override { return nullptr; }
  std::size_t audio_source_count() override { return 0; }
  media::IAudioSource* audio_source(unsigned) override { return nullptr; }
  void reserved_operation() override {}
  void play() override {}
  void pause() override {}
  void stop() override {}
  bool is_playing() override { return false; }
  bool is_paused() override { return false; }
  bool is_stopped() override { return true; }
};

}  // namespace corvan::test
