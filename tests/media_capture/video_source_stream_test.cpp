// The window source's stream and its frame-receive task, fed by a capture of
// the test's own whose every grab is numbered.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "media/screen/win_source.hpp"
#include "media_capture/capture_wait.hpp"

namespace {

using namespace corvan;
using capture_test::eventually;

// Each grab is a 2 x 1 image whose first byte is the grab's number (from 1);
// with `empty`, grabs find nothing waiting.
class NumberedCapture : public screen::IScreenCapture {
 public:
  utils::ImgSize size() override { return {2, 1}; }
  utils::Image<> grab() override {
    if (empty) return utils::Image<>({0, 0}, utils::pix::RGBA8);
    utils::Image<> image({2, 1}, utils::pix::RGBA8);
    image.data[0] = static_cast<std::uint8_t>(++grabs);
    return image;
  }
  void start() override {}
  void stop() override {}
  bool is_capturing() override { return true; }
  std::atomic<int> grabs{0};
  std::atomic<bool> empty{false};
};

std::vector<int> read_numbers(screen::VideoSourceStream& stream, std::size_t count) {
  std::vector<int> numbers;
  eventually([&] {
    auto result = stream.read();
    if (result.status == media::read_frame) numbers.push_back(result.frame->resource.payload->data[0]);
    return numbers.size() >= count;
  });
  return numbers;
}

class StreamTest : public ::testing::Test {
 protected:
  std::atomic<std::uint64_t> start_us{0};
  screen::VideoSourceStream stream{[] { return utils::ImgSize{7, 5}; }, [this] { return start_us.load(); }};
  std::shared_ptr<NumberedCapture> capture = std::make_shared<NumberedCapture>();
};

TEST_F(StreamTest, WithoutACaptureNothingIsRead) {
  EXPECT_EQ(stream.stream_id(), 0u);
  EXPECT_EQ(stream.size(), (utils::ImgSize{7, 5}));
  EXPECT_FALSE(stream.optional_value_a());
  EXPECT_FALSE(stream.optional_value_b());
  EXPECT_FALSE(stream.optional_value_c());
  std::this_thread::sleep_for(std::chrono::milliseconds(70));  // two turns of the task
  const auto result = stream.read();
  EXPECT_EQ(result.status, media::read_no_frame);
  EXPECT_FALSE(result.frame);
}

TEST_F(StreamTest, EveryGrabBecomesOneStampedFrame) {
  start_us = media::now_us();
  stream.set_source_capture(capture);
  const std::vector<int> numbers = read_numbers(stream, 3);
  ASSERT_EQ(numbers.size(), 3u);
  EXPECT_LT(numbers[0], numbers[1]);
  EXPECT_LT(numbers[1], numbers[2]);
  auto result = stream.read();
  ASSERT_TRUE(eventually([&] { return (result = stream.read()).status == media::read_frame; }));
  const std::uint64_t elapsed = media::now_us() - start_us;
  EXPECT_LE(result.frame->meta.pts, elapsed) << "stamped with the time since the start";
  EXPECT_GT(result.frame->meta.pts, 0u);
  EXPECT_EQ(result.frame->meta.format, utils::pix::RGBA8);
}

TEST_F(StreamTest, EmptyGrabsGiveNoFrames) {
  capture->empty = true;
  stream.set_source_capture(capture);
  std::this_thread::sleep_for(std::chrono::milliseconds(70));
  EXPECT_EQ(stream.read().status, media::read_no_frame);
}

TEST_F(StreamTest, TheRingKeepsTheFiveNewestEntries) {
  stream.set_source_capture(capture);
  ASSERT_TRUE(eventually([&] { return capture->grabs >= 9; }));
  capture->empty = true;  // what is in the ring now stays the newest
  const int last = capture->grabs;
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  std::vector<int> numbers;
  for (int i = 0; i < 5; ++i) {
    auto result = stream.read();
    if (result.status == media::read_frame) numbers.push_back(result.frame->resource.payload->data[0]);
  }
  // The entries after the last grab are empty ones; the ring holds at most 5.
  ASSERT_FALSE(numbers.empty());
  EXPECT_LE(numbers.size(), 5u);
  EXPECT_EQ(numbers.back(), last);
  EXPECT_GT(numbers.front(), last - 5);
}

TEST_F(StreamTest, FrameSkipRepeatsEachGrabbedImage) {
  stream.set_frame_skip(2);
  stream.set_source_capture(capture);
  const std::vector<int> numbers = read_numbers(stream, 7);
  // Each grab stands for three entries in a row; reading may start inside a run.
  ASSERT_EQ(numbers.size(), 7u);
  std::vector<int> runs;
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    if (i == 0 || numbers[i] != numbers[i - 1]) runs.push_back(0);
    ++runs.back();
  }
  for (std::size_t i = 1; i + 1 < runs.size(); ++i) EXPECT_EQ(runs[i], 3) << "run " << i;
  // One grab per run, each the next: the capture is not grabbed for the repeats.
  ASSERT_GE(runs.size(), 3u);
  std::vector<int> grabbed;
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    if (i == 0 || numbers[i] != numbers[i - 1]) grabbed.push_back(numbers[i]);
  }
  for (std::size_t i = 1; i < grabbed.size(); ++i) EXPECT_EQ(grabbed[i], grabbed[i - 1] + 1) << "run " << i;
}

TEST_F(StreamTest, DroppingTheCaptureEndsTheFrames) {
  stream.set_source_capture(capture);
  ASSERT_EQ(read_numbers(stream, 1).size(), 1u);
  stream.set_source_capture(nullptr);
  EXPECT_EQ(stream.read().status, media::read_no_frame);
}

}  // namespace
