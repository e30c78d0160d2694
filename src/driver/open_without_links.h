// Opening a path without following any symbolic link on the way.
#pragma once

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <expected>

namespace driver {

namespace open_without_links_detail {

inline long OpenAt2(int at, const char* path, int flags) {
  open_how how{};
  how.flags = static_cast<unsigned>(flags);
  how.resolve = RESOLVE_NO_SYMLINKS;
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
inline std::expected<int, int> OpenWithoutLinks(int at, const char* path,
                                                int flags) {
  if (open_without_links_detail::CallRefused()) return std::unexpected(ENOSYS);
  const long fd = open_without_links_detail::OpenAt2(at, path, flags);
  if (fd < 0) return std::unexpected(errno);
  return static_cast<int>(fd);
}

}  // namespace driver
