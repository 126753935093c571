#pragma once
// A deferred context records into a command list of its own; nothing reaches
// the GL thread until the list is executed on the immediate context.

#include <memory>
#include <vector>

#include "d3d/context_base.hpp"

namespace platform::d3d {

class DeferredContext final : public platform::ComObject<ContextBase> {
 public:
  explicit DeferredContext(Device* device);

  HRESULT FinishCommandList(BOOL restore_deferred_context_state, ID3D11CommandList** list) override;
  D3D11_DEVICE_CONTEXT_TYPE GetType() override { return D3D11_DEVICE_CONTEXT_DEFERRED; }

 protected:
  ~DeferredContext() override;
  CommandStream& open() override { return *stream_; }
  void close() override {}
  void keep(IUnknown* object) override;
  bool deferred() const override { return true; }

 private:
  void drop_recording();

  std::unique_ptr<CommandStream> stream_;
  std::vector<IUnknown*> kept_;
};

}  // namespace platform::d3d
