#pragma once
// Entries that are not regular files, planted where a reader expects one: a
// fifo (whose open by name waits for a writer), a socket, a link to a device
// and a folder. A read of such a name is run so that a reader stuck on the
// fifo fails the test instead of hanging it.

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace corvan::test {

enum class SpecialKind { fifo, socket, device_link, folder };

struct SpecialFile {
  const char* name;
  SpecialKind kind;
  const char* said;  // what a reader's error calls it
};

inline constexpr SpecialFile kSpecialFiles[] = {
    {"fifo", SpecialKind::fifo, "a fifo"},
    {"socket", SpecialKind::socket, "a socket"},
    {"link to /dev/zero", SpecialKind::device_link, "a character device"},
    {"folder", SpecialKind::folder, "a folder"},
};

// Puts the entry at `path` in place of whatever is there.
inline void plant_special(const std::filesystem::path& path, SpecialKind kind) {
  std::filesystem::remove_all(path);
  switch (kind) {
    case SpecialKind::fifo:
      if (::mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo " + path.string());
      break;
    case SpecialKind::socket: {
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      if (path.string().size() >= sizeof(address.sun_path)) throw std::runtime_error("socket path too long");
      std::strcpy(address.sun_path, path.c_str());
      const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
      const bool bound = ::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
      ::close(socket);
      if (!bound) throw std::runtime_error("bind " + path.string());
      break;
    }
    case SpecialKind::device_link:
      std::filesystem::create_symlink("/dev/zero", path);
      break;
    case SpecialKind::folder:
      std::filesystem::create_directory(path);
      break;
  }
}

// Runs `read` on a thread of its own; false when it had not returned within
// `limit`. One stuck opening the fifo at `fifo` is then let go, so the test
// ends either way: a reader by a writer that opens and closes it, a writer by
// a reader kept open until it is done.
inline bool returns_within(std::chrono::milliseconds limit, const std::filesystem::path& fifo,
                           const std::function<void()>& read) {
  auto done = std::async(std::launch::async, read);
  if (done.wait_for(limit) == std::future_status::ready) {
    done.get();
    return true;
  }
  int reader = -1;
  while (done.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
    if (reader < 0) reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer >= 0) ::close(writer);
  }
  if (reader >= 0) ::close(reader);
  done.get();
  return false;
}

// As returns_within, but `work` runs on the calling thread, as the program
// runs it where it keeps state per thread; a watcher lets go of a wait on the
// fifo at `fifo` once `limit` has passed.
inline bool returns_within_on_this_thread(std::chrono::milliseconds limit, const std::filesystem::path& fifo,
                                          const std::function<void()>& work) {
  std::mutex mutex;
  std::condition_variable changed;
  bool done = false;
  bool late = false;
  std::thread watcher([&] {
    std::unique_lock lock(mutex);
    if (changed.wait_for(lock, limit, [&] { return done; })) return;
    late = true;
    int reader = -1;
    while (!changed.wait_for(lock, std::chrono::milliseconds(10), [&] { return done; })) {
      if (reader < 0) reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (writer >= 0) ::close(writer);
    }
    if (reader >= 0) ::close(reader);
  });
  // The watcher ends also when `work` throws.
  struct Finish {
    std::mutex& mutex;
    std::condition_variable& changed;
    bool& done;
    std::thread& watcher;
    ~Finish() {
      {
        const std::lock_guard lock(mutex);
        done = true;
      }
      changed.notify_all();
      watcher.join();
    }
  };
  {
    const Finish finish{mutex, changed, done, watcher};
    work();
  }
  return !late;
}

// A read of one file, refused at once.
inline bool returns_within_a_second(const std::filesystem::path& fifo, const std::function<void()>& read) {
  return returns_within(std::chrono::seconds(1), fifo, read);
}

}  // namespace corvan::test
