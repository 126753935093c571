#pragma once
// What the program does with desktop windows: the windows of other programs
// it can capture (IScreen with an IScreenCapture), the windows of its own it
// draws images into (IWindow with an IScreenWriter), the list of capturable
// windows and the "screen" logger every part of it writes to.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "backend/device/input.hpp"
#include "foundation/image.hpp"
#include "foundation/loggers.hpp"

namespace corvan::screen {

// One capturable top-level window as the enumeration found it.
struct Window_pms {
  std::string title;  // UTF-8, cut to 1023 UTF-16 units
  std::int64_t width = 0;
  std::int64_t height = 0;
  // The window itself, so that a window picked from the list is the one
  // captured even when others share its title; 0 when unknown.
  std::uint64_t id = 0;
};

class IScreenCapture {
 public:
  virtual ~IScreenCapture() = default;
  virtual utils::ImgSize size() = 0;
  // The next captured image, or a 0 x 0 image when none is waiting.
  virtual utils::Image<> grab() = 0;
  virtual void start() = 0;
  virtual void stop() = 0;
  virtual bool is_capturing() = 0;
};

// A capture that takes the pixel buffers of images it handed out back once
// they are spent, and reads its next images into them: a full-HD window is
// 8 MB an image, at 30 images a second.
class IImageRecycler {
 public:
  virtual ~IImageRecycler() = default;
  virtual void give_back(std::vector<std::uint8_t>&& pixels) = 0;
};

class IScreenWriter {
 public:
  virtual ~IScreenWriter() = default;
  virtual void start() = 0;
  virtual void stop() = 0;
  virtual bool is_writing() = 0;
  virtual void write(const utils::Image<>& image) = 0;
  virtual std::int32_t reserved_query() { return 0; }
  virtual void reserved_operation() {}
};

class IScreen {
 public:
  virtual ~IScreen() = default;
  virtual utils::ImgSize size() = 0;
  virtual void set_key_callback(const std::function<void(input::Key_code, input::Key_action)>& callback) = 0;
  // Called when the window goes away or its close button is pressed.
  virtual void set_close_callback(const std::function<void()>& callback) = 0;
  virtual bool is_valid() = 0;
  virtual bool is_closed() = 0;
  virtual std::string title() = 0;
  virtual std::shared_ptr<IScreenCapture> capture() { return {}; }
  virtual std::shared_ptr<IScreenWriter> writer() { return {}; }
};

class IWindow : public IScreen {
 public:
  // Handles pending window messages; called by the thread that writes to the window.
  virtual void process_events() = 0;
  virtual std::string name() = 0;
  virtual std::uint8_t status_code() = 0;
  virtual void reserved_operation() = 0;
};

// The desktop's visible, titled top-level windows, top first. "Program
// Manager" is never listed.
std::vector<Window_pms> list_windows();

// The "screen" logger: made on first use on the console unless start-up set
// it up on its sinks.
LoggerPtr setup_logger(const SinkList& sinks);
LoggerPtr logger();
void log_error(const std::string& text);

}  // namespace corvan::screen
