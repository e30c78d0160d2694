// The system calls the reading of source files makes itself: opening,
// reading and closing files directly, opening a path without following any
// symbolic link on the way, and owning a descriptor for a scope.
#pragma once

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <expected>

namespace driver {

// Once a process has a second thread, the C library's wrappers of open,
// read and close mark the calling thread cancellable around every call (two
// atomic operations each): at four calls a file, across the worker
// threads, that showed as 1.7% of a run's time. No thread of this program
// is ever cancelled, so the reading of source files calls the system
// directly. Each returns what the system call returns, -1 with errno set on
// failure, as the wrappers do.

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

// preadv2 at offset 0, which leaves the file's position where it was and
// which a pipe or a socket refuses (ESPIPE).
inline ssize_t PlainReadFromStart(int fd, iovec* pieces, int count, int flags) {
  return static_cast<ssize_t>(
      ::syscall(SYS_preadv2, fd, pieces, count, 0L, 0L, flags));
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

inline ssize_t PlainReadFromStart(int fd, iovec* pieces, int count, int flags) {
  return ::preadv2(fd, pieces, count, 0, flags);
}

inline int PlainClose(int fd) { return ::close(fd); }

#endif

namespace open_without_links_detail {

inline long OpenAt2(int at, const char* path, int flags,
                    unsigned long alsoResolve = 0) {
  open_how how{};
  how.flags = static_cast<unsigned>(flags);
  how.resolve = RESOLVE_NO_SYMLINKS | alsoResolve;
  return ::syscall(SYS_openat2, at, path, &how, sizeof how);
}

// Whether the system refuses the call itself, whatever the path: a kernel
// without it answers ENOSYS, and a sandbox whatever it was told to (EPERM,
// EACCES, EINVAL). Asked once, of "/", which a path-only open of a
// directory reaches wherever the call is taken; a shortage of descriptors
// or memory at that moment decides nothing, and it is asked again later.
inline bool CallRefused() {
  enum : int { kNotAsked, kTaken, kRefused };
  static std::atomic<int> known{kNotAsked};
  const int answer = known.load(std::memory_order_relaxed);
  if (answer != kNotAsked) return answer == kRefused;
  const long fd = OpenAt2(AT_FDCWD, "/", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::close(static_cast<int>(fd));
    known.store(kTaken, std::memory_order_relaxed);
    return false;
  }
  if (errno == EMFILE || errno == ENFILE || errno == ENOMEM) return false;
  known.store(kRefused, std::memory_order_relaxed);
  return true;
}

}  // namespace open_without_links_detail

// Opens `path` relative to `at` with `flags`, in one call that follows no
// symbolic link in any of its names: the descriptor, or the system's cause
// (ELOOP for a link on the way). Where the system refuses the call itself,
// ENOSYS, as a kernel without it answers, whatever a sandbox answers for
// it, so that the caller does what it does without the call.
// With RESOLVE_NO_XDEV in `alsoResolve`, a path that crosses a mount point
// gives EXDEV.
inline std::expected<int, int> OpenWithoutLinks(int at, const char* path,
                                                int flags,
                                                unsigned long alsoResolve = 0) {
  if (open_without_links_detail::CallRefused()) return std::unexpected(ENOSYS);
  const long fd =
      open_without_links_detail::OpenAt2(at, path, flags, alsoResolve);
  if (fd < 0) return std::unexpected(errno);
  return static_cast<int>(fd);
}

// Closes a file descriptor when the scope ends, unless released.
class FileCloser {
 public:
  explicit FileCloser(int fd) : fd_(fd) {}
  FileCloser(const FileCloser&) = delete;
  FileCloser& operator=(const FileCloser&) = delete;
  ~FileCloser() {
    if (fd_ >= 0) PlainClose(fd_);
  }
  // Closes now and returns the result of close.
  int Close() {
    const int result = PlainClose(fd_);
    fd_ = -1;
    return result;
  }

 private:
  int fd_;
};

}  // namespace driver
