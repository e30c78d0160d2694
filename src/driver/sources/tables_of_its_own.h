// A thread's own copies of the tables every open and close touches.
#pragma once

#include <sched.h>
#include <sys/prctl.h>

namespace driver {

// Gives the calling thread a descriptor table and a copy of the process's
// credentials of its own, for a thread that opens and closes many files
// beside others doing the same.
//
// On the one table threads share, the kernel takes a lock shared with the
// others at every open and close, and counts a reference at every look-up
// of a descriptor; a table of its own holds only what the thread opens
// (and copies of what was open as it asked). Every file opened holds a
// reference to its opener's credentials, taken at the open and given back
// at the close: one copy shared by every thread is one counter that all of
// them change (4% of a run's time on four CPUs). Setting the
// keep-capabilities flag to what it already is makes the system give the
// calling thread alone a new copy and changes nothing else. Where either
// is refused, the shared one serves.
//
// ThreadSanitizer follows descriptors by number, as if in one table, and
// would take the same numbers in two tables for a race: under it the
// table is shared.
inline void TakeTablesOfItsOwn() {
#ifndef __SANITIZE_THREAD__
  (void)::unshare(CLONE_FILES);
#endif
  const int keep = ::prctl(PR_GET_KEEPCAPS, 0, 0, 0, 0);
  if (keep >= 0) (void)::prctl(PR_SET_KEEPCAPS, keep, 0, 0, 0);
}

}  // namespace driver
