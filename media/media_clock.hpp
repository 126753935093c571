#pragma once
// The one time base of the media engine and the play clock every player,
// streamer, reader and writer carries its play state in.

#include <atomic>
#include <cstdint>

namespace corvan::media {

// Steady-clock nanoseconds; every media component stamps and compares times
// with it (in nanoseconds, or in whole microseconds).
std::int64_t now_ns();
inline std::uint64_t now_us() { return static_cast<std::uint64_t>(now_ns()) / 1000; }

// Replaces the time base (tests drive time by hand); nullptr restores the
// steady clock. The function is read on every time query from any thread.
using TimeSource = std::int64_t (*)();
void set_time_source(TimeSource source);

enum class PlayState : std::int32_t { playing = 0, paused = 1, stopped = 2 };

// The fields are atomics without ordering: the owner changes the state on
// the driving thread while media tasks read the position, and a read during a
// change may see the old or the new values.
struct MediaClock {
  std::atomic<std::uint64_t> start_us{now_us()};
  std::atomic<std::uint64_t> pause_us{0};
  std::atomic<PlayState> state{PlayState::stopped};
  std::atomic<std::uint64_t> offset_us{0};

  void play() {
    const std::uint64_t now = now_us();
    const PlayState was = state.load(std::memory_order_relaxed);
    if (was == PlayState::paused) {
      start_us.store(start_us.load(std::memory_order_relaxed) + now - pause_us.load(std::memory_order_relaxed),
                     std::memory_order_relaxed);
    } else if (was == PlayState::stopped) {
      start_us.store(now, std::memory_order_relaxed);
      pause_us.store(0, std::memory_order_relaxed);
    }
    state.store(PlayState::playing, std::memory_order_relaxed);
  }
  void pause() {
    state.store(PlayState::paused, std::memory_order_relaxed);
    pause_us.store(now_us(), std::memory_order_relaxed);
  }
  void stop() { state.store(PlayState::stopped, std::memory_order_relaxed); }
  // Keeps running while paused; only play after a pause takes the paused time out.
  std::uint64_t position() const {
    return now_us() + offset_us.load(std::memory_order_relaxed) - start_us.load(std::memory_order_relaxed);
  }
  void set_offset(std::uint64_t offset) { offset_us.store(offset, std::memory_order_relaxed); }
  PlayState current() const { return state.load(std::memory_order_relaxed); }
  bool is_playing() const { return current() == PlayState::playing; }
  bool is_paused() const { return current() == PlayState::paused; }
  bool is_stopped() const { return current() == PlayState::stopped; }
};

}  // namespace corvan::media
