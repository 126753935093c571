#pragma once
// Ready-made modal dialogs: an input box, a notification box and a list to
// choose one text from.

#include <cstddef>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "ui/popups/dialog_info.hpp"
#include "ui/popups/popup.hpp"
#include "ui/popups/text_buffer.hpp"

namespace corvan::k5 {

// Labelled text fields with a confirm and an optional cancel button. The
// callback receives the entered texts in field order on confirm, and an
// empty list on cancel.
class InputBoxPopUp : public IPopUp {
 public:
  using Callback = std::function<void(const std::vector<std::string>&)>;
  InputBoxPopUp(const ui::InputBoxInfo& info, Callback callback);
  void exec_code() override;

  const ui::InputBoxInfo& info() const { return info_; }
  TextBuffer<100>& field(std::size_t index) { return buffers_.at(index); }

 private:
  ui::InputBoxInfo info_;
  std::vector<TextBuffer<100>> buffers_;
  Callback callback_;
};

// A message with a confirm and an optional cancel button; the callback
// receives true for confirm and false for cancel.
class NotificationBox : public IPopUp {
 public:
  using Callback = std::function<void(bool)>;
  NotificationBox(const ui::NotificationInfo& info, Callback callback);
  void exec_code() override;

  const ui::NotificationInfo& info() const { return info_; }
  // Same title, message and button labels.
  bool asks_the_same(const ui::NotificationInfo& other) const;

 private:
  ui::NotificationInfo info_;
  Callback callback_;
};

// A list of texts; answers the index of the chosen one, or nothing when the
// user closes it. A pop-up destroyed before the user answered (the queue
// went away) answers nothing, so its waiter never waits for ever.
class SelectPopUp : public IPopUp {
 public:
  SelectPopUp(const std::vector<std::string>& items, std::promise<std::optional<std::size_t>> answer);
  ~SelectPopUp() override;
  void exec_code() override;

 private:
  void answer(std::optional<std::size_t> value);

  std::vector<std::string> items_;
  std::promise<std::optional<std::size_t>> answer_;
  bool answered_ = false;
};

}  // namespace corvan::k5
