/*
 * Opens a directory relative to a caller's descriptor, closing the descriptors opened on the way.
 * OpenDirectoryWithoutLinks tries a single call first and hands over to OpenNameByName only when
 * the cause is one of three that a walk by names may get past. The caller's descriptor stays open,
 * and a descriptor returned is a new one the caller must close.
 */
#include "driver/sources/directory_below.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

#include "driver/sources/system_calls.h"

namespace driver {

std::expected<int, int> OpenNameByName(int at, std::string_view path,
                                       int stepFlags, int lastFlags) {
  int fd = at;
  for (std::size_t begin = 0; begin < path.size();) {
    std::size_t end = path.find('/', begin);
    if (end == std::string_view::npos) end = path.size();
    if (end > begin) {
      const std::string name(path.substr(begin, end - begin));
      // Trailing separators are ignored here, so b is last in a/b// and gets lastFlags.
      const bool last = path.find_first_not_of('/', end) == std::string::npos;
      const int flags = last ? lastFlags : stepFlags;
      const int next = ::openat(fd, name.c_str(), flags);
      // Saved at once, as fstatat and close may overwrite errno.
      int cause = errno;
      // A link where a directory is wanted, with O_NOFOLLOW: the system
      // says "not a directory"; said as the one-call opening says it.
      if (next < 0 && cause == ENOTDIR && (flags & O_NOFOLLOW) != 0) {
        struct stat info;
        if (::fstatat(fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISLNK(info.st_mode)) {
          cause = ELOOP;
        }
      }
      if (fd != at) ::close(fd);
      if (next < 0) return std::unexpected(cause);
      fd = next;
    }
    begin = end + 1;
  }
  if (fd != at) return fd;
  // Reached when path holds no name; the caller gets a descriptor of its own rather than at.
  const int self = ::openat(at, ".", lastFlags);
  if (self < 0) return std::unexpected(errno);
  return self;
}

std::expected<int, int> OpenDirectoryWithoutLinks(int at,
                                                  const std::string& below,
                                                  int flags) {
  auto opened = OpenWithoutLinks(at, below.c_str(), flags);
  if (opened) return opened;
  const int cause = opened.error();
  if (cause != ENOSYS && cause != EPERM && cause != ENAMETOOLONG) {
    return opened;
  }
  return OpenNameByName(at, below,
                        O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC,
                        flags | O_NOFOLLOW);
}

}  // namespace driver
