#include "media/media_manager.hpp"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>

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
