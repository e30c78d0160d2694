#include "driver/file_replacer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <new>
#include <optional>
#include <utility>

#include "driver/system_error.h"

namespace driver {
namespace {

constexpr const char* kAccessAcl = "system.posix_acl_access";

// The signals whose default action ends the process, apart from SIGKILL
// and SIGSTOP, which cannot be caught, and SIGXFSZ, which is ignored so
// that a write beyond the file size limit fails instead.
sigset_t EndingSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal :
       {SIGHUP,    SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT, SIGBUS,
        SIGFPE,    SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,
        SIGSTKFLT, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS}) {
    sigaddset(&set, signal);
  }
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) {
    sigaddset(&set, signal);
  }
  return set;
}

// Holds the ending signals back for the length of a scope, so that a step
// that must not be cut (a write in place, giving the new file its name)
// runs to its end first; a signal that came meanwhile acts afterwards.
class HeldSignals {
 public:
  HeldSignals() {
    const sigset_t ending = EndingSignals();
    ::sigprocmask(SIG_BLOCK, &ending, &previous_);
  }
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;
  ~HeldSignals() { ::sigprocmask(SIG_SETMASK, &previous_, nullptr); }

 private:
  sigset_t previous_;
};

// Names to remove should a signal end the run: a named temporary file, and
// a file the run created by following a dangling link. Fixed storage: a
// signal handler may neither allocate nor take locks.
struct PendingName {
  int directory = -1;
  dev_t device = 0;
  ino_t inode = 0;
  char name[NAME_MAX + 1] = {};
};
PendingName pendingNames[2];
struct sigaction previousActions[_NSIG];
int armedNames = 0;

void RemovePendingNames(int signal) {
  for (const PendingName& pending : pendingNames) {
    struct stat info;
    if (pending.name[0] != '\0' &&
        ::fstatat(pending.directory, pending.name, &info,
                  AT_SYMLINK_NOFOLLOW) == 0 &&
        info.st_dev == pending.device && info.st_ino == pending.inode) {
      ::unlinkat(pending.directory, pending.name, 0);
    }
  }
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

// Registers `name` in `directory` (the file `info`) for removal by the
// ending signals until Forget; signals the process ignores stay ignored.
class RemovalOnSignal {
 public:
  RemovalOnSignal() = default;
  RemovalOnSignal(const RemovalOnSignal&) = delete;
  RemovalOnSignal& operator=(const RemovalOnSignal&) = delete;
  ~RemovalOnSignal() { Forget(); }

  void Arm(int directory, const std::string& name, const struct stat& info) {
    if (slot_ != nullptr || name.size() > NAME_MAX) return;
    const HeldSignals held;
    for (PendingName& pending : pendingNames) {
      if (pending.name[0] != '\0') continue;
      slot_ = &pending;
      break;
    }
    if (slot_ == nullptr) return;
    slot_->directory = directory;
    slot_->device = info.st_dev;
    slot_->inode = info.st_ino;
    std::memcpy(slot_->name, name.c_str(), name.size() + 1);
    if (armedNames++ == 0) {
      struct sigaction removal {};
      removal.sa_handler = RemovePendingNames;
      sigemptyset(&removal.sa_mask);
      const sigset_t ending = EndingSignals();
      for (int signal = 1; signal < _NSIG; ++signal) {
        if (sigismember(&ending, signal) != 1) continue;
        ::sigaction(signal, nullptr, &previousActions[signal]);
        if (previousActions[signal].sa_handler != SIG_IGN) {
          ::sigaction(signal, &removal, nullptr);
        }
      }
    }
  }

  void Forget() {
    if (slot_ == nullptr) return;
    const HeldSignals held;
    slot_->name[0] = '\0';
    slot_ = nullptr;
    if (--armedNames == 0) {
      const sigset_t ending = EndingSignals();
      for (int signal = 1; signal < _NSIG; ++signal) {
        if (sigismember(&ending, signal) == 1) {
          ::sigaction(signal, &previousActions[signal], nullptr);
        }
      }
    }
  }

 private:
  PendingName* slot_ = nullptr;
};

// What WriteAll does besides writing.
enum class Writeback {
  kLeave,  // the system writes the pages back when it will
  kStart,  // each piece is sent to the disk as soon as it is written
};

// Writes all of `text` at `*offset`, which it advances (or, for a pipe or
// device, with no offset, where the stream stands), retrying after
// interruptions and short writes, and waiting while a stream is full. Returns 0
// or the errno of the failure.
int WriteAll(int fd, std::string_view text, off_t* offset,
             Writeback writeback) {
  // In pieces: one write of tens of megabytes into a new file takes up to
  // ten times as long as the same bytes written a megabyte at a time.
  constexpr std::size_t kPiece = std::size_t{1} << 20;
  while (!text.empty()) {
    const std::size_t size = std::min(text.size(), kPiece);
    const ssize_t n = offset ? ::pwrite(fd, text.data(), size, *offset)
                             : ::write(fd, text.data(), size);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        pollfd ready{fd, POLLOUT, 0};
        ::poll(&ready, 1, -1);
        continue;
      }
      return errno;
    }
    if (offset) {
      // A file about to be flushed: the disk takes the first pieces while
      // the later ones are written, and the flush then waits for the last
      // only. Its own failures are the flush's to report.
      if (writeback == Writeback::kStart) {
        ::sync_file_range(fd, *offset, n, SYNC_FILE_RANGE_WRITE);
      }
      *offset += n;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  return path.substr(path.rfind('/') + 1);
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A directory refuses a new file for lack of permission: the file itself
// was opened for writing, so writing it in place is what a plain open
// would do. Any other failure (no space, no inode, no descriptor) fails
// the run, since writing in place would risk the old content for it.
bool RefusedForPermission(int err) {
  return err == EACCES || err == EPERM || err == EROFS;
}

// "/proc/self/fd/N", the name through which an unnamed file gets a name.
std::string DescriptorPath(int fd) {
  return "/proc/self/fd/" + std::to_string(fd);
}

// ".<name>.XXXXXX" with random letters, for a temporary name beside `name`.
std::string TemporaryName(const std::string& name) {
  static constexpr char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char random[6] = {};
  if (::getrandom(random, sizeof random, 0) != sizeof random) {
    const auto seed =
        static_cast<unsigned>(::getpid()) ^ static_cast<unsigned>(::clock());
    for (std::size_t i = 0; i < sizeof random; ++i) {
      random[i] = static_cast<unsigned char>(seed >> (i * 5));
    }
  }
  // Cut so that a name near the longest allowed still has a temporary one.
  // Appended piece by piece: g++ 12 warns of an overlap (-Wrestrict) that
  // cannot happen when "." + a temporary string is inlined.
  const std::string_view kept =
      std::string_view(name).substr(0, NAME_MAX - 2 - sizeof random);
  std::string temporary;
  temporary.reserve(kept.size() + 2 + sizeof random);
  temporary.append(".").append(kept).append(".");
  for (const unsigned char r : random) {
    temporary.push_back(kLetters[r % (sizeof kLetters - 1)]);
  }
  return temporary;
}

// The access ACL of `fd`, or nothing when it has none (or the file system
// keeps none). Returns the errno of a failure to read it.
int ReadAccessAcl(int fd, std::optional<std::string>& acl) {
  acl.reset();
  for (;;) {
    const ssize_t size = ::fgetxattr(fd, kAccessAcl, nullptr, 0);
    if (size < 0) {
      return errno == ENODATA || errno == ENOTSUP ? 0 : errno;
    }
    std::string value(static_cast<std::size_t>(size), '\0');
    const ssize_t n = ::fgetxattr(fd, kAccessAcl, value.data(), value.size());
    if (n < 0 && errno == ERANGE) continue;  // it grew meanwhile
    if (n < 0) return errno == ENODATA || errno == ENOTSUP ? 0 : errno;
    value.resize(static_cast<std::size_t>(n));
    acl = std::move(value);
    return 0;
  }
}

}  // namespace

struct FileReplacement::State {
  enum class Route {
    kRename,   // a new file, renamed into place
    kInPlace,  // the file itself, rewritten under a lock
    kStream,   // a pipe or device, written into
  };

  std::string path;  // as given, for the messages
  NewFile newFile = NewFile::kUnnamedWherePossible;
  Route route = Route::kRename;
  int target = -1;     // the opened file; none for a name not yet taken
  int directory = -1;  // the real file's directory (O_PATH)
  std::string name;    // the real file's name in it
  struct stat targetInfo {};
  // No file had the name: the new file takes it without replacing one.
  bool newName = false;
  // The run created the target, following a dangling link; dropping the
  // replacement removes it again.
  bool created = false;
  RemovalOnSignal createdRemoval;

  int temporary = -1;         // the new file
  int refusal = 0;            // why the directory refused it
  std::string temporaryName;  // its name; empty while unnamed
  RemovalOnSignal temporaryRemoval;
  off_t written = 0;

  std::string buffer;  // the text for a write in place or into a stream
  bool done = false;

  State() = default;
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  ~State() {
    if (!done) Abandon();
    if (target >= 0) ::close(target);
    if (directory >= 0) ::close(directory);
  }

  std::unexpected<Error> Failure(std::string_view operation, int err) const {
    return std::unexpected(SystemError(operation, path, err));
  }

  // Removes what the run made and leaves what was there.
  void Abandon() {
    DropTemporary();
    if (created) {
      struct stat info;
      if (::fstatat(directory, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
          SameFile(info, targetInfo)) {
        ::unlinkat(directory, name.c_str(), 0);
      }
      created = false;
      createdRemoval.Forget();
    }
    done = true;
  }

  void DropTemporary() {
    if (temporary >= 0) ::close(temporary);
    temporary = -1;
    if (!temporaryName.empty()) {
      ::unlinkat(directory, temporaryName.c_str(), 0);
      temporaryName.clear();
    }
    temporaryRemoval.Forget();
  }

  // Opens `path` and chooses the route.
  std::expected<void, Error> Open() {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0 && errno == ENOENT &&
        ::lstat(path.c_str(), &info) != 0 && errno == ENOENT) {
      return OpenNewName();
    }
    // A dangling link is followed to the file it names, which is created.
    created = ::stat(path.c_str(), &info) != 0 && errno == ENOENT;
    // The open a plain write would make, without truncating: the kernel
    // follows the links and applies its protections for links and files
    // in sticky directories; nothing changes yet.
    target =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, 0644);
    if (target < 0) return Failure("open", errno);
    if (::fstat(target, &targetInfo) != 0) return Failure("open", errno);
    if (!S_ISREG(targetInfo.st_mode)) {
      // A pipe or device is written into. A pipe is written like any
      // writer writes one: blocking while its reader catches up.
      route = Route::kStream;
      const int flags = ::fcntl(target, F_GETFL);
      if (flags >= 0) ::fcntl(target, F_SETFL, flags & ~O_NONBLOCK);
      return {};
    }
    route = Route::kInPlace;
    auto found = FindDirectory();
    if (!found) return std::unexpected(std::move(found.error()));
    if (!*found) return {};
    if (created) createdRemoval.Arm(directory, name, targetInfo);
    if (!Replaceable()) return {};
    return CreateReplacement();
  }

  // The name is free: the new file will take it, in the directory the path
  // names. A directory that refuses new files fails the run, as it would
  // fail a plain open.
  std::expected<void, Error> OpenNewName() {
    newName = true;
    name = NameOf(path);
    directory =
        ::open(DirectoryOf(path).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0) return Failure("open", errno);
    if (auto made = CreateTemporary(); !made) return made;
    if (temporary < 0) return Failure("open", refusal);
    return {};
  }

  // Learns the directory and name of the opened file from its descriptor.
  // Where they cannot be known or reached, or the name no longer leads to
  // the file, it is written in place (false); a directory that cannot be
  // opened for want of a resource fails the run.
  std::expected<bool, Error> FindDirectory() {
    std::string real;
    char link[PATH_MAX];
    const ssize_t n =
        ::readlink(DescriptorPath(target).c_str(), link, sizeof link);
    if (n > 0 && static_cast<std::size_t>(n) < sizeof link && link[0] == '/') {
      real.assign(link, static_cast<std::size_t>(n));
    } else if (struct stat info;
               ::lstat(path.c_str(), &info) == 0 && !S_ISLNK(info.st_mode)) {
      real = path;  // no /proc: the path itself names the file
    } else {
      return false;
    }
    name = NameOf(real);
    directory =
        ::open(DirectoryOf(real).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0) {
      if (RefusedForPermission(errno) || errno == ENOENT) return false;
      return Failure("open", errno);
    }
    struct stat info;
    return !name.empty() &&
           ::fstatat(directory, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) ==
               0 &&
           SameFile(info, targetInfo);
  }

  // Whether a new file can stand in for the old one: a regular file with
  // one link (a second name would keep the old text), not a mount point
  // (which cannot be renamed over), owned by the user or, for root, by
  // anyone outside a sticky directory (in one, the name is its owner's).
  bool Replaceable() const {
    if (targetInfo.st_nlink != 1) return false;
    struct statx fileX {};
    struct statx directoryX {};
    if (::statx(target, "", AT_EMPTY_PATH, STATX_MNT_ID, &fileX) == 0 &&
        ::statx(directory, "", AT_EMPTY_PATH, STATX_MNT_ID, &directoryX) == 0) {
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
    if (targetInfo.st_uid == user) return true;
    if (user != 0) return false;
    struct stat directoryInfo;
    return ::fstat(directory, &directoryInfo) == 0 &&
           (directoryInfo.st_mode & S_ISVTX) == 0;
  }

  // Makes the new file: unnamed where the file system allows, named
  // otherwise. A directory that refuses it for lack of permission leaves
  // `temporary` unset and the reason in `refusal`; any other failure fails
  // the run.
  std::expected<void, Error> CreateTemporary() {
    // Created as a plain open creates a file, so that a new name gets the
    // umask or the directory's default ACL.
    const mode_t mode = newName ? 0644 : 0600;
    int err = EOPNOTSUPP;
    if (newFile == NewFile::kUnnamedWherePossible) {
      temporary =
          ::openat(directory, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
      // It gets its name through /proc; without /proc, a named file.
      if (temporary >= 0 &&
          ::access(DescriptorPath(temporary).c_str(), F_OK) == 0) {
        return {};
      }
      err = temporary >= 0 ? EOPNOTSUPP : errno;
      if (temporary >= 0) ::close(temporary);
      temporary = -1;
    }
    // Unnamed files unsupported here: a named one, removed on any exit.
    if (err == EOPNOTSUPP || err == EISDIR || err == EINVAL) {
      for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = TemporaryName(name);
        const HeldSignals held;
        temporary = ::openat(directory, candidate.c_str(),
                             O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, mode);
        if (temporary >= 0) {
          temporaryName = std::move(candidate);
          struct stat info;
          if (::fstat(temporary, &info) == 0) {
            temporaryRemoval.Arm(directory, temporaryName, info);
          }
          return {};
        }
        if (errno != EEXIST) break;
      }
      err = errno;
    }
    if (!RefusedForPermission(err)) return Failure("open", err);
    refusal = err;
    return {};
  }

  // Creates the new file and gives it the old one's owner, group, mode and
  // access ACL; where any of them cannot be given, or the directory refuses
  // the file, the old file is written in place instead.
  std::expected<void, Error> CreateReplacement() {
    if (auto made = CreateTemporary(); !made) return made;
    if (temporary < 0) return {};
    if (!GiveIdentity()) {
      DropTemporary();
      return {};
    }
    route = Route::kRename;
    return {};
  }

  bool GiveIdentity() {
    const struct stat& old = targetInfo;
    struct stat info;
    if (::fstat(temporary, &info) != 0) return false;
    // The owner first: changing it clears the set-user-ID bit.
    if (info.st_uid != old.st_uid || info.st_gid != old.st_gid) {
      const uid_t owner =
          info.st_uid != old.st_uid ? old.st_uid : static_cast<uid_t>(-1);
      if (::fchown(temporary, owner, old.st_gid) != 0) return false;
    }
    if (::fchmod(temporary, old.st_mode & 07777) != 0) return false;
    std::optional<std::string> acl;
    if (ReadAccessAcl(target, acl) != 0) return false;
    if (acl) {
      if (::fsetxattr(temporary, kAccessAcl, acl->data(), acl->size(), 0) !=
          0) {
        return false;
      }
    } else if (::fremovexattr(temporary, kAccessAcl) != 0 && errno != ENODATA &&
               errno != ENOTSUP) {
      return false;  // inherited from the directory's default ACL
    }
    std::optional<std::string> given;
    return ::fstat(temporary, &info) == 0 && info.st_uid == old.st_uid &&
           info.st_gid == old.st_gid &&
           (info.st_mode & 07777) == (old.st_mode & 07777) &&
           ReadAccessAcl(temporary, given) == 0 && given == acl;
  }

  std::expected<void, Error> Append(std::string_view piece) {
    if (route != Route::kRename) {
      try {
        buffer.append(piece);
      } catch (const std::bad_alloc&) {
        return Failure("write", ENOMEM);
      }
      return {};
    }
    if (const int err = WriteAll(temporary, piece, &written, Writeback::kStart);
        err != 0) {
      return Failure("write", err);
    }
    return {};
  }

  std::expected<void, Error> Commit(std::string_view lastPiece) {
    switch (route) {
      case Route::kRename:
        if (auto appended = Append(lastPiece); !appended) return appended;
        return RenameIntoPlace();
      case Route::kInPlace:
      case Route::kStream: {
        std::string_view text = lastPiece;
        if (!buffer.empty()) {
          if (auto appended = Append(lastPiece); !appended) return appended;
          text = buffer;
        }
        return route == Route::kInPlace ? WriteInPlace(text)
                                        : WriteStream(text);
      }
    }
    return {};
  }

  std::expected<void, Error> RenameIntoPlace() {
    // A write by a process without the privilege to keep them clears the
    // set-user-ID and set-group-ID bits: they are given again once the
    // text is complete.
    if (!newName && (targetInfo.st_mode & 06000) != 0 &&
        ::fchmod(temporary, targetInfo.st_mode & 07777) != 0) {
      return Failure("chmod", errno);
    }
    if (::fsync(temporary) != 0) return Failure("sync", errno);
    int err = temporaryName.empty() ? LinkUnnamed() : RenameNamed();
    if ((err == EBUSY || err == EXDEV) && target >= 0) {
      // A mount point that looked like none: its content is rewritten.
      std::string text;
      if (const int readErr = ReadBack(text); readErr != 0) {
        return Failure("read", readErr);
      }
      DropTemporary();
      return WriteInPlace(text);
    }
    if (err != 0) return Failure("rename", err);
    DropTemporary();
    Settled();
    return {};
  }

  // Gives the unnamed file a temporary name and renames it over the old
  // name (or, for a free name, gives it the name at once), with the ending
  // signals held so that nothing stops between the two. Returns 0 or the
  // errno of the rename.
  int LinkUnnamed() {
    const std::string source = DescriptorPath(temporary);
    const HeldSignals held;
    if (newName && ::linkat(AT_FDCWD, source.c_str(), directory, name.c_str(),
                            AT_SYMLINK_FOLLOW) == 0) {
      return 0;
    }
    if (newName && errno != EEXIST) return errno;
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string candidate = TemporaryName(name);
      if (::linkat(AT_FDCWD, source.c_str(), directory, candidate.c_str(),
                   AT_SYMLINK_FOLLOW) != 0) {
        if (errno == EEXIST) continue;
        return errno;
      }
      if (::renameat(directory, candidate.c_str(), directory, name.c_str()) !=
          0) {
        const int err = errno;
        ::unlinkat(directory, candidate.c_str(), 0);
        return err;
      }
      return 0;
    }
    return EEXIST;
  }

  int RenameNamed() {
    const HeldSignals held;
    if (::renameat(directory, temporaryName.c_str(), directory, name.c_str()) !=
        0) {
      return errno;
    }
    temporaryName.clear();
    temporaryRemoval.Forget();
    return 0;
  }

  int ReadBack(std::string& text) {
    text.resize(static_cast<std::size_t>(written));
    for (std::size_t at = 0; at < text.size();) {
      const ssize_t n = ::pread(temporary, text.data() + at, text.size() - at,
                                static_cast<off_t>(at));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return n < 0 ? errno : EIO;
      at += static_cast<std::size_t>(n);
    }
    return 0;
  }

  // The file now holds the new content: nothing of the run is removed.
  void Settled() {
    created = false;
    createdRemoval.Forget();
    done = true;
  }

  std::expected<void, Error> WriteInPlace(std::string_view text) {
    // One writer at a time: a second run waits here for the first to end.
    while (::flock(target, LOCK_EX) != 0) {
      if (errno != EINTR) return Failure("lock", errno);
    }
    // Whatever can refuse the text refuses it before the first byte
    // changes: the file size limit, and the disk or quota, by reserving
    // the blocks (without changing the size readers see).
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 &&
        limit.rlim_cur != RLIM_INFINITY && text.size() > limit.rlim_cur) {
      return Failure("write", EFBIG);
    }
    if (!text.empty() &&
        ::fallocate(target, FALLOC_FL_KEEP_SIZE, 0,
                    static_cast<off_t>(text.size())) != 0 &&
        errno != EOPNOTSUPP && errno != ENOSYS) {
      return Failure("write", errno);
    }
    const HeldSignals held;
    off_t offset = 0;
    if (const int err = WriteAll(target, text, &offset, Writeback::kLeave);
        err != 0) {
      return Failure("write", err);
    }
    Settled();
    if (::ftruncate(target, static_cast<off_t>(text.size())) != 0) {
      return Failure("truncate", errno);
    }
    if (::fsync(target) != 0) return Failure("sync", errno);
    const int fd = std::exchange(target, -1);
    if (::close(fd) != 0) return Failure("close", errno);
    return {};
  }

  std::expected<void, Error> WriteStream(std::string_view text) {
    done = true;
    if (const int err = WriteAll(target, text, nullptr, Writeback::kLeave);
        err != 0) {
      return Failure("write", err);
    }
    const int fd = std::exchange(target, -1);
    if (::close(fd) != 0) return Failure("close", errno);
    return {};
  }
};

FileReplacement::FileReplacement(std::unique_ptr<State> state)
    : state_(std::move(state)) {}
FileReplacement::FileReplacement(FileReplacement&&) noexcept = default;
FileReplacement& FileReplacement::operator=(FileReplacement&&) noexcept =
    default;
FileReplacement::~FileReplacement() = default;

std::expected<FileReplacement, Error> FileReplacement::Open(
    const std::string& path, NewFile newFile) {
  // A write beyond the file size limit fails (and is reported) instead of
  // ending the run.
  ::signal(SIGXFSZ, SIG_IGN);
  auto state = std::make_unique<State>();
  state->path = path;
  state->newFile = newFile;
  if (auto opened = state->Open(); !opened) {
    return std::unexpected(std::move(opened.error()));
  }
  return FileReplacement(std::move(state));
}

std::expected<void, Error> FileReplacement::Write(std::string_view piece) {
  return state_->Append(piece);
}

std::expected<void, Error> FileReplacement::Commit(std::string_view lastPiece) {
  auto committed = state_->Commit(lastPiece);
  state_.reset();
  return committed;
}

std::expected<void, Error> ReplaceFile(const std::string& path,
                                       std::string_view text) {
  auto replacement = FileReplacement::Open(path);
  if (!replacement) return std::unexpected(std::move(replacement.error()));
  return replacement->Commit(text);
}

}  // namespace driver
