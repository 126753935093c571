#include "media/frames_processor.hpp"

namespace corvan::media {

FramesProcessor::FramesProcessor(TaskScheduler* scheduler, FramesBuffer* input, FramesBuffer* output)
    : input_cache_(input),
      input_(input),
      output_(output),
      queues_{TaskQueue2(scheduler, kQueueCapacity), TaskQueue2(scheduler, kQueueCapacity),
              TaskQueue2(scheduler, kQueueCapacity)} {
  input_->set_on_frame([this](bool is_video, unsigned index) { on_input_frame(is_video, index); });
}

FramesProcessor::~FramesProcessor() { wait_idle(); }

void FramesProcessor::wait_idle() {
  for (TaskQueue2& queue : queues_) queue.wait_idle();
}

void FramesProcessor::on_input_frame(bool is_video, unsigned index) {
  if (is_video) {
    schedule_video_frame(index);
    return;
  }
  if (auto frame = input_->try_pop_audio(index)) output_->push_audio(std::move(*frame), index);
}

void FramesProcessor::schedule_video_frame(unsigned index) {
  if (synchronous_) {
    process_video_frame(index);
    return;
  }
  // A refused run is lost; its frame stays in the input ring for the next run.
  const std::uint32_t queue = next_queue_.fetch_add(1) % kQueues;
  queues_[queue].add_task([this, index] { process_video_frame(index); });
}

void FramesProcessor::process_video_frame(unsigned index) {
  VideoFrame frame = input_cache_.next_frame(index);
  // Nothing fetched for this stream yet: there is no picture to filter or show.
  if (!frame.resource.payload) return;
  const std::uint64_t changes = filters_.changes();
  filters_.run(*frame.resource.payload);
  if (clone_frames_) {
    // A copy between different layouts cannot be made: the frame is dropped.
    ResourcePtr<Image> flipped = flipped_clone(frame.resource);
    if (!flipped.payload) return;
    frame.resource = std::move(flipped);
  }
  // Frames run on three queues side by side: one filtered before a change of
  // the chain can come out after one filtered since, and would bring the old
  // filters' picture back for a frame. It is dropped.
  std::lock_guard lock(handed_on_mutex_);
  if (handed_on_changes_.size() <= index) handed_on_changes_.resize(index + 1, 0);
  if (changes < handed_on_changes_[index]) return;
  handed_on_changes_[index] = changes;
  output_->push_video(std::move(frame), index);
}

}  // namespace corvan::media
