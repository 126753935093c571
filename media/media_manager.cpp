#include "media/media_manager.hpp"

#include <system_error>
#include <thread>

#include "media/media_manager_impl.hpp"

namespace corvan::media {

MediaManager::Impl::Impl(unsigned thread_count) : TaskScheduler(thread_count) {
  schedule_periodic([this] { update(); }, kUpdatePeriodNs);
}

MediaManager::Impl::~Impl() {
  stop_timed_tasks();
  // Objects let go during an update finish going while the pool still runs.
  releases_.wait_zero();
  // Node drivers wait for their posted tasks here, while the pool still runs.
  for (auto* list : {&devices, &splitters, &mixers}) {
    list->pending.clear();
    list->active.clear();
  }
  streamers.pending.clear();
  streamers.active.clear();
  players.pending.clear();
  players.active.clear();
}

// The user let the object go while its update ran: released here, on a
// worker, it would wait for its queued tasks, which need a worker too, and
// with every worker busy (a pool of one) that wait would never end. It goes
// on a thread of its own; the manager waits for such releases before its
// pool stops.
void MediaManager::Impl::release_off_the_pool(std::shared_ptr<void> object) {
  releases_.add();
  try {
    std::thread([this, object = std::move(object)]() mutable {
      object.reset();
      releases_.done();
    }).detach();
  } catch (const std::system_error&) {
    releases_.done();
    throw;
  }
}

template <class T>
void MediaManager::Impl::update_weak(UpdateList<std::weak_ptr<T>>& list) {
  list.take_pending();
  for (std::weak_ptr<T>& entry : list.active) {
    if (std::shared_ptr<T> object = entry.lock()) {
      object->update();
      if (object.use_count() == 1) release_off_the_pool(std::move(object));
    } else {
      list.dirty = true;
    }
  }
  if (list.dirty) {
    std::erase_if(list.active, [](const std::weak_ptr<T>& e) { return e.expired(); });
    list.dirty = false;
  }
}

template <class T>
void MediaManager::Impl::update_nodes(UpdateList<std::unique_ptr<ITaskScheduler>>& list) {
  list.take_pending();
  for (auto& entry : list.active) {
    entry->schedule_tasks();
    if (static_cast<NodeDriver<T>&>(*entry).finished()) list.dirty = true;
  }
  if (!list.dirty) return;
  // A finished driver goes once its posted tasks are done: destroying it
  // earlier would wait here for a task that may need this very worker.
  bool kept = false;
  std::erase_if(list.active, [&](const std::unique_ptr<ITaskScheduler>& e) {
    if (!static_cast<NodeDriver<T>&>(*e).finished()) return false;
    if (e->pending_count() == 0) return true;
    kept = true;
    return false;
  });
  list.dirty = kept;
}

void MediaManager::Impl::update() {
  update_weak(players);
  update_weak(streamers);
  update_nodes<AudioMixer>(mixers);
  update_nodes<AudioSplitter>(splitters);
  update_nodes<AudioPlayDevice>(devices);
}

MediaManager::MediaManager() : MediaManager(2) {}

MediaManager::MediaManager(unsigned thread_count) : impl_(std::make_unique<Impl>(thread_count)) {}

MediaManager::~MediaManager() = default;

std::shared_ptr<AudioMixer> MediaManager::create_audio_mixer(const std::shared_ptr<AudioRing>& output,
                                                             const AudioFormat& format) {
  auto mixer = std::make_shared<AudioMixer>(output, format, kMixerFrameSamples);
  impl_->mixers.add(std::make_unique<Impl::NodeDriver<AudioMixer>>(impl_.get(), mixer));
  return mixer;
}

std::shared_ptr<AudioSplitter> MediaManager::create_audio_splitter(const std::shared_ptr<AudioRing>& input,
                                                                   const AudioFormat& format) {
  auto splitter = std::make_shared<AudioSplitter>(input, format);
  impl_->splitters.add(std::make_unique<Impl::NodeDriver<AudioSplitter>>(impl_.get(), splitter));
  return splitter;
}

std::shared_ptr<AudioPlayDevice> MediaManager::create_audio_play_device(const AudioFormat& format) {
  auto device = std::make_shared<AudioPlayDevice>(format);
  impl_->devices.add(std::make_unique<Impl::NodeDriver<AudioPlayDevice>>(impl_.get(), device));
  return device;
}

std::shared_ptr<IMediaPlayer> MediaManager::create_media_player(const std::shared_ptr<IMediaSource>& source) {
  auto player = std::make_shared<MediaPlayerImpl>(impl_->shared_sources.tap(source), impl_.get());
  impl_->players.add(player);
  return player;
}

std::shared_ptr<IMediaStreamer> MediaManager::create_media_streamer(const std::shared_ptr<IMediaSink>& sink) {
  auto streamer = std::make_shared<MediaStreamerImpl>(sink, impl_.get());
  impl_->streamers.add(streamer);
  return streamer;
}

}  // namespace corvan::media
