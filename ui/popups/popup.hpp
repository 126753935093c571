#pragma once
// Dialogs: a pop-up object draws one Dear ImGui pop-up per frame while it is
// open; the pop-up queue owns the pop-ups, opens them, draws them every frame
// and destroys each in the frame in which it closed.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace corvan::k5 {

class IAppService;
class NotificationBox;

class IPopUp {
 public:
  IPopUp(std::string_view name, bool modal);
  virtual ~IPopUp();
  IPopUp(const IPopUp&) = delete;
  IPopUp& operator=(const IPopUp&) = delete;

  // Draws the contents and reacts to them, inside the open pop-up.
  virtual void exec_code() = 0;

  // One frame: opens the pop-up when asked to, begins it and runs exec_code.
  // Returns whether the pop-up was begun this frame.
  bool draw();
  // Closes the pop-up being drawn; called from exec_code.
  void close();

  std::shared_ptr<IAppService> app_service() const { return app_service_; }
  const std::string& name() const { return name_; }
  bool is_modal() const { return modal_; }
  bool is_closed() const { return closed_; }
  bool open_requested() const { return open_request_; }
  // The Dear ImGui identifier of this pop-up's window: its name followed by
  // a hidden part that keeps two pop-ups of one name in separate windows.
  const std::string& window_id() const { return window_id_; }

 private:
  friend class PopupContext;

  std::shared_ptr<IAppService> app_service_;
  std::string name_;
  bool open_request_ = false;
  bool closed_ = false;
  bool modal_ = false;
  std::string window_id_;
};

// The program's one pop-up queue. add_popup may be called from any thread;
// everything else runs on the main thread.
//
// Pop-ups are shown one at a time, in the order of adding: Dear ImGui closes
// an open pop-up when another one is opened beside it, and a modal closed
// that way would never answer its caller. The next pop-up opens in the frame
// in which the one before it closes.
class PopupContext {
 public:
  explicit PopupContext(std::shared_ptr<IAppService> app_service);
  ~PopupContext();
  PopupContext(const PopupContext&) = delete;
  PopupContext& operator=(const PopupContext&) = delete;

  // Takes the pop-up, gives it the queue's application service and asks for
  // it to be opened. Safe from any thread.
  void add_popup(std::unique_ptr<IPopUp> popup);
  // Queues the notification unless one with the same texts is already
  // queued; returns whether it was queued. Main thread.
  bool add_unique_notification(std::unique_ptr<NotificationBox> box);
  // Once per frame, inside the UI frame.
  void draw_popups();

  // Pop-ups queued and not yet destroyed, including those added since the
  // last drawing. Main thread.
  std::size_t size() const;
  // The names of the queued pop-ups in queue order. Main thread.
  std::vector<std::string> names() const;

  // Logs a failed callback and shows its message in a notification.
  void report_error(std::string_view where, std::string_view message);

  const std::shared_ptr<IAppService>& app_service() const { return app_service_; }

 private:
  void take_incoming();

  std::shared_ptr<IAppService> app_service_;
  mutable std::mutex mutex_;
  std::vector<std::unique_ptr<IPopUp>> incoming_;  // guarded by mutex_
  std::uint64_t next_serial_ = 0;                  // guarded by mutex_
  std::vector<std::unique_ptr<IPopUp>> queue_;     // main thread only
};

}  // namespace corvan::k5
