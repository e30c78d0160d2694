#include "driver/sources/directory_cache.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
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

// Whether a file system reads a regular file whole, a read returning less
// than was asked only at the file's end: those of local disks, tmpfs, and
// overlays of them. Network file systems, user-space ones and /proc may
// return less, and the reader then reads a file by its size.
bool ReadsWhole(const struct statfs& fs) {
  switch (static_cast<std::uint32_t>(fs.f_type)) {
    case EXT4_SUPER_MAGIC:  // ext2 and ext3 too
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case F2FS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case OVERLAYFS_SUPER_MAGIC:
      return true;
    default:
      return false;
  }
}

bool ReadsWhole(int fd) {
  struct statfs fs {};
  return ::fstatfs(fd, &fs) == 0 && ReadsWhole(fs);
}

// Opens the directory `below` relative to the root at `at`, through no
// link, telling in `readsWhole` whether it reads regular files whole: so
// when it lies on the root's mount (no mount point crossed on the way) and
// the root does.
std::expected<int, int> OpenBelowRoot(int at, const std::string& below,
                                      bool rootReadsWhole, bool& readsWhole) {
  readsWhole = false;
  if (rootReadsWhole) {
    const auto opened =
        OpenWithoutLinks(at, below.c_str(), kFlags, RESOLVE_NO_XDEV);
    if (opened) {
      readsWhole = true;
      return opened;
    }
  }
  // Past a mount point, or any failure, which the opening says as it does.
  return OpenDirectoryWithoutLinks(at, below, kFlags);
}

}  // namespace

std::expected<DirectoryCache::Base, int> DirectoryCache::For(
    const SourcePath& path) {
  const std::string_view text = path.text;
  const std::size_t slash = text.rfind('/');
  if (slash == std::string_view::npos || slash + 1 == text.size()) {
    // A file of the working directory, as the root "." has them.
    if (path.rootLength != 0) return Base{AT_FDCWD, 0};
    return Base{AT_FDCWD, 0, WorkingDirectoryReadsWhole()};
  }
  const std::string_view directory =
      slash == 0 ? std::string_view("/") : text.substr(0, slash);
  if (fd_ < 0 || directory != path_) {
    CloseDirectory();
    bool readsWhole = false;
    const auto opened = OpenDirectory(directory, path.rootLength, readsWhole);
    if (!opened) return std::unexpected(opened.error());
    fd_ = *opened;
    readsWhole_ = readsWhole;
    path_ = directory;
  }
  return Base{fd_, slash + 1, readsWhole_};
}

std::expected<int, int> DirectoryCache::OpenDirectory(
    std::string_view directory, std::size_t rootLength, bool& readsWhole) {
  readsWhole = false;
  if (rootLength == std::string_view::npos || rootLength > directory.size()) {
    return OpenByPath(std::string(directory));
  }
  std::size_t belowAt = rootLength;
  if (belowAt < directory.size() && directory[belowAt] == '/') ++belowAt;
  const std::string below(directory.substr(belowAt));
  if (rootLength == 0) {
    return OpenBelowRoot(AT_FDCWD, below, WorkingDirectoryReadsWhole(),
                         readsWhole);
  }
  // The root is resolved once, not at every change of directory.
  const std::string_view root = directory.substr(0, rootLength);
  if (rootFd_ < 0 || root != rootPath_) {
    CloseRoot();
    const auto opened = OpenByPath(std::string(root));
    if (!opened) return opened;
    rootFd_ = *opened;
    rootPath_ = root;
    rootReadsWhole_ = ReadsWhole(rootFd_);
  }
  // The root's own files are opened from the root itself: no descriptor
  // more than the root's.
  if (below.empty()) {
    readsWhole = rootReadsWhole_;
    return rootFd_;
  }
  return OpenBelowRoot(rootFd_, below, rootReadsWhole_, readsWhole);
}

bool DirectoryCache::WorkingDirectoryReadsWhole() {
  if (!workingReadsWhole_) {
    struct statfs fs {};
    workingReadsWhole_ = ::statfs(".", &fs) == 0 && ReadsWhole(fs);
  }
  return *workingReadsWhole_;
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
