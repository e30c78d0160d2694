/*
 * Opens the file a path leads to, then works back from the descriptor to the directory and name
 * holding it, so that later steps need not follow the path again. OpenTarget must come before
 * FindDirectory, which compares against the identity stored in info_, and Replaceable needs both
 * descriptors. A file created through a dangling link stays provisional until Settle; without that
 * call the destructor removes it.
 */
#include "driver/replace/opened_target.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <utility>

namespace driver {
namespace {

// "site/feed.xml" gives "site", "/feed.xml" gives "/", and "feed.xml" gives ".".
std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Without a slash, rfind returns npos and adding 1 wraps to 0, so the whole path is the name. A
// path ending in a slash gives an empty name.
std::string NameOf(const std::string& path) {
  return path.substr(path.rfind('/') + 1);
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

Found Look(const std::string& path) {
  struct stat info;
  // Errors other than ENOENT count as a file, which leaves it to the later open to meet and report
  // the cause.
  if (::stat(path.c_str(), &info) == 0 || errno != ENOENT) return Found::kFile;
  if (::lstat(path.c_str(), &info) == 0) return Found::kDanglingLink;
  return errno == ENOENT ? Found::kFreeName : Found::kFile;
}

OpenedTarget::OpenedTarget(OpenedTarget&& other) noexcept
    : target_(std::exchange(other.target_, -1)),
      directory_(std::exchange(other.directory_, -1)),
      name_(std::move(other.name_)),
      info_(other.info_),
      created_(std::exchange(other.created_, false)),
      creationBlocked_(std::move(other.creationBlocked_)),
      createdRemoval_(std::move(other.createdRemoval_)) {
  // A moved-from optional still holds a value, so it is emptied here to leave the block with the
  // new object alone.
  other.creationBlocked_.reset();
}

OpenedTarget::~OpenedTarget() {
  struct stat info;
  // The name is removed only while it still leads to the created file, so another file put there
  // meanwhile survives. This happens before the signals are released and before directory_, which
  // unlinkat needs, is closed.
  if (created_ &&
      ::fstatat(directory_, name_.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
      SameFile(info, info_)) {
    ::unlinkat(directory_, name_.c_str(), 0);
  }
  createdRemoval_.Forget();
  creationBlocked_.reset();
  if (target_ >= 0) ::close(target_);
  if (directory_ >= 0) ::close(directory_);
}

Faultable<> OpenedTarget::OpenFreeName(const std::string& path) {
  name_ = NameOf(path);
  directory_ =
      ::open(DirectoryOf(path).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (directory_ < 0) return Fault("open", errno);
  return {};
}

Faultable<> OpenedTarget::OpenTarget(const std::string& path) {
  created_ = Look(path) == Found::kDanglingLink;
  // The block must precede the open that creates the file, or a signal in between would leave it
  // empty.
  if (created_) creationBlocked_.emplace();
  target_ =
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, 0644);
  if (target_ < 0) {
    const int cause = errno;
    created_ = false;
    creationBlocked_.reset();
    return Fault("open", cause);
  }
  if (::fstat(target_, &info_) != 0) return Fault("open", errno);
  if (!S_ISREG(info_.st_mode)) {
    // A pipe is written like any writer writes one: blocking while its
    // reader catches up.
    const int flags = ::fcntl(target_, F_GETFL);
    if (flags >= 0) ::fcntl(target_, F_SETFL, flags & ~O_NONBLOCK);
  }
  return {};
}

Faultable<bool> OpenedTarget::FindDirectory(const std::string& path) {
  std::string real;
  char link[PATH_MAX];
  const std::string self = "/proc/self/fd/" + std::to_string(target_);
  const ssize_t n = ::readlink(self.c_str(), link, sizeof link);
  // A result that fills the buffer may be cut short, and a pipe's link has no leading slash;
  // neither is taken as a path.
  if (n > 0 && static_cast<std::size_t>(n) < sizeof link && link[0] == '/') {
    real.assign(link, static_cast<std::size_t>(n));
  } else if (struct stat info;
             ::lstat(path.c_str(), &info) == 0 && !S_ISLNK(info.st_mode)) {
    real = path;  // no /proc: the path itself names the file
  } else {
    return false;
  }
  name_ = NameOf(real);
  directory_ =
      ::open(DirectoryOf(real).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (directory_ < 0) {
    const int cause = errno;
    if (RefusedForPermission(cause) || cause == ENOENT) return false;
    return Fault("open", cause);
  }
  struct stat info;
  // The name may have been removed or reused since the open, so it must still lead to the same
  // device and inode.
  const bool found =
      !name_.empty() &&
      ::fstatat(directory_, name_.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
      SameFile(info, info_);
  if (found && created_ && createdRemoval_.Arm(directory_, name_, info_)) {
    creationBlocked_.reset();
  }
  return found;
}

bool OpenedTarget::Replaceable() const {
  if (info_.st_nlink != 1) return false;
  struct statx fileX {};
  struct statx directoryX {};
  if (::statx(target_, "", AT_EMPTY_PATH, STATX_MNT_ID, &fileX) == 0 &&
      ::statx(directory_, "", AT_EMPTY_PATH, STATX_MNT_ID, &directoryX) == 0) {
    // The mask says whether the kernel reports this attribute at all. Differing mount ids of file
    // and directory, compared next, reveal a mount point too.
    if ((fileX.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
        (fileX.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0) {
      return false;
    }
    if ((fileX.stx_mask & directoryX.stx_mask & STATX_MNT_ID) != 0 &&
        fileX.stx_mnt_id != directoryX.stx_mnt_id) {
      return false;
    }
  }
  const uid_t user = ::geteuid();
  if (info_.st_uid == user) return true;
  if (user != 0) return false;
  struct stat directoryInfo;
  return ::fstat(directory_, &directoryInfo) == 0 &&
         (directoryInfo.st_mode & S_ISVTX) == 0;
}

void OpenedTarget::Settle() {
  created_ = false;
  createdRemoval_.Forget();
  creationBlocked_.reset();
}

Faultable<> OpenedTarget::Close() {
  // Clearing target_ first keeps the destructor from closing the same number again, even when
  // close fails.
  const int fd = std::exchange(target_, -1);
  if (::close(fd) != 0) return Fault("close", errno);
  return {};
}

}  // namespace driver
