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

// "/proc/self/fd/N", the name through which an unnamed file gets a name.
std::string DescriptorPath(int fd) {
  return "/proc/self/fd/" + std::to_string(fd);
}

}  // namespace

RenameRoute::RenameRoute(int directory, std::string name, bool replaces)
    : directory_(directory), name_(std::move(name)), replaces_(replaces) {}

RenameRoute::~RenameRoute() {
  if (file_ >= 0) ::close(file_);
  if (!temporaryName_.empty()) {
    ::unlinkat(directory_, temporaryName_.c_str(), 0);
  }
}

Faultable<bool> RenameRoute::MakeFile(NewFileKinds kinds, mode_t mode) {
  int cause = EOPNOTSUPP;
  if (kinds != NewFileKinds::kNamedOnly) {
    file_ = ::openat(directory_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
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
    std::string candidate = TemporaryName(name_);
    const HeldSignals held;
    file_ = ::openat(directory_, candidate.c_str(),
                     O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, mode);
    if (file_ < 0) {
      cause = errno;
      if (cause == EEXIST) continue;
      break;
    }
    temporaryName_ = std::move(candidate);
    struct stat info;
    if (::fstat(file_, &info) == 0) {
      temporaryRemoval_.Arm(directory_, temporaryName_, info);
    }
    return true;
  }
  return Fault("open", cause);
}

Faultable<> RenameRoute::Write(std::string_view piece) {
  return WriteAll(file_, piece, &written_, Writeback::kStart);
}

Faultable<> RenameRoute::Write(const HeldText& text) {
  return WriteAll(file_, text, &written_, Writeback::kStart);
}

Faultable<> RenameRoute::Commit() {
  if (::fsync(file_) != 0) return Fault("sync", errno);
  return temporaryName_.empty() ? LinkUnnamed() : RenameNamed();
}

// Gives the unnamed file a temporary name and renames it over the old
// name (or, for a free name, gives it the name at once).
Faultable<> RenameRoute::LinkUnnamed() {
  const std::string source = DescriptorPath(file_);
  const HeldSignals held;
  if (!replaces_) {
    if (::linkat(AT_FDCWD, source.c_str(), directory_, name_.c_str(),
                 AT_SYMLINK_FOLLOW) == 0) {
      return {};
    }
    if (errno != EEXIST) return Fault("rename", errno);
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string candidate = TemporaryName(name_);
    if (::linkat(AT_FDCWD, source.c_str(), directory_, candidate.c_str(),
                 AT_SYMLINK_FOLLOW) != 0) {
      if (errno == EEXIST) continue;
      return Fault("rename", errno);
    }
    if (::renameat(directory_, candidate.c_str(), directory_, name_.c_str()) !=
        0) {
      const int cause = errno;
      ::unlinkat(directory_, candidate.c_str(), 0);
      return Fault("rename", cause);
    }
    return {};
  }
  return Fault("rename", EEXIST);
}

Faultable<> RenameRoute::RenameNamed() {
  const HeldSignals held;
  if (::renameat(directory_, temporaryName_.c_str(), directory_,
                 name_.c_str()) != 0) {
    return Fault("rename", errno);
  }
  temporaryName_.clear();
  temporaryRemoval_.Forget();
  return {};
}

Faultable<HeldText> RenameRoute::ReadBack() const {
  HeldText text;
  std::string chunk(HeldText::kChunk, '\0');
  for (off_t at = 0; at < written_;) {
    const ssize_t n = ::pread(file_, chunk.data(), chunk.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fault("read", errno);
    if (n == 0) return Fault("read", EIO);
    text.Append(std::string_view(chunk).substr(0, static_cast<std::size_t>(n)));
    at += n;
  }
  return text;
}

}  // namespace driver
