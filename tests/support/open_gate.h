// Holding the program at the moment it opens a file, to change the world
// or deliver a signal exactly then.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

namespace testing_support {

// Holds the program at every opening of `path` (with FAN_EVENT_ON_CHILD in
// `mask`, of any file in the directory `path`) and calls `onOpen` with the
// program's process id and the name of the file before letting it go on.
class OpenGate {
 public:
  using OnOpen = std::function<void(pid_t pid, const std::string& name)>;

  OpenGate(const std::string& path, std::uint64_t mask, OnOpen onOpen)
      : fd_(::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC | FAN_NONBLOCK,
                            O_RDONLY | O_CLOEXEC)) {
    if (fd_ < 0 || ::fanotify_mark(fd_, FAN_MARK_ADD, FAN_OPEN_PERM | mask,
                                   AT_FDCWD, path.c_str()) != 0) {
      error_ = errno;
      return;
    }
    ready_ = true;
    thread_ = std::thread([this, onOpen = std::move(onOpen)] {
      while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        alignas(fanotify_event_metadata) char buffer[4096];
        // Without blocking: a poll that said "ready" may still meet no
        // event, and the gate must always see `stop_` again.
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n <= 0) continue;
        auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer);
        for (ssize_t left = n; FAN_EVENT_OK(event, left);
             event = FAN_EVENT_NEXT(event, left)) {
          std::error_code ignored;
          const std::string name =
              std::filesystem::read_symlink(
                  "/proc/self/fd/" + std::to_string(event->fd), ignored)
                  .filename();
          onOpen(event->pid, name);
          const fanotify_response allow{event->fd, FAN_ALLOW};
          (void)!::write(fd_, &allow, sizeof allow);
          ::close(event->fd);
        }
      }
    });
  }
  OpenGate(const OpenGate&) = delete;
  OpenGate& operator=(const OpenGate&) = delete;
  ~OpenGate() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  bool Ready() const { return ready_; }
  // Why the gate could not be set up.
  std::string Failure() const { return std::strerror(error_); }

 private:
  int fd_;
  bool ready_ = false;
  int error_ = 0;
  std::atomic<bool> stop_ = false;
  std::thread thread_;
};

// Root always has fanotify permission events, so a gate that cannot be set
// up is a failure. Only an emulator of another architecture lacks them.
#ifdef PELMORA_UNDER_EMULATOR
#define PELMORA_GATE_UNAVAILABLE() \
  GTEST_SKIP() << "fanotify permission events are missing under the emulator"
#else
#define PELMORA_GATE_UNAVAILABLE() \
  FAIL() << "fanotify permission events unavailable"
#endif

// Ends the test unless `gate` is set up, as PELMORA_GATE_UNAVAILABLE says.
#define PELMORA_REQUIRE_GATE(gate) \
  if (!(gate).Ready()) PELMORA_GATE_UNAVAILABLE() << ": " << (gate).Failure()

}  // namespace testing_support
