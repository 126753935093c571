// The service interfaces can be implemented by the UI's test doubles as they stand.
#include <gtest/gtest.h>

#include "app/app_service.hpp"
#include "app/stream_info.hpp"
#include "app/window_service.hpp"

namespace corvan::k5 {
namespace {

TEST(ServiceRecords, StreamInfoCarriesItsFormats) {
  const VideoStreamInfo video;
  EXPECT_EQ(video.format, utils::pix::YUV420P);
  const AudioStreamInfo audio;
  EXPECT_EQ(audio.format, media::AudioInfo{});
}

}  // namespace
}  // namespace corvan::k5
