// Opening, reading and closing source files by direct system calls.
//
// Once a process has a second thread, the C library's wrappers of open,
// read and close mark the calling thread cancellable around every call (two
// atomic operations each): at four calls a file, across the worker
// threads, that showed as 1.7% of a run's time. No thread of this program
// is ever cancelled, so the reading of source files calls the system
// directly. Each returns what the system call returns, -1 with errno set on
// failure, as the wrappers do.
#pragma once

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

namespace driver {

#ifndef __SANITIZE_THREAD__

inline int PlainOpenAt(int directory, const char* name, int flags) {
  return static_cast<int>(::syscall(SYS_openat, directory, name, flags, 0));
}

inline ssize_t PlainRead(int fd, void* data, std::size_t size) {
  return static_cast<ssize_t>(::syscall(SYS_read, fd, data, size));
}

// preadv2 at the file's own position (the offset -1), passed as the
// system call takes it on every architecture: the offset's low and high
// words apart.
inline ssize_t PlainReadAtPosition(int fd, iovec* pieces, int count,
                                   int flags) {
  return static_cast<ssize_t>(
      ::syscall(SYS_preadv2, fd, pieces, count, -1L, -1L, flags));
}

inline int PlainClose(int fd) {
  return static_cast<int>(::syscall(SYS_close, fd));
}

#else

// ThreadSanitizer follows descriptors through the C library's calls, and
// would take a descriptor opened or closed behind its back for a race.

inline int PlainOpenAt(int directory, const char* name, int flags) {
  return ::openat(directory, name, flags);
}

inline ssize_t PlainRead(int fd, void* data, std::size_t size) {
  return ::read(fd, data, size);
}

inline ssize_t PlainReadAtPosition(int fd, iovec* pieces, int count,
                                   int flags) {
  return ::preadv2(fd, pieces, count, -1, flags);
}

inline int PlainClose(int fd) { return ::close(fd); }

#endif

}  // namespace driver
