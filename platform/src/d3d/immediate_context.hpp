#pragma once
// The immediate context: calls are collected in a batch that is handed to the
// device's GL thread when it grows, on Flush, with a command list, and before
// anything else reaches the GL thread (creation, release, Map, Present). It
// shares the device's reference count, as Direct3D's does.

#include <memory>
#include <mutex>
#include <vector>

#include "d3d/context_base.hpp"

namespace platform::d3d {

class ImmediateContext final : public ContextBase {
 public:
  explicit ImmediateContext(Device* device);
  ~ImmediateContext() override;

  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override { return device_->AddRef(); }
  ULONG Release() override { return device_->Release(); }

  HRESULT FinishCommandList(BOOL, ID3D11CommandList** list) override {
    if (list) *list = nullptr;
    return DXGI_ERROR_INVALID_CALL;
  }
  D3D11_DEVICE_CONTEXT_TYPE GetType() override { return D3D11_DEVICE_CONTEXT_IMMEDIATE; }
  void ExecuteCommandList(ID3D11CommandList* list, BOOL restore_context_state) override;
  void Flush() override { submit(); }
  HRESULT Signal(ID3D11Fence* fence, UINT64 value) override;

  // Hands the collected commands to the GL thread.
  void submit();

  // Queues GL work of the device (making or letting go of an object) behind
  // what the context recorded so far, without a hand-over of its own: it goes
  // with the next batch. On the GL thread itself it is queued directly.
  template <class F>
  void enqueue(F&& f) {
    if (device_->queue().on_gl_thread()) {
      device_->queue().record(std::forward<F>(f));
      return;
    }
    CommandStream& stream = open();
    stream.record(std::forward<F>(f));
    close();
  }
  // Queues `f(GlExec&, const std::byte*)` over `bytes` bytes that `fill(std::byte*)` writes now.
  template <class Fill, class F>
  void enqueue_filled(std::size_t bytes, Fill&& fill, F&& f) {
    if (device_->queue().on_gl_thread()) {
      device_->queue().record_filled(bytes, std::forward<Fill>(fill), std::forward<F>(f));
      return;
    }
    CommandStream& stream = open();
    fill(stream.record_space(bytes, std::forward<F>(f)));
    close();
  }

  // Bytes of the batch being filled and of those back for reuse.
  std::size_t batch_bytes();

  // Batches travel to the GL thread and come back empty for reuse.
  struct StreamPool {
    std::mutex mutex;
    std::vector<std::unique_ptr<CommandStream>> streams;
  };

 protected:
  CommandStream& open() override {
    batch_mutex_.lock();
    return *batch_;
  }
  void close() override;
  bool deferred() const override { return false; }

 private:
  void submit_locked();

  std::mutex batch_mutex_;
  std::unique_ptr<CommandStream> batch_;
  std::shared_ptr<StreamPool> pool_;
};

}  // namespace platform::d3d
