#include "driver/directory_cache.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace driver {
namespace {

// Opens the directory at `path` (not empty) for use as a base of openat.
// A path too long for the system to take whole is followed one name at a
// time, each relative to the one before, as the walk went down it.
int OpenDirectory(const std::string& path) {
  constexpr int kFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
  const int fd = ::open(path.c_str(), kFlags);
  if (fd >= 0 || errno != ENAMETOOLONG) return fd;
  int at = path[0] == '/' ? ::open("/", kFlags) : AT_FDCWD;
  std::size_t begin = 0;
  while (at != -1 && begin < path.size()) {
    std::size_t end = path.find('/', begin);
    if (end == std::string::npos) end = path.size();
    if (end > begin) {
      const std::string name = path.substr(begin, end - begin);
      const int next = ::openat(at, name.c_str(), kFlags);
      const int err = errno;
      if (at != AT_FDCWD) ::close(at);
      at = next;
      errno = err;
    }
    begin = end + 1;
  }
  return at == AT_FDCWD ? ::open(".", kFlags) : at;
}

}  // namespace

int DirectoryCache::Open(std::string_view path) {
  if (fd_ >= 0 && path == path_) return fd_;
  Release();
  path_ = path;
  fd_ = OpenDirectory(path_);
  if (fd_ < 0) path_.clear();
  return fd_;
}

DirectoryCache::Base DirectoryCache::For(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos || slash + 1 == path.size()) {
    return {AT_FDCWD, 0};
  }
  const int at =
      Open(slash == 0 ? std::string_view("/") : path.substr(0, slash));
  if (at < 0) return {AT_FDCWD, 0};
  return {at, slash + 1};
}

void DirectoryCache::Release() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  path_.clear();
}

}  // namespace driver
