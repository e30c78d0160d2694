#include "driver/replace/rename_route.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <ctime>
#include <string>
#include <string_view>
#include <utility>

namespace driver {
namespace {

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
  // Appended part by part: g++ 12 warns of an overlap (-Wrestrict) that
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

// "/proc/self/fd/N", the name through which an unnamed file gets a name.
std::string DescriptorPath(int fd) {
  return "/proc/self/fd/" + std::to_string(fd);
}

}  // namespace

RenameRoute::RenameRoute(OpenedTarget target, bool replaces)
    : target_(std::move(target)), replaces_(replaces) {}

RenameRoute::RenameRoute(RenameRoute&& other) noexcept
    : target_(std::move(other.target_)),
      replaces_(other.replaces_),
      file_(std::exchange(other.file_, -1)),
      temporaryName_(std::exchange(other.temporaryName_, {})),
      temporaryRemoval_(std::move(other.temporaryRemoval_)),
      written_(other.written_) {}

RenameRoute::~RenameRoute() { RemoveFile(); }

// The new file's removal comes before the target's directory is closed,
// whatever the order of the members.
void RenameRoute::RemoveFile() {
  if (file_ >= 0) ::close(std::exchange(file_, -1));
  if (!temporaryName_.empty()) {
    ::unlinkat(target_.Directory(), temporaryName_.c_str(), 0);
    temporaryName_.clear();
  }
  temporaryRemoval_.Forget();
}

OpenedTarget RenameRoute::GiveUp() && {
  RemoveFile();
  return std::move(target_);
}

Faultable<bool> RenameRoute::MakeFile(NewFileKinds kinds, mode_t mode) {
  int cause = EOPNOTSUPP;
  if (kinds != NewFileKinds::kNamedOnly) {
    file_ = ::openat(target_.Directory(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC,
                     mode);
    cause = file_ >= 0 ? 0 : errno;
    // It gets its name through /proc; without /proc, a named file.
    if (file_ >= 0 && ::access(DescriptorPath(file_).c_str(), F_OK) == 0) {
      return true;
    }
    if (file_ >= 0) ::close(file_);
    file_ = -1;
    if (cause == 0) cause = EOPNOTSUPP;
  }
  // Unnamed files unsupported here: a named one, removed on any exit.
  if (cause != EOPNOTSUPP && cause != EISDIR && cause != EINVAL) {
    return Fault("open", cause);
  }
  if (kinds == NewFileKinds::kUnnamedOnly) return false;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string candidate = TemporaryName(target_.Name());
    const EndingSignalsBlocked blocked;
    file_ = ::openat(target_.Directory(), candidate.c_str(),
                     O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, mode);
    if (file_ < 0) {
      cause = errno;
      if (cause == EEXIST) continue;
      break;
    }
    temporaryName_ = std::move(candidate);
    struct stat info;
    if (::fstat(file_, &info) == 0) {
      temporaryRemoval_.Arm(target_.Directory(), temporaryName_, info);
    }
    return true;
  }
  return Fault("open", cause);
}

Faultable<> RenameRoute::Write(std::string_view text) {
  return WriteAll(file_, text, &written_, Writeback::kStart);
}

Faultable<> RenameRoute::Write(const BufferedText& text) {
  return WriteAll(file_, text, &written_, Writeback::kStart);
}

Faultable<> RenameRoute::Commit() {
  if (::fsync(file_) != 0) return Fault("sync", errno);
  auto renamed = temporaryName_.empty() ? LinkUnnamed() : RenameNamed();
  if (renamed) target_.Settle();
  return renamed;
}

// Gives the unnamed file a temporary name and renames it over the old
// name (or, for a free name, gives it the name at once).
Faultable<> RenameRoute::LinkUnnamed() {
  const std::string source = DescriptorPath(file_);
  const EndingSignalsBlocked blocked;
  if (!replaces_) {
    if (::linkat(AT_FDCWD, source.c_str(), target_.Directory(),
                 target_.Name().c_str(), AT_SYMLINK_FOLLOW) == 0) {
      return {};
    }
    if (errno != EEXIST) return Fault("rename", errno);
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string candidate = TemporaryName(target_.Name());
    if (::linkat(AT_FDCWD, source.c_str(), target_.Directory(),
                 candidate.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      if (errno == EEXIST) continue;
      return Fault("rename", errno);
    }
    if (::renameat(target_.Directory(), candidate.c_str(), target_.Directory(),
                   target_.Name().c_str()) != 0) {
      const int cause = errno;
      ::unlinkat(target_.Directory(), candidate.c_str(), 0);
      return Fault("rename", cause);
    }
    return {};
  }
  return Fault("rename", EEXIST);
}

Faultable<> RenameRoute::RenameNamed() {
  const EndingSignalsBlocked blocked;
  if (::renameat(target_.Directory(), temporaryName_.c_str(),
                 target_.Directory(), target_.Name().c_str()) != 0) {
    return Fault("rename", errno);
  }
  temporaryName_.clear();
  temporaryRemoval_.Forget();
  return {};
}

Faultable<BufferedText> RenameRoute::ReadBack() const {
  BufferedText text;
  std::string block(BufferedText::kBlock, '\0');
  for (off_t at = 0; at < written_;) {
    const ssize_t n = ::pread(file_, block.data(), block.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fault("read", errno);
    if (n == 0) return Fault("read", EIO);
    text.Append(std::string_view(block).substr(0, static_cast<std::size_t>(n)));
    at += n;
  }
  return text;
}

}  // namespace driver
