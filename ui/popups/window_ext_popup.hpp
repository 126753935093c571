#pragma once
// "Presentation Window Size": the size of the presentation window that will
// show a render pipe's output, from named sizes or a custom one.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "foundation/image.hpp"
#include "ui/popups/popup.hpp"

namespace corvan::engine {
class PipeComponent;
}

namespace corvan::k5 {

// The named sizes and the custom size, with the rules on them.
class WindowSizeChoice {
 public:
  // A custom width or height outside 1 .. max_side is refused.
  static constexpr std::int64_t max_side = 16384;

  WindowSizeChoice();

  const std::map<std::string, std::pair<std::int32_t, std::int32_t>>& presets() const { return presets_; }
  // Makes the named size the chosen one; an unknown name changes nothing.
  void select(const std::string& name);
  const std::string& selected() const { return selected_; }
  bool is_custom() const { return selected_ == "Custom"; }
  // A custom size as typed; refused (with a warning kept in `refusal` and
  // logged) when either side is below 1 or above max_side.
  bool set_custom(std::int64_t width, std::int64_t height);
  const std::string& refusal() const { return refusal_; }
  const utils::ImgSize& size() const { return size_; }

 private:
  std::map<std::string, std::pair<std::int32_t, std::int32_t>> presets_;
  std::string selected_;
  utils::ImgSize size_{1920, 1080};
  std::string refusal_;
};

class WindowExtPopUp : public IPopUp {
 public:
  WindowExtPopUp(std::shared_ptr<engine::PipeComponent> pipe, bool start);
  explicit WindowExtPopUp(bool start);
  ~WindowExtPopUp() override;
  void exec_code() override;

  WindowSizeChoice& choice() { return choice_; }

 private:
  WindowSizeChoice choice_;
  std::shared_ptr<engine::PipeComponent> pipe_;
  bool start_;
};

}  // namespace corvan::k5
