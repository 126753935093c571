/*
 * Records GPU work on a Direct3D deferred context and replays it on the worker executor. begin
 * takes a budget unit and creates a DeferredJobs, whose context, tank and draw state serve the
 * recording; end turns the recording into a command list. submit or submit_with_callback hands the
 * jobs and the unit to the worker, leaving the context with neither. There execute runs the
 * pre-jobs, then the command list under the device mutex, then the post-jobs, which set the
 * futures that copies and read-backs returned. finish runs after the unit is released.
 */
#include "backend/graph/deferred_context.hpp"

#include <spdlog/logger.h>

#include <array>
#include <exception>
#include <mutex>
#include <stdexcept>

#include "backend/device/async_texture.hpp"
#include "backend/device/errors.hpp"
#include "backend/device/mesh_manager.hpp"
#include "backend/device/pipeline_manager.hpp"
#include "backend/device/texture_manager.hpp"
#include "backend/graph/descriptor_set.hpp"
#include "backend/graph/failure_log.hpp"
#include "backend/graph/worker_executor.hpp"
#include "foundation/loggers.hpp"

namespace corvan::backend {

// ---------------------------------------------------------------- jobs

DeferredJobs::DeferredJobs(DeviceDX11* device)
    : device(device),
      context([device] {
        // Made in the initializer list so draw_state, declared later, gets the created context.
        // draw_state also keeps the addresses of tank and pipeline_source, which stay put because
        // DeferredJobs can be neither copied nor moved.
        winrt::com_ptr<ID3D11DeviceContext> created;
        check_hr_with_trace(device->d3d_device()->CreateDeferredContext(0, created.put()),
                            "Deferred Context Creation Error");
        return created;
      }()),
      tank(),
      pipeline_source(),
      draw_state(device, &pipeline_source, context, &tank) {}

void DeferredJobs::execute() {
  // Each job is taken off the queue before it runs. A throwing job ends execute: the command list
  // and the remaining jobs do not run, and post_recording hands the exception to finish.
  while (!pre_jobs.empty()) {
    auto job = std::move(pre_jobs.front());
    pre_jobs.pop_front();
    job();
  }
  {
    DevGroup& group = device->dev_group();
    std::lock_guard lock(group.mutex);
    // FALSE clears the immediate context's state after the list, so state set by the list does not
    // carry over into later immediate work.
    group.context->ExecuteCommandList(command_list.get(), FALSE);
    list_executed.store(true, std::memory_order_release);
  }
  // Post-jobs run after the lock is released; the read-back job of read_image_view takes the same
  // mutex itself.
  while (!post_jobs.empty()) {
    auto job = std::move(post_jobs.front());
    post_jobs.pop_front();
    job();
  }
}

std::future<bool> DeferredJobs::copy_image_view(const ImageView& source, const ImageView& destination) {
  TextureManager& textures = device->texture_manager();
  ID3D11Texture2D* src = textures.at(source.texture->id).resource.get();
  ID3D11Texture2D* dst = textures.at(destination.texture->id).resource.get();
  // The check runs before anything is recorded, so a view whose texture has no levels records no
  // copy.
  if (destination.texture->levels.empty()) throw std::out_of_range("invalid vector subscript");
  // Subresource index `level` with a null box copies the whole source level to offset 0 of the
  // destination level.
  context->CopySubresourceRegion(dst, destination.level, 0, 0, 0, src, source.level, nullptr);
  auto promise = std::make_shared<std::promise<bool>>();
  auto future = promise->get_future();
  // The future becomes true only once the worker has executed the list, because a post-job sets
  // the promise.
  post_jobs.emplace_back([promise] { promise->set_value(true); });
  return future;
}

std::future<ImageList> DeferredJobs::read_image_view(const ImageView& view) {
  TexData& record = device->texture_manager().at(view.texture->id);
  // The read gets this recording's pre_jobs and tank. prepare and run record it on the deferred
  // context now, and the post-job below collects the results.
  auto read = std::make_shared<AsyncTextureRead>(pre_jobs, tank, device->d3d_device(), record, view.level);
  read->prepare();
  read->run(context.get());
  auto promise = std::make_shared<std::promise<ImageList>>();
  auto future = promise->get_future();
  DeviceDX11* owner = device;
  post_jobs.emplace_back([owner, read, promise] {
    // A failed read reaches the reader's future; it never stops the worker.
    try {
      std::vector<utils::Image<>> images;
      {
        // Mapping the staging copy uses the immediate context.
        DevGroup& group = owner->dev_group();
        std::lock_guard lock(group.mutex);
        images = read->read_results();
      }
      promise->set_value(to_image_list(std::move(images)));
    } catch (...) {
      promise->set_exception(std::current_exception());
    }
  });
  return future;
}

// ---------------------------------------------------------------- context lifecycle

DeferredContextImpl::~DeferredContextImpl() = default;

DeferredJobs& DeferredContextImpl::jobs() {
  // jobs_ is empty before begin and again after submit moves it to the worker, so any recording
  // call outside that span fails here.
  if (!jobs_) fail<excpt::InvalidFlowError>("Deferred Ctx not Recording");
  return *jobs_;
}

const winrt::com_ptr<ID3D11DeviceContext>& DeferredContextImpl::recording_context() { return jobs().context; }

void DeferredContextImpl::set_pipeline_source(const PipelineSource& source) { jobs().pipeline_source = source; }

void DeferredContextImpl::begin() {
  // begun_ is set before the state check, and no method here clears it, so a second begin always
  // fails with this error.
  if (begun_) fail<excpt::InvalidConfigError>("Def Context Begin Already Called");
  begun_ = true;
  if (state_ != DeferredState::ready && state_ != DeferredState::submitted) {
    fail<excpt::InvalidFlowError>("Deferred Ctx Current State is not Ready");
  }
  state_ = DeferredState::recording;
  // The unit goes back with this context if the recording is never submitted.
  unit_ = device_->deferred_budget().take();
  jobs_ = std::make_shared<DeferredJobs>(device_);
}

void DeferredContextImpl::end() {
  if (ended_) fail<excpt::InvalidConfigError>("Def Context End Check");
  if (!begun_) fail<excpt::InvalidConfigError>("Def Context End Check 2");
  ended_ = true;
  DeferredJobs& recording = jobs();
  winrt::com_ptr<ID3D11CommandList> list;
  // FALSE resets the deferred context's state after finishing. Any result other than S_OK throws,
  // leaving ended_ true and no command list.
  if (recording.context->FinishCommandList(FALSE, list.put()) != S_OK) {
    fail<excpt::ResourceAllocationError>("Cmd List not created");
  }
  recording.command_list = std::move(list);
  state_ = DeferredState::ended;
}

void DeferredContextImpl::post_recording(std::function<void(std::exception_ptr)> finish) {
  struct Submission {
    std::shared_ptr<DeferredJobs> jobs;
    DeferredBudget::Unit unit;
    std::function<void(std::exception_ptr)> finish;
  };
  // The jobs, the unit and finish move into one shared bundle that the posted task captures. jobs_
  // and unit_ are empty afterwards, and the recording lives until the worker drops it.
  auto submission = std::make_shared<Submission>(Submission{std::move(jobs_), std::move(unit_), std::move(finish)});
  device_->worker_executor().post([submission] {
    std::exception_ptr failure;
    // A failure from execute is caught, so the unit is still released and finish still runs.
    try {
      submission->jobs->execute();
    } catch (...) {
      failure = std::current_exception();
    }
    // The device mutex is released here; only now is the budget touched.
    submission->unit.release();
    submission->finish(failure);
    // The recording's resources go with the job, after the waiter was told.
    submission->jobs.reset();
  });
}

std::future<void> DeferredContextImpl::submit() {
  if (submitted_) fail<excpt::InvalidConfigError>("Def Context Submit Check 1");
  if (!begun_) fail<excpt::InvalidConfigError>("Def Context Submit Check 2");
  // The order is begin, end, submit, and each of the three is accepted once.
  if (!ended_) fail<excpt::InvalidFlowError>("Def Context Submit before End");
  submitted_ = true;
  auto promise = std::make_shared<std::promise<void>>();
  auto future = promise->get_future();
  // The future receives the execution's exception, or completes once the worker has run the
  // pre-jobs, the list and the post-jobs and released the unit.
  post_recording([promise](std::exception_ptr failure) {
    if (failure) {
      promise->set_exception(failure);
    } else {
      promise->set_value();
    }
  });
  // The worker may already be running the recording when this state is set.
  state_ = DeferredState::submitted;
  return future;
}

void DeferredContextImpl::submit_with_callback(const std::function<void()>& callback) {
  if (submitted_) fail<excpt::InvalidConfigError>("Def Context Submit Callback Check 1");
  if (!begun_) fail<excpt::InvalidConfigError>("Def Context Submit Callback Check 2");
  if (!ended_) fail<excpt::InvalidFlowError>("Def Context Submit before End");
  submitted_ = true;
  // Failures have no future to reach here, so they are logged and the callback still runs.
  post_recording([callback](std::exception_ptr failure) {
    if (failure) {
      try {
        std::rethrow_exception(failure);
      } catch (...) {
        log_current_exception("Deferred Execution Failed");
      }
    }
    callback();
  });
}

// ---------------------------------------------------------------- copies and read-backs

std::future<ImageList> DeferredContextImpl::read_texture(const ImageView& view) { return jobs().read_image_view(view); }

ImageList DeferredContextImpl::read_sub_texture(const ImageView&, const ReadOffset&, const std::uint32_t&,
                                                const std::uint32_t&, const std::uint32_t&) {
  throw std::runtime_error("Not Yet implemented");
}

std::future<bool> DeferredContextImpl::copy_texture(const ImageView& source, const ImageView& destination) {
  return jobs().copy_image_view(source, destination);
}

// ---------------------------------------------------------------- unsupported here

void DeferredContextImpl::set_uniform(UniformKey, std::any) {
  fail<excpt::InvalidFlowError>("Uniforms not handled in Dx11");
}

void DeferredContextImpl::set_active_texture() {
  device_logger()->error("Active Texture Deferred Context Obselete, Use DescriptorSets");
}

void DeferredContextImpl::bind_sampler() {
  device_logger()->error("Bind Sampler Deferred Context Obselete, Use DescriptorSets");
}

void DeferredContextImpl::read_mesh_attribute(const std::uint32_t&, std::any, const std::int32_t&, std::uint32_t,
                                              std::uint32_t, const std::int32_t&) {
  throw std::runtime_error("Not Implemented Yet");
}

void DeferredContextImpl::read_mesh_indices(const std::uint32_t&, std::any, std::uint32_t, std::uint32_t) {
  throw std::runtime_error("Not Implemented Yet");
}

}  // namespace corvan::backend
