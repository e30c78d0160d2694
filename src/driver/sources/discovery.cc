#include "driver/sources/discovery.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "driver/sources/directory_listing.h"
#include "system_error.h"

namespace driver {
namespace {

// One directory being walked: the length of its path (the beginning of
// the walk's one path text), the names still to visit, and its identity.
// The directory whose names are being visited is open (`fd`), so that its
// entries are reached relative to it, and so are the first levels above it
// where the limit on open files leaves room (KeptOpenLevels), which spares
// climbing back to them; the ones further down are closed and opened again
// through ".." when the walk comes back to them, so a walk of any depth
// holds a bounded number of descriptors (two under a tight limit), and
// memory that grows with the depth by one directory's names a level.
struct OpenDirectory {
  int fd = -1;
  std::size_t pathLength = 0;
  Names names;
  std::size_t next = 0;
  dev_t device = 0;
  ino_t inode = 0;
};

bool SameFile(int fd, dev_t device, ino_t inode) {
  struct stat info;
  return ::fstat(fd, &info) == 0 && info.st_dev == device &&
         info.st_ino == inode;
}

constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// How many directories from the root down stay open while the walk is
// below them: none where the limit on open files is tight, so that the
// rest of the run keeps what it needs, and never many.
std::size_t KeptOpenLevels() {
  constexpr rlim_t kMost = 32;
  constexpr rlim_t kLeftToTheRun = 64;
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  if (limit.rlim_cur == RLIM_INFINITY) return kMost;
  if (limit.rlim_cur <= kLeftToTheRun) return 0;
  return std::min(kMost, (limit.rlim_cur - kLeftToTheRun) / 2);
}

class Walker {
 public:
  explicit Walker(const WalkCallback& callback) : callback_(callback) {}

  ~Walker() {
    for (OpenDirectory& directory : stack_) {
      if (directory.fd >= 0) ::close(directory.fd);
    }
  }

  void Run(const std::string& root) {
    keptOpen_ = KeptOpenLevels();
    struct stat info;
    if (::lstat(root.c_str(), &info) != 0) {
      const Error failure = SystemError("lstat", root, errno);
      callback_(root, nullptr, &failure);
      return;
    }
    // The root is reported as given; what lies below it is cleaned, and
    // below "." is joined as bare names.
    path_ = CleanPath(root);
    if (path_ == ".") path_.clear();
    if (!Enter(AT_FDCWD, root.c_str(), root, info)) return;
    while (!stack_.empty()) {
      OpenDirectory& top = stack_.back();
      if (top.next == top.names.children.size()) {
        if (!Leave()) return;
        continue;
      }
      const bool first = top.next == 0;
      const Child& child = top.names.children[top.next++];
      const char* const name = top.names.CName(child);
      const int parent = top.fd;
      path_.resize(top.pathLength);
      if (!path_.empty() && path_.back() != '/') path_.push_back('/');
      path_.append(top.names.Name(child));
      // The listing's file type is the entry's information, which spares a
      // system call for every entry. Its first entry is examined all the
      // same: whether the directory allows that is the same for all its
      // entries, so a directory that can be listed but not searched fails
      // there, exactly as examining every entry would.
      if (first || child.type == DT_UNKNOWN) {
        if (::fstatat(parent, name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
          const Error failure = SystemError("lstat", path_, errno);
          if (!callback_(path_, nullptr, &failure)) return;
          continue;
        }
      } else {
        info = {};
        info.st_mode = DTTOIF(child.type);
      }
      // Entering may grow the stack, which moves `top` and its names.
      if (!Enter(parent, name, path_, info)) return;
    }
  }

 private:
  // Reports one entry and, for a directory that can be listed, schedules
  // its contents, whose paths begin with the walk's path text as it is.
  // Returns whether the walk goes on.
  bool Enter(int parent, const char* name, std::string_view path,
             const struct stat& info) {
    if (!S_ISDIR(info.st_mode)) return callback_(path, &info, nullptr);

    // O_NOFOLLOW: an entry swapped for a symbolic link since it was
    // examined is refused instead of followed.
    const int fd = ::openat(parent, name, kDirectoryFlags);
    struct stat self;
    if (fd < 0 || ::fstat(fd, &self) != 0) {
      const Error failure = SystemError("open", path, errno);
      if (fd >= 0) ::close(fd);
      return callback_(path, &info, &failure);
    }
    auto names = ReadNames(fd, path);
    if (!names) {
      ::close(fd);
      return callback_(path, &info, &names.error());
    }
    if (!callback_(path, &info, nullptr)) {
      ::close(fd);
      return false;
    }
    // The directory above, unless kept open, is opened again when its
    // turn comes back.
    if (stack_.size() > keptOpen_ && stack_.back().fd >= 0) {
      ::close(stack_.back().fd);
      stack_.back().fd = -1;
    }
    stack_.push_back(OpenDirectory{fd, path_.size(), std::move(*names), 0,
                                   self.st_dev, self.st_ino});
    return true;
  }

  // Closes the finished directory on top and opens the one above it again,
  // through "..", or by its path when ".." no longer leads there (the
  // directory was moved meanwhile). Returns whether the walk goes on; when
  // the directory above cannot be had again, it ends.
  bool Leave() {
    const int done = stack_.back().fd;
    stack_.pop_back();
    if (stack_.empty() || stack_.back().fd >= 0) {
      ::close(done);
      return true;
    }
    OpenDirectory& above = stack_.back();
    path_.resize(above.pathLength);
    const char* const abovePath = path_.empty() ? "." : path_.c_str();
    int fd = ::openat(done, "..", kDirectoryFlags);
    ::close(done);
    if (fd >= 0 && !SameFile(fd, above.device, above.inode)) {
      ::close(fd);
      fd = ::open(abovePath, kDirectoryFlags);
    }
    if (fd < 0 || !SameFile(fd, above.device, above.inode)) {
      const Error failure =
          SystemError("open", abovePath, fd < 0 ? errno : ENOENT);
      if (fd >= 0) ::close(fd);
      callback_(abovePath, nullptr, &failure);
      return false;
    }
    above.fd = fd;
    return true;
  }

  const WalkCallback& callback_;
  std::size_t keptOpen_ = 0;  // levels of `stack_` left open below
  std::vector<OpenDirectory> stack_;
  // The path of the entry being visited, which begins with the path of
  // every directory on the stack.
  std::string path_;
};

}  // namespace

void Walk(const std::string& root, const WalkCallback& callback) {
  Walker(callback).Run(root);
}

}  // namespace driver
