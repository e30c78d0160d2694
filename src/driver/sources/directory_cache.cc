#include "driver/sources/directory_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "driver/sources/directory_below.h"
#include "driver/sources/system_calls.h"

namespace driver {
namespace {

constexpr int kFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

// Opens the directory at `path` (not empty) as any path is resolved. A
// path too long for the system to take whole is followed one name at a
// time, as the walk went down it.
std::expected<int, int> OpenByPath(const std::string& path) {
  const int fd = ::open(path.c_str(), kFlags);
  if (fd >= 0) return fd;
  if (errno != ENAMETOOLONG) return std::unexpected(errno);
  if (path[0] != '/') return OpenNameByName(AT_FDCWD, path, kFlags, kFlags);
  const int top = ::open("/", kFlags);
  if (top < 0) return std::unexpected(errno);
  auto opened = OpenNameByName(top, path, kFlags, kFlags);
  ::close(top);
  return opened;
}

}  // namespace

std::expected<DirectoryCache::Base, int> DirectoryCache::For(
    const SourcePath& path) {
  const std::string_view text = path.text;
  const std::size_t slash = text.rfind('/');
  if (slash == std::string_view::npos || slash + 1 == text.size()) {
    return Base{AT_FDCWD, 0};
  }
  const std::string_view directory =
      slash == 0 ? std::string_view("/") : text.substr(0, slash);
  if (fd_ < 0 || directory != path_) {
    CloseDirectory();
    const auto opened = OpenDirectory(directory, path.rootLength);
    if (!opened) return std::unexpected(opened.error());
    fd_ = *opened;
    path_ = directory;
  }
  return Base{fd_, slash + 1};
}

std::expected<int, int> DirectoryCache::OpenDirectory(
    std::string_view directory, std::size_t rootLength) {
  if (rootLength == std::string_view::npos || rootLength > directory.size()) {
    return OpenByPath(std::string(directory));
  }
  std::size_t belowAt = rootLength;
  if (belowAt < directory.size() && directory[belowAt] == '/') ++belowAt;
  const std::string below(directory.substr(belowAt));
  if (rootLength == 0)
    return OpenDirectoryWithoutLinks(AT_FDCWD, below, kFlags);
  // The root is resolved once, not at every change of directory.
  const std::string_view root = directory.substr(0, rootLength);
  if (rootFd_ < 0 || root != rootPath_) {
    CloseRoot();
    const auto opened = OpenByPath(std::string(root));
    if (!opened) return opened;
    rootFd_ = *opened;
    rootPath_ = root;
  }
  // The root's own files are opened from the root itself: no descriptor
  // more than the root's.
  if (below.empty()) return rootFd_;
  return OpenDirectoryWithoutLinks(rootFd_, below, kFlags);
}

void DirectoryCache::CloseDirectory() {
  if (fd_ >= 0 && fd_ != rootFd_) ::close(fd_);
  fd_ = -1;
  path_.clear();
}

void DirectoryCache::CloseRoot() {
  if (rootFd_ >= 0) ::close(rootFd_);
  rootFd_ = -1;
  rootPath_.clear();
}

void DirectoryCache::Release() {
  CloseDirectory();
  CloseRoot();
}

}  // namespace driver
