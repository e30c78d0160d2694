#include "driver/sources/discovery.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <optional>
#include <utility>
#include <vector>

#include "driver/sources/directory_below.h"
#include "driver/sources/directory_listing.h"
#include "driver/sources/system_calls.h"
#include "driver/sources/walked_ahead.h"
#include "system_error.h"

namespace driver {
namespace {

// One directory being walked: the length of its path (the beginning of
// the walk's one path text), the names still to visit, and its identity.
// The directory whose names are being visited is open (`fd`), so that its
// entries are reached relative to it, and so are the first levels above it
// where the limit on open files leaves room (RoomFor), which spares
// climbing back to them; the ones further down are closed and opened again
// through ".." when the walk comes back to them, so a walk of any depth
// holds a bounded number of descriptors (two under a tight limit), and
// memory that grows with the depth by one directory's names a level.
struct OpenDirectory {
  int fd = -1;
  std::size_t pathLength = 0;
  Names names;
  std::size_t next = 0;
  std::size_t scheduled = 0;  // the first name not yet walked ahead
  dev_t device = 0;
  ino_t inode = 0;
};

bool SameFile(int fd, dev_t device, ino_t inode) {
  struct stat info;
  return ::fstat(fd, &info) == 0 && info.st_dev == device &&
         info.st_ino == inode;
}

constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// What the walk may hold of the limit on open files beside the rest of
// the run: the first levels from the root down kept open, and helpers that
// walk directories ahead, two descriptors each and one of the root they all
// share. Nothing where the limit is tight, so that the rest of the run
// keeps what it needs, and never many.
struct DescriptorRoom {
  std::size_t keptOpen = 0;
  std::size_t helpers = 0;
};

DescriptorRoom RoomFor(std::size_t helpers) {
  constexpr rlim_t kMostKeptOpen = 32;
  constexpr rlim_t kLeftToTheRun = 64;
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return {};
  if (limit.rlim_cur == RLIM_INFINITY) return {kMostKeptOpen, helpers};
  if (limit.rlim_cur <= kLeftToTheRun) return {};
  const rlim_t room = (limit.rlim_cur - kLeftToTheRun) / 2;
  const rlim_t helped =
      room > 2 ? std::min<rlim_t>(helpers, (room - 1) / 2) : 0;
  const rlim_t taken = helped > 0 ? 2 * helped + 1 : 0;
  // Both at most kMostKeptOpen and `helpers`, which a std::size_t holds.
  return {static_cast<std::size_t>(std::min(kMostKeptOpen, room - taken)),
          static_cast<std::size_t>(helped)};
}

class Walker {
 public:
  Walker(const WalkCallback& callback, std::size_t helpers)
      : callback_(callback), helpers_(helpers) {}

  ~Walker() {
    ahead_.reset();
    for (OpenDirectory& directory : stack_) {
      if (directory.fd >= 0) ::close(directory.fd);
    }
  }

  void Run(const std::string& root) {
    const DescriptorRoom room = RoomFor(helpers_);
    keptOpen_ = room.keptOpen;
    helpers_ = room.helpers;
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
    rootLength_ = path_.size();
    if (!Enter(AT_FDCWD, root.c_str(), root, info, DT_UNKNOWN)) return;
    Descend();
  }

  // Walks below the directory open at `fd`, of information `self`, whose
  // path the walk writes `path`, as a helper: with no level kept open (a
  // helper holds two descriptors at most) and no helper of its own. Takes
  // `fd` over.
  void RunBelow(int fd, const struct stat& self, std::string path) {
    path_ = std::move(path);
    keptOpen_ = 0;
    helpers_ = 0;
    if (!EnterOpened(fd, self, path_, self, DT_UNKNOWN)) return;
    Descend();
  }

 private:
  // Visits what lies below the directories on the stack.
  void Descend() {
    struct stat info;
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
      if (!Enter(parent, name, path_, info, child.type)) return;
    }
  }

  // Reports one entry and, for a directory that can be listed, schedules
  // its contents, whose paths begin with the walk's path text as it is.
  // Returns whether the walk goes on.
  bool Enter(int parent, const char* name, std::string_view path,
             const struct stat& info, unsigned char listedType) {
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
    return EnterOpened(fd, self, path, info, listedType);
  }

  // Enter, from the directory's descriptor on (which it takes over).
  bool EnterOpened(int fd, const struct stat& self, std::string_view path,
                   const struct stat& info, unsigned char listedType) {
    // What a helper found below the same directory, if it walked it whole;
    // else the walk goes in itself, meeting any failure there in its order.
    if (ahead_ && listedType == DT_DIR) {
      auto found =
          ahead_->Take(stack_.back().next - 1, self.st_dev, self.st_ino);
      if (found) {
        const bool goesOn = Replay(path, info, *found);
        ::close(fd);
        return goesOn;
      }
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
    stack_.push_back(OpenDirectory{fd, path_.size(), std::move(*names), 0, 0,
                                   self.st_dev, self.st_ino});
    ListAhead();
    return true;
  }

  // Reports a directory and what a helper found below it, as entering it
  // would have. Returns whether the walk goes on.
  bool Replay(std::string_view path, const struct stat& info,
              const Subtree& found) {
    if (!callback_(path, &info, nullptr)) return false;
    std::string text(path);
    struct stat entry = {};
    for (const WalkedEntry& walked : found.entries) {
      entry.st_mode = DTTOIF(walked.type);
      text.resize(path.size());
      text.append(found.text, walked.offset, walked.size);
      if (!callback_(text, &entry, nullptr)) return false;
    }
    return true;
  }

  // Has the helpers walk the directories the walk reaches next: the first
  // time, with a descriptor of the root they open them from.
  void ListAhead() {
    if (helpers_ == 0) return;
    if (!ahead_) {
      const int root = ::fcntl(stack_.back().fd, F_DUPFD_CLOEXEC, 0);
      if (root < 0) return;
      ahead_.emplace(root, helpers_, WalkSubtree);
    }
    ahead_->Push();
    levels_.clear();
    for (OpenDirectory& directory : stack_) {
      const std::string_view path =
          std::string_view(path_).substr(0, directory.pathLength);
      std::string_view below = path.substr(std::min(rootLength_, path.size()));
      while (!below.empty() && below.front() == '/') below.remove_prefix(1);
      levels_.push_back({&directory.names, directory.next, &directory.scheduled,
                         below, path});
    }
    ahead_->TopUp(levels_);
  }

  static void WalkSubtree(int root, WalkSlot& slot,
                          const std::atomic<bool>& stopping);

  // Closes the finished directory on top and opens the one above it again,
  // through "..", or by its path when ".." no longer leads there (the
  // directory was moved meanwhile). Returns whether the walk goes on; when
  // the directory above cannot be had again, it ends.
  bool Leave() {
    const int done = stack_.back().fd;
    stack_.pop_back();
    if (ahead_) ahead_->Pop();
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
  std::size_t helpers_;       // threads walking folders ahead
  std::size_t keptOpen_ = 0;  // levels of `stack_` left open below
  std::vector<OpenDirectory> stack_;
  // The path of the entry being visited, which begins with the path of
  // every directory on the stack.
  std::string path_;
  std::size_t rootLength_ = 0;  // of the root's part of `path_`
  std::optional<WalkedAhead> ahead_;
  std::vector<WalkedAhead::Level> levels_;  // reused for every top-up
};

// What a helper finds as it walks one subdirectory, in buffers kept for all
// its walks, grown once to what the largest found; a whole walk's result is
// then copied at its own size. Held ahead in the buffers it grew in
// instead, a walk held up to twice what it found. (Made at the most one
// walk may hold from the start, the buffers came from the system and went
// back to it as the helpers ended, which made a run over 1,000 files on 8
// CPUs 10% slower.)
Subtree& EmptiedScratch() {
  thread_local Subtree scratch;
  scratch.text.clear();
  scratch.entries.clear();
  return scratch;
}

// A helper's walk of one subdirectory, opened below the root without
// following any link: whole, or given up at its first failure (which the
// walk then meets itself), when it grows past kMostBytesOfOneSubtree, when
// memory runs out, or when the walk ends.
void Walker::WalkSubtree(int root, WalkSlot& slot,
                         const std::atomic<bool>& stopping) {
  slot.walked = false;
  try {
    Subtree& found = EmptiedScratch();
    const auto fd =
        OpenDirectoryWithoutLinks(root, slot.below, kDirectoryFlags);
    if (!fd) return;
    struct stat self;
    if (::fstat(*fd, &self) != 0) {
      ::close(*fd);
      return;
    }
    slot.device = self.st_dev;
    slot.inode = self.st_ino;
    bool whole = true;
    bool atTop = true;
    const WalkCallback keep = [&](std::string_view path,
                                  const struct stat* info,
                                  const Error* failure) {
      const std::string_view after =
          failure == nullptr ? path.substr(slot.path.size()) : "";
      if (failure != nullptr || stopping.load(std::memory_order_relaxed) ||
          found.Bytes() + after.size() + sizeof(WalkedEntry) >
              kMostBytesOfOneSubtree) {
        whole = false;
        return false;
      }
      if (std::exchange(atTop, false)) return true;  // the walk reports it
      found.entries.push_back(
          {static_cast<std::uint32_t>(found.text.size()),
           static_cast<std::uint32_t>(after.size()),
           static_cast<unsigned char>(IFTODT(info->st_mode))});
      found.text.append(after);
      return true;
    };
    Walker(keep, 0).RunBelow(*fd, self, slot.path);
    if (!whole) return;
    slot.found.text.assign(found.text);
    slot.found.entries.assign(found.entries.begin(), found.entries.end());
    slot.walked = true;
  } catch (const std::exception&) {  // bad_alloc, or length_error
    slot.found = {};                 // the walk walks it itself
  }
}

}  // namespace

void Walk(const std::string& root, const WalkCallback& callback,
          std::size_t helpers) {
  Walker(callback, helpers).Run(root);
}

}  // namespace driver
