/*
 * Holds a pipe's camera and screen ids and its filter list, guarded by a mutex. Each filter is
 * initialised outside the lock with a common object of device, shaders and pipelines, then added
 * under it. Readers take snapshots of raw pointers or weak handles under the lock.
 */
#include "backend/scene/transform_pipe.hpp"

#include <stdexcept>

#include "backend/passes/camera.hpp"
#include "backend/scene/filter.hpp"
#include "backend/scene/screen.hpp"
#include "backend/scene/shader_resources.hpp"

namespace corvan::backend::transform_pipe {

DataRef::DataRef(Device& device_, std::shared_ptr<PipelineResources> pipelines,
                 std::shared_ptr<ShaderResources> shaders)
    : device(&device_), pipeline_resources(std::move(pipelines)), shader_resources(std::move(shaders)) {}

DataRef::~DataRef() {
  std::lock_guard lock(filters_lock);
  filter_list.clear();
}

// Only the id is kept; the camera record itself is not referenced afterwards.
void DataRef::set_camera(const Camera& camera_) { camera = camera_.id; }
void DataRef::set_screen(const Screen& screen_) { screen = screen_.id; }

// Runs outside the filter lock: a filter's init may do anything, including
// reading the pipe's filters.
void DataRef::init_filter(Filter& filter) {
  filter.init(std::make_unique<PipeFilterCommon>(*device, shader_resources, pipeline_resources));
}

std::weak_ptr<Filter> DataRef::add_filter(std::unique_ptr<Filter>&& filter) {
  // A null filter adds nothing and yields an empty handle.
  if (!filter) return {};
  init_filter(*filter);
  std::shared_ptr<Filter> added = std::move(filter);
  std::lock_guard lock(filters_lock);
  // The returned weak handle expires once the list drops its shared pointer.
  filter_list.push_back(added);
  return added;
}

void DataRef::insert_filter(std::unique_ptr<Filter>&& filter, unsigned index) {
  // The index is checked before init, so a bad index throws without initialising the filter, and
  // again after init, because the list may have changed while unlocked. With two filters, index 2
  // appends and index 3 throws.
  const auto check = [&] {
    if (index > filter_list.size()) throw std::invalid_argument("Insert Filter Index > Fiters Size");
  };
  {
    std::lock_guard lock(filters_lock);
    check();
  }
  // A null filter with a valid index changes nothing.
  if (!filter) return;
  init_filter(*filter);
  std::lock_guard lock(filters_lock);
  check();
  filter_list.insert(filter_list.begin() + index, std::move(filter));
}

std::vector<Filter*> DataRef::filters() {
  std::vector<Filter*> snapshot;
  copy_filters(snapshot);
  return snapshot;
}

void DataRef::copy_filters(std::vector<Filter*>& chain) {
  std::lock_guard lock(filters_lock);
  // The caller's vector is cleared and reused; its pointers stay valid only while those filters
  // remain in the list.
  chain.clear();
  chain.reserve(filter_list.size());
  for (const auto& filter : filter_list) chain.push_back(filter.get());
}

std::vector<std::weak_ptr<Filter>> DataRef::filter_handles() const {
  std::lock_guard lock(filters_lock);
  return {filter_list.begin(), filter_list.end()};
}

std::vector<const Filter*> DataRef::filters() const {
  std::lock_guard lock(filters_lock);
  std::vector<const Filter*> snapshot;
  snapshot.reserve(filter_list.size());
  for (const auto& filter : filter_list) snapshot.push_back(filter.get());
  return snapshot;
}

}  // namespace corvan::backend::transform_pipe
