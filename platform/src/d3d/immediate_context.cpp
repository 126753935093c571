#include "d3d/immediate_context.hpp"

#include "d3d/fence.hpp"
#include "d3d/gl_thread.hpp"

namespace platform::d3d {
namespace {

// A batch bigger than this goes to the GL thread without waiting for a sync point.
constexpr std::size_t kBatchBytes = 32 * 1024;

// Owns a batch on its way through the GL thread's queue and returns it to the pool.
struct Batch {
  std::shared_ptr<ImmediateContext::StreamPool> pool;
  CommandStream* stream;
  Batch(std::shared_ptr<ImmediateContext::StreamPool> p, CommandStream* s) : pool(std::move(p)), stream(s) {}
  Batch(Batch&& other) noexcept : pool(std::move(other.pool)), stream(std::exchange(other.stream, nullptr)) {}
  ~Batch() {
    if (!stream) return;
    stream->clear();
    std::lock_guard lock(pool->mutex);
    pool->streams.emplace_back(stream);
  }
};

}  // namespace

ImmediateContext::ImmediateContext(Device* device)
    : batch_(std::make_unique<CommandStream>()), pool_(std::make_shared<StreamPool>()) {
  device_ = device;
}

ImmediateContext::~ImmediateContext() { release_bindings(); }

void ImmediateContext::close() {
  if (batch_->bytes() >= kBatchBytes) submit_locked();
  batch_mutex_.unlock();
}

void ImmediateContext::submit() {
  std::lock_guard lock(batch_mutex_);
  submit_locked();
}

void ImmediateContext::submit_locked() {
  if (batch_->empty()) return;
  std::unique_ptr<CommandStream> next;
  {
    std::lock_guard lock(pool_->mutex);
    if (!pool_->streams.empty()) {
      next = std::move(pool_->streams.back());
      pool_->streams.pop_back();
    }
  }
  if (!next) next = std::make_unique<CommandStream>();
  CommandStream* full = batch_.release();
  batch_ = std::move(next);
  device_->queue().record([batch = Batch(pool_, full)](GlExec& e) { batch.stream->run(e); });
}

std::size_t ImmediateContext::batch_bytes() {
  std::lock_guard lock(batch_mutex_);
  std::lock_guard pool_lock(pool_->mutex);
  return batch_->capacity() + capacity_of(pool_->streams);
}

void ImmediateContext::ExecuteCommandList(ID3D11CommandList* list, BOOL restore_context_state) {
  ContextBase::ExecuteCommandList(list, restore_context_state);
  // A command list is a large piece of work: start it now.
  submit();
}

HRESULT ImmediateContext::Signal(ID3D11Fence* fence, UINT64 value) {
  if (fence == nullptr) return E_INVALIDARG;
  // Every fence is one of ours: the interface is not implemented elsewhere.
  // A present carried out waits until the X server has its frame before the
  // GL thread goes on; one left out sent nothing. The signal then needs no
  // round trip of its own to mean that the frames before it have been shown.
  enqueue([target = static_cast<Fence*>(fence)->value(), value](GlExec&) { target->set(value); });
  submit();
  return S_OK;
}

HRESULT ImmediateContext::QueryInterface(REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (riid == __uuidof(ID3D11DeviceContext) || riid == __uuidof(ID3D11DeviceChild) || riid == __uuidof(IUnknown)) {
    *object = static_cast<ID3D11DeviceContext*>(this);
    AddRef();
    return S_OK;
  }
  return E_NOINTERFACE;
}

}  // namespace platform::d3d
