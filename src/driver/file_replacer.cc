#include "driver/file_replacer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <iterator>
#include <optional>

#include "driver/file_closer.h"
#include "driver/system_error.h"

namespace driver {
namespace {

// What WriteAll does besides writing.
enum class Writeback {
  kLeave,  // the system writes the pages back when it will
  kStart,  // each piece is sent to the disk as soon as it is written
};

// Writes all of `text`, retrying after interruptions and short writes.
// Returns 0 or the errno of the failed write.
int WriteAll(int fd, std::string_view text, Writeback writeback) {
  // In pieces: one write of tens of megabytes into a new file takes up to
  // ten times as long as the same bytes written a megabyte at a time.
  constexpr std::size_t kPiece = std::size_t{1} << 20;
  off_t offset = 0;
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), std::min(text.size(), kPiece));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // A file about to be flushed: the disk takes the first pieces while the
    // later ones are written, and the flush then waits for the last only.
    // Its own failures are the flush's to report.
    if (writeback == Writeback::kStart) {
      ::sync_file_range(fd, offset, n, SYNC_FILE_RANGE_WRITE);
    }
    offset += n;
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

// The file a write to `path` would land in: symbolic links are followed as
// open would follow them, and a dangling link leads to the file it names.
std::expected<std::string, Error> ResolveLinks(const std::string& path) {
  std::string target = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat info;
    if (::lstat(target.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
      return target;
    }
    std::string link(static_cast<std::size_t>(info.st_size) + 1, '\0');
    const ssize_t n = ::readlink(target.c_str(), link.data(), link.size());
    if (n < 0) return std::unexpected(SystemError("readlink", path, errno));
    link.resize(static_cast<std::size_t>(n));
    if (link.empty() || link[0] == '/') {
      target = std::move(link);
    } else {
      target = DirectoryOf(target) + "/" + link;
    }
  }
  return std::unexpected(SystemError("open", path, ELOOP));
}

mode_t CurrentUmask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// The plain write: create or truncate the file and write the text into it.
std::expected<void, Error> WriteInPlace(const std::string& path,
                                        std::string_view text) {
  const int fd =
      ::open(path.c_str(),
             O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(SystemError("open", path, errno));
  FileCloser closer(fd);
  if (const int err = WriteAll(fd, text, Writeback::kLeave); err != 0) {
    return std::unexpected(SystemError("write", path, err));
  }
  if (closer.Close() != 0) {
    return std::unexpected(SystemError("close", path, errno));
  }
  return {};
}

// The temporary file of a replacement in progress, removed should a signal
// end the run before it is renamed. Fixed storage: a signal handler may
// neither allocate nor take locks.
char pendingTemporary[PATH_MAX];

constexpr int kEndingSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};

void RemovePendingTemporary(int signal) {
  if (pendingTemporary[0] != '\0') ::unlink(pendingTemporary);
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

// Creates the temporary file from `pattern` and keeps it registered for
// removal until the scope ends. Signals are held back while the file is
// created, so that none can leave it unregistered; signals the process
// ignores stay ignored.
class TemporaryFile {
 public:
  explicit TemporaryFile(std::string pattern) : path_(std::move(pattern)) {
    sigset_t ending;
    sigemptyset(&ending);
    for (const int signal : kEndingSignals) sigaddset(&ending, signal);
    sigset_t previousMask;
    ::sigprocmask(SIG_BLOCK, &ending, &previousMask);
    fd_ = ::mkostemp(path_.data(), O_CLOEXEC);
    if (fd_ >= 0 && path_.size() < sizeof pendingTemporary) {
      std::memcpy(pendingTemporary, path_.c_str(), path_.size() + 1);
      struct sigaction removal {};
      removal.sa_handler = RemovePendingTemporary;
      sigemptyset(&removal.sa_mask);
      for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
        ::sigaction(kEndingSignals[i], nullptr, &previous_[i]);
        if (previous_[i].sa_handler != SIG_IGN) {
          ::sigaction(kEndingSignals[i], &removal, nullptr);
        }
      }
      armed_ = true;
    }
    ::sigprocmask(SIG_SETMASK, &previousMask, nullptr);
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    if (!armed_) return;
    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
      ::sigaction(kEndingSignals[i], &previous_[i], nullptr);
    }
    pendingTemporary[0] = '\0';
  }

  int fd() const { return fd_; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  int fd_ = -1;
  bool armed_ = false;
  struct sigaction previous_[std::size(kEndingSignals)] = {};
};

}  // namespace

std::expected<void, Error> ReplaceFile(const std::string& path,
                                       std::string_view text) {
  auto resolved = ResolveLinks(path);
  if (!resolved) return std::unexpected(resolved.error());
  const std::string& target = *resolved;

  mode_t mode = 0644 & ~CurrentUmask();
  std::optional<struct stat> existing;
  if (struct stat info; ::stat(target.c_str(), &info) == 0) {
    // Something that is not a plain file (a device, a pipe) is written
    // into, never replaced.
    if (!S_ISREG(info.st_mode)) return WriteInPlace(path, text);
    // A file the process may not write stays as it is, as the plain write
    // would have left it.
    const int probe = ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (probe < 0) return std::unexpected(SystemError("open", path, errno));
    ::close(probe);
    mode = info.st_mode & 07777;
    existing = info;
  }

  const TemporaryFile temporaryFile(DirectoryOf(target) + "/." +
                                    target.substr(target.rfind('/') + 1) +
                                    ".XXXXXX");
  const int fd = temporaryFile.fd();
  if (fd < 0) return WriteInPlace(path, text);
  const std::string& temporary = temporaryFile.path();
  FileCloser closer(fd);

  auto fail = [&](std::string_view operation, int err) {
    ::unlink(temporary.c_str());
    return std::unexpected(SystemError(operation, path, err));
  };
  if (const int err = WriteAll(fd, text, Writeback::kStart); err != 0) {
    return fail("write", err);
  }
  if (::fchmod(fd, mode) != 0) return fail("chmod", errno);
  if (existing && ::geteuid() == 0) {
    // Only a privileged process can hand the new file to the old owner;
    // for anyone else the file is theirs already.
    if (::fchown(fd, existing->st_uid, existing->st_gid) != 0) {
      return fail("chown", errno);
    }
  }
  if (::fsync(fd) != 0) return fail("sync", errno);
  if (closer.Close() != 0) return fail("close", errno);
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    return fail("rename", errno);
  }
  return {};
}

}  // namespace driver
