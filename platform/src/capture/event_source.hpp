#pragma once
// One event of the capture objects: its handlers and the guarantee that a
// handler revoked from another thread is not running any more when the revoke
// returns. A revoke from inside a handler does not wait (it would wait for
// itself); a handler revoked while a raise is under way is not called by it.

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/capture.hpp"

namespace platform::capture {

template <class Handler>
class EventSource {
 public:
  winrt::event_token add(Handler handler) {
    std::lock_guard lock(mutex_);
    const std::int64_t id = ++next_id_;
    handlers_.push_back({id, std::make_shared<Handler>(std::move(handler))});
    return winrt::event_token{id};
  }

  void remove(winrt::event_token token) {
    std::unique_lock lock(mutex_);
    std::erase_if(handlers_, [&](const Entry& entry) { return entry.id == token.value; });
    idle_.wait(lock, [&] { return raising_ == 0 || raising_thread_ == std::this_thread::get_id(); });
  }

  // Calls every handler in order on the calling thread. A handler's failure
  // goes no further, as the capture system takes a handler's error code and
  // carries on; it is written to standard error, the one place the platform
  // layer reports to. One raise at a time.
  template <class... Args>
  void raise(Args&&... args) {
    std::vector<Entry> snapshot;
    {
      std::lock_guard lock(mutex_);
      snapshot = handlers_;
      ++raising_;
      raising_thread_ = std::this_thread::get_id();
    }
    for (Entry& entry : snapshot) {
      if (!registered(entry.id)) continue;
      try {
        (*entry.handler)(args...);
      } catch (const std::exception& error) {
        std::fprintf(stderr, "capture: an event handler failed: %s\n", error.what());
      } catch (const winrt::hresult_error& error) {
        std::fprintf(stderr, "capture: an event handler failed: %s\n", error.message_utf8().c_str());
      } catch (...) {
        std::fprintf(stderr, "capture: an event handler failed\n");
      }
    }
    std::lock_guard lock(mutex_);
    --raising_;
    raising_thread_ = {};
    idle_.notify_all();
  }

 private:
  // Shared, so that a raise calls the registered handler itself, whose
  // state lives on from call to call, not a copy of it.
  struct Entry {
    std::int64_t id;
    std::shared_ptr<Handler> handler;
  };

  bool registered(std::int64_t id) {
    std::lock_guard lock(mutex_);
    for (const Entry& entry : handlers_) {
      if (entry.id == id) return true;
    }
    return false;
  }

  std::mutex mutex_;
  std::condition_variable idle_;
  std::vector<Entry> handlers_;
  std::int64_t next_id_ = 0;
  int raising_ = 0;
  std::thread::id raising_thread_;
};

}  // namespace platform::capture
