#include "media/media_manager.hpp"

#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>

#include "media/audio_mixer.hpp"
#include "media/audio_play_device.hpp"
#include "media/audio_splitter.hpp"
#include "media_fakes.hpp"

namespace {

using namespace media_test;

// Each streamer's sink records when the periodic update reaches it.
class UpdateOrder {
 public:
  std::shared_ptr<FakeSink> sink(char name) {
    auto sink = std::make_shared<FakeSink>(0, 0);
    sink->on_busy_query = [this, name] {
      std::lock_guard lock(mutex_);
      order_.push_back(name);
    };
    return sink;
  }
  std::string order() {
    std::lock_guard lock(mutex_);
    return order_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    order_.clear();
  }

 private:
  std::mutex mutex_;
  std::string order_;
};

TEST(MediaManager, UpdatesObjectsInCreationOrderAndForgetsReleasedOnes) {
  UpdateOrder updates;
  MediaManager manager(1);
  auto a = manager.create_media_streamer(updates.sink('A'));
  auto b = manager.create_media_streamer(updates.sink('B'));
  auto c = manager.create_media_streamer(updates.sink('C'));
  ASSERT_TRUE(eventually([&] { return updates.order().find("ABCABC") != std::string::npos; }))
      << "order seen: " << updates.order();
  b.reset();
  updates.clear();
  ASSERT_TRUE(eventually([&] { return updates.order().find("ACAC") != std::string::npos; }))
      << "order seen: " << updates.order();
  EXPECT_EQ(updates.order().find('B'), std::string::npos);
}

// The user lets a streamer go while the manager's update holds it, on a
// pool of one worker: its release waits for its own queued task, which only
// a worker can run, so it must not be released on that worker.
TEST(MediaManager, AStreamerLetGoDuringItsUpdateIsReleasedWithOneWorker) {
  MediaManager manager(1);
  std::promise<void> entered, let_go;
  const std::shared_future<void> go = let_go.get_future().share();
  std::atomic<bool> armed{true};
  auto sink = std::make_shared<FakeSink>(0, 0);
  sink->on_busy_query = [&] {
    if (!armed.exchange(false)) return;
    entered.set_value();
    go.wait();
  };
  auto streamer = manager.create_media_streamer(sink);
  const std::weak_ptr<IMediaStreamer> watch = streamer;
  ASSERT_EQ(entered.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
  streamer.reset();  // the update's own reference is the last one now
  let_go.set_value();
  EXPECT_TRUE(eventually([&] { return watch.expired(); })) << "the streamer was released";
}

TEST(MediaManager, PlayersFetchAndFilterOnThePool) {
  MediaManager manager;
  VideoFramePool pool;
  auto source = std::make_shared<FakeSource>(std::set<int>{kLiveSource}, std::vector<utils::ImgSize>{{4, 4}});
  auto player = manager.create_media_player(source);
  player->video_source(0)->add_filter(std::make_unique<AddFilter>(3));
  source->video(0).queue(make_video_frame(pool, {4, 4}, 0, 1));
  player->play();
  std::optional<VideoFrame> shown;
  ASSERT_TRUE(eventually([&] { return (shown = player->video_source(0)->current_frame()).has_value(); }))
      << "no processed frame reached the video source";
  EXPECT_EQ(shown->resource.payload->data[0], 4);
  player->stop();
}

TEST(MediaManager, AudioGraphRunsFromMixerToDevice) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  MediaManager manager(1);
  auto mixed = std::make_shared<AudioRing>(5);
  auto split = std::make_shared<AudioRing>(5);
  auto mixer = manager.create_audio_mixer(mixed, kWorking);
  auto splitter = manager.create_audio_splitter(mixed, kWorking);
  splitter->add_output(split, kWorking);
  auto device = manager.create_audio_play_device(kWorking);
  device->set_input(split);
  ASSERT_TRUE(device->has_device());
  ASSERT_TRUE(eventually([&] { return SDL_GetQueuedAudioSize(device->device_id()) >= 2 * 8192; }))
      << "mixed silence never reached the device";
  // Released nodes are let go by the next updates; the manager must not hold them.
  std::weak_ptr<AudioMixer> watch = mixer;
  mixer.reset();
  ASSERT_TRUE(eventually([&] { return watch.expired(); }));
}

}  // namespace
