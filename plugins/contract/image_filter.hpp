#pragma once
// A filter instance of a plug-in and its settings panel.

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/image.hpp"

namespace corvan::v_filter {

using FrameImage = utils::Image<std::vector<std::uint8_t>>;

class ImageFilter {
 public:
  virtual ~ImageFilter() = default;
  // Filters one frame in place; may replace its buffer and meta data. Runs on
  // media threads, possibly for two frames of one source at once.
  virtual void process(FrameImage& frame) = 0;
};

class IFilterExecUI {
 public:
  virtual ~IFilterExecUI() = default;
  // Draws into the current Dear ImGui window and writes changes straight into
  // the filter, which must come from the same plug-in as the panel.
  virtual void exec(ImageFilter* filter) = 0;
  // The filter kind's name, the key of the kind throughout the program.
  virtual std::string name() const = 0;
};

template <class T>
class TFilterExecUI : public IFilterExecUI {
 public:
  // No type check: the host hands a panel only filters of its own plug-in.
  void exec(ImageFilter* filter) final { exec(static_cast<T*>(filter)); }
  virtual void exec(T* filter) = 0;
};

}  // namespace corvan::v_filter
