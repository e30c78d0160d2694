// Blocking the ending signals, and removing names the run made should one
// of them end the process.
#pragma once

#include <signal.h>
#include <sys/stat.h>

#include <string>
#include <utility>

namespace driver {

// The signals whose default action ends the process, apart from SIGKILL
// and SIGSTOP, which cannot be caught, and SIGXFSZ, which is ignored so
// that a write beyond the file size limit fails instead.
sigset_t EndingSignals();

// Blocks the ending signals on the calling thread while it lives, so that
// a step that must not be cut (a write in place, giving the new file its
// name) runs to its end first; a signal that came meanwhile acts
// afterwards. Blocks of one thread may overlap and end in any order: the
// signals are unblocked when the last one ends. A moved block stays with
// its thread.
class EndingSignalsBlocked {
 public:
  EndingSignalsBlocked();
  EndingSignalsBlocked(EndingSignalsBlocked&& other) noexcept
      : active_(std::exchange(other.active_, false)) {}
  EndingSignalsBlocked& operator=(EndingSignalsBlocked&&) = delete;
  ~EndingSignalsBlocked();

 private:
  bool active_ = true;
};

// Registers a name in a directory (the file `info` by that name) for
// removal by the ending signals until Forget; signals the process ignores
// stay ignored. Two names may be registered at once: a named temporary
// file, and a file the run created by following a dangling link. Arm is
// false when the name cannot be registered (too long, no room left).
class RemovalOnSignal {
 public:
  RemovalOnSignal() = default;
  RemovalOnSignal(RemovalOnSignal&& other) noexcept
      : slot_(std::exchange(other.slot_, nullptr)) {}
  RemovalOnSignal& operator=(RemovalOnSignal&&) = delete;
  ~RemovalOnSignal() { Forget(); }

  bool Arm(int directory, const std::string& name, const struct stat& info);
  void Forget();

 private:
  struct PendingName* slot_ = nullptr;
};

}  // namespace driver
