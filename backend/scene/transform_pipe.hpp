#pragma once
// A transform pipe joins one camera to one screen through a chain of render
// filters, which the pipe owns. The record is a small value; the camera and
// screen ids and the filters live in a data object owned by the render system.

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace corvan::backend {

struct Camera;
class Device;
class Filter;
class PipelineResources;
class Screen;
class ShaderResources;

class TransformPipe {
 public:
  class IDataRef {
   public:
    // Destroys the filters.
    virtual ~IDataRef() = default;
    virtual void set_camera(const Camera& camera) = 0;
    virtual void set_screen(const Screen& screen) = 0;
    // 0 for no camera or no screen.
    virtual std::uint32_t camera_id() const = 0;
    virtual std::uint32_t screen_id() const = 0;
    // Initialises the filter with a filter common of its own, then appends it.
    // The handle expires when the pipe lets the filter go: a caller keeps it,
    // never the plain pointer.
    virtual std::weak_ptr<Filter> add_filter(std::unique_ptr<Filter>&& filter) = 0;
    // As add_filter, inserting before `index`. An index beyond the end throws
    // std::invalid_argument "Insert Filter Index > Fiters Size" and leaves the
    // filter with the caller.
    virtual void insert_filter(std::unique_ptr<Filter>&& filter, unsigned index) = 0;
    // A snapshot of the chain, in order; the pipe keeps ownership.
    virtual std::vector<Filter*> filters() = 0;
    virtual std::vector<const Filter*> filters() const = 0;
    // The same snapshot written into `chain`, whose storage a caller keeps
    // from frame to frame.
    virtual void copy_filters(std::vector<Filter*>& chain) { chain = filters(); }
    // The snapshot as handles that expire with the pipe's filters.
    virtual std::vector<std::weak_ptr<Filter>> filter_handles() const = 0;
  };

  std::uint32_t id = 0;
  IDataRef* data = nullptr;  // owned by the render system

  std::uint32_t get_id() const { return id; }
  void set_camera(const Camera& camera) { data->set_camera(camera); }
  void set_screen(const Screen& screen) { data->set_screen(screen); }
  std::uint32_t camera_id() const { return data->camera_id(); }
  std::uint32_t screen_id() const { return data->screen_id(); }
  std::weak_ptr<Filter> add_filter(std::unique_ptr<Filter>&& filter) { return data->add_filter(std::move(filter)); }
  std::vector<Filter*> filters() { return data->filters(); }
  std::vector<const Filter*> filters() const { return static_cast<const IDataRef&>(*data).filters(); }
  void copy_filters(std::vector<Filter*>& chain) { data->copy_filters(chain); }
  std::vector<std::weak_ptr<Filter>> filter_handles() const { return data->filter_handles(); }
};

namespace transform_pipe {

class DataRef final : public TransformPipe::IDataRef {
 public:
  DataRef(Device& device, std::shared_ptr<PipelineResources> pipelines, std::shared_ptr<ShaderResources> shaders);
  ~DataRef() override;

  void set_camera(const Camera& camera) override;
  void set_screen(const Screen& screen) override;
  std::uint32_t camera_id() const override { return camera; }
  std::uint32_t screen_id() const override { return screen; }
  std::weak_ptr<Filter> add_filter(std::unique_ptr<Filter>&& filter) override;
  void insert_filter(std::unique_ptr<Filter>&& filter, unsigned index) override;
  std::vector<Filter*> filters() override;
  std::vector<const Filter*> filters() const override;
  void copy_filters(std::vector<Filter*>& chain) override;
  std::vector<std::weak_ptr<Filter>> filter_handles() const override;

 private:
  void init_filter(Filter& filter);

  Device* device;
  std::shared_ptr<PipelineResources> pipeline_resources;
  std::shared_ptr<ShaderResources> shader_resources;
  std::uint32_t camera = 0;
  std::uint32_t screen = 0;
  // Shared only with the weak handles handed out, which expire with the pipe.
  std::vector<std::shared_ptr<Filter>> filter_list;
  mutable std::mutex filters_lock;
};

}  // namespace transform_pipe
}  // namespace corvan::backend
