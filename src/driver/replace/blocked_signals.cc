/*
 * Holds back the signals that would end the process, or has them remove registered files first.
 * Blocks are counted per thread, and only the outermost one changes the signal mask. Registered
 * names sit in two slots shared by the whole process: Arm fills one and, for the first name,
 * installs the handler that reads them, while Forget empties it and, after the last, restores the
 * earlier actions. Both change the slots under a block.
 */
#include "driver/replace/blocked_signals.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <climits>
#include <cstring>

namespace driver {

sigset_t EndingSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal :
       {SIGHUP,    SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT, SIGBUS,
        SIGFPE,    SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,
        SIGSTKFLT, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS}) {
    sigaddset(&set, signal);
  }
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) {
    sigaddset(&set, signal);
  }
  return set;
}

namespace {

// The blocks the thread has, and its mask from before the first.
thread_local int blocks = 0;
thread_local sigset_t maskBeforeBlocks;

}  // namespace

EndingSignalsBlocked::EndingSignalsBlocked() {
  // Only the outermost block saves the mask: an inner one would save the signals as already
  // blocked, and restoring that would leave them so.
  if (blocks++ != 0) return;
  const sigset_t ending = EndingSignals();
  ::pthread_sigmask(SIG_BLOCK, &ending, &maskBeforeBlocks);
}

EndingSignalsBlocked::~EndingSignalsBlocked() {
  // A moved-from block leaves the count alone, since the block it was moved into will lower it.
  if (!active_) return;
  if (--blocks == 0) {
    ::pthread_sigmask(SIG_SETMASK, &maskBeforeBlocks, nullptr);
  }
}

// Fixed storage: a signal handler may neither allocate nor take locks.
struct PendingName {
  int directory = -1;
  dev_t device = 0;
  ino_t inode = 0;
  char name[NAME_MAX + 1] = {};
};

namespace {

PendingName pendingNames[2];
struct sigaction previousActions[_NSIG];
int armedNames = 0;

// The raised signal stays pending while its own handler runs, then ends the process by default
// action, so the parent sees the original signal.
void RemovePendingNames(int signal) {
  for (const PendingName& pending : pendingNames) {
    struct stat info;
    if (pending.name[0] != '\0' &&
        ::fstatat(pending.directory, pending.name, &info,
                  AT_SYMLINK_NOFOLLOW) == 0 &&
        info.st_dev == pending.device && info.st_ino == pending.inode) {
      ::unlinkat(pending.directory, pending.name, 0);
    }
  }
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

}  // namespace

bool RemovalOnSignal::Arm(int directory, const std::string& name,
                          const struct stat& info) {
  if (slot_ != nullptr) return true;
  if (name.size() > NAME_MAX) return false;
  const EndingSignalsBlocked blocked;
  for (PendingName& pending : pendingNames) {
    if (pending.name[0] != '\0') continue;
    slot_ = &pending;
    break;
  }
  if (slot_ == nullptr) return false;
  slot_->directory = directory;
  slot_->device = info.st_dev;
  slot_->inode = info.st_ino;
  std::memcpy(slot_->name, name.c_str(), name.size() + 1);
  // A second name must not save the actions again, or RemovePendingNames would be recorded as the
  // earlier one.
  if (armedNames++ != 0) return true;
  struct sigaction removal {};
  removal.sa_handler = RemovePendingNames;
  sigemptyset(&removal.sa_mask);
  const sigset_t ending = EndingSignals();
  for (int signal = 1; signal < _NSIG; ++signal) {
    if (sigismember(&ending, signal) != 1) continue;
    ::sigaction(signal, nullptr, &previousActions[signal]);
    if (previousActions[signal].sa_handler != SIG_IGN) {
      ::sigaction(signal, &removal, nullptr);
    }
  }
  return true;
}

void RemovalOnSignal::Forget() {
  if (slot_ == nullptr) return;
  const EndingSignalsBlocked blocked;
  slot_->name[0] = '\0';
  slot_ = nullptr;
  // With two names armed, the first Forget takes the count from 2 to 1 and leaves the handlers in
  // place for the other.
  if (--armedNames != 0) return;
  const sigset_t ending = EndingSignals();
  for (int signal = 1; signal < _NSIG; ++signal) {
    if (sigismember(&ending, signal) == 1) {
      ::sigaction(signal, &previousActions[signal], nullptr);
    }
  }
}

}  // namespace driver
