#pragma once
// Takes each fetched video frame of a player through the filter list on one
// of three serial queues into the processed-frames buffer; fetched audio
// moves on at once.

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "media/filter_list.hpp"
#include "media/frames_buffer.hpp"
#include "media/task_queue.hpp"

namespace corvan::media {

class FramesProcessor {
 public:
  static constexpr std::uint32_t kQueueCapacity = 5;
  static constexpr std::uint32_t kQueues = 3;

  FramesProcessor(TaskScheduler* scheduler, FramesBuffer* input, FramesBuffer* output);
  ~FramesProcessor();

  void on_input_frame(bool is_video, unsigned index);
  void schedule_video_frame(unsigned index);
  void process_video_frame(unsigned index);
  void set_clone_frames(bool clone) { clone_frames_ = clone; }
  void set_synchronous(bool synchronous) { synchronous_ = synchronous; }
  FilterList& filters() { return filters_; }
  // Returns once none of the three queues has a pending task.
  void wait_idle();

 private:
  LastFrameCache input_cache_;
  FramesBuffer* input_;
  FramesBuffer* output_;
  FilterList filters_;
  std::atomic<bool> clone_frames_{false};
  std::atomic<std::uint32_t> next_queue_{0};
  std::atomic<bool> synchronous_{false};
  std::array<TaskQueue2, kQueues> queues_;
  // Per video stream, the filter chain's change count of the newest frame
  // handed on (see process_video_frame).
  std::mutex handed_on_mutex_;
  std::vector<std::uint64_t> handed_on_changes_;
};

}  // namespace corvan::media
