// Threads that take no signal.
#pragma once

#include <signal.h>

namespace driver {

// Blocks every signal on the calling thread while it lives, so that the
// threads it starts meanwhile begin with every signal blocked, and keep
// them so: a signal sent to the process then reaches the run's own thread
// alone, as in a run of one thread.
class AllSignalsBlocked {
 public:
  AllSignalsBlocked() {
    sigset_t all;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous_);
  }
  AllSignalsBlocked(const AllSignalsBlocked&) = delete;
  AllSignalsBlocked& operator=(const AllSignalsBlocked&) = delete;
  ~AllSignalsBlocked() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

 private:
  sigset_t previous_;
};

}  // namespace driver
