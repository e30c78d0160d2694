// Opening a path without following any symbolic link on the way.
#pragma once

#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <expected>

namespace driver {

// Opens `path` relative to `at` with `flags`, in one call that follows no
// symbolic link in any of its names: the descriptor, or the system's cause
// (ENOSYS from a kernel without the call, EPERM from a sandbox that forbids
// it, ELOOP for a link on the way).
inline std::expected<int, int> OpenWithoutLinks(int at, const char* path,
                                                int flags) {
  open_how how{};
  how.flags = static_cast<unsigned>(flags);
  how.resolve = RESOLVE_NO_SYMLINKS;
  const auto fd =
      static_cast<int>(::syscall(SYS_openat2, at, path, &how, sizeof how));
  if (fd < 0) return std::unexpected(errno);
  return fd;
}

}  // namespace driver
