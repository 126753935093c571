/*
 * Holds the manager's private side, which is itself the task scheduler and keeps one update list
 * per kind of object. The factories put players and streamers in as weak references and audio
 * nodes in as owned drivers, always into a list's pending queue under its mutex. Each periodic
 * update then moves those entries into the active list and walks them. The specializations at the
 * end give the driver template each node kind's work call and its test, which is should_skip, or
 * input_empty for the splitter.
 */
#pragma once
// The media manager's scheduler and update lists.

#include <algorithm>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "media/audio_mixer.hpp"
#include "media/audio_play_device.hpp"
#include "media/audio_splitter.hpp"
#include "media/media_manager.hpp"
#include "media/media_player.hpp"
#include "media/media_streamer.hpp"
#include "media/remove_task_scheduler.hpp"
#include "media/shared_source.hpp"
#include "media/task_queue.hpp"
#include "media/task_scheduler.hpp"

namespace corvan::media {

class MediaManager::Impl : public TaskScheduler {
 public:
  template <class T>
  struct ProcessU;
  template <class T>
  struct SkipProcessU;

  template <class T>
  using NodeDriver = IRemoveTaskScheduler<T, ProcessU<T>, SkipProcessU<T>>;

  // Entries registered by the factories wait in `pending` until the next
  // update takes them over; only the update touches `active`.
  template <class Entry>
  struct UpdateList {
    std::vector<Entry> active;
    std::deque<Entry> pending;
    // Set when an active entry has expired or finished, so the update runs its erase pass; node
    // lists keep it set while a finished driver still has pending tasks.
    bool dirty = false;
    std::mutex pending_mutex;

    void add(Entry entry) {
      std::lock_guard lock(pending_mutex);
      pending.push_back(std::move(entry));
    }
    // Runs only at the start of an update, so factories on other threads never touch active while
    // it is being walked.
    void take_pending() {
      std::lock_guard lock(pending_mutex);
      while (!pending.empty()) {
        active.push_back(std::move(pending.front()));
        pending.pop_front();
      }
    }
  };

  explicit Impl(unsigned thread_count);
  ~Impl() override;

  void update();

  UpdateList<std::weak_ptr<MediaPlayerImpl>> players;
  UpdateList<std::weak_ptr<MediaStreamerImpl>> streamers;
  UpdateList<std::unique_ptr<ITaskScheduler>> mixers;
  UpdateList<std::unique_ptr<ITaskScheduler>> splitters;
  UpdateList<std::unique_ptr<ITaskScheduler>> devices;
  // Each player reads a live source through a tap: one source can feed several players.
  SharedSources shared_sources;

 private:
  template <class T>
  void update_weak(UpdateList<std::weak_ptr<T>>& list);
  void release_off_the_pool(std::shared_ptr<void> object);

  // Counts objects being released on their own threads; the destructor waits for zero before the
  // pool stops.
  TaskCounter releases_;
  template <class T>
  static void update_nodes(UpdateList<std::unique_ptr<ITaskScheduler>>& list);
};

template <>
struct MediaManager::Impl::ProcessU<AudioMixer> {
  void operator()(AudioMixer& node) const { node.process(); }
};
template <>
struct MediaManager::Impl::SkipProcessU<AudioMixer> {
  bool operator()(AudioMixer& node) const { return node.should_skip(); }
};
template <>
struct MediaManager::Impl::ProcessU<AudioSplitter> {
  void operator()(AudioSplitter& node) const { node.process(); }
};
template <>
struct MediaManager::Impl::SkipProcessU<AudioSplitter> {
  bool operator()(AudioSplitter& node) const { return node.input_empty(); }
};
template <>
struct MediaManager::Impl::ProcessU<AudioPlayDevice> {
  void operator()(AudioPlayDevice& node) const { node.process(); }
};
template <>
struct MediaManager::Impl::SkipProcessU<AudioPlayDevice> {
  bool operator()(AudioPlayDevice& node) const { return node.should_skip(); }
};

}  // namespace corvan::media
