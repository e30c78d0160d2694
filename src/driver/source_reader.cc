#include "driver/source_reader.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>

#include "driver/file_closer.h"
#include "driver/system_error.h"

namespace driver {
namespace {

// Resizes `bytes` to `size` without writing the new bytes; false when that
// much memory cannot be had.
bool ResizeForReading(std::string& bytes, std::size_t size) {
  try {
    bytes.resize_and_overwrite(size, [](char*, std::size_t n) { return n; });
  } catch (const std::exception&) {  // bad_alloc or length_error
    return false;
  }
  return true;
}

// A read retried after interruptions: the count read, or -1 with errno.
ssize_t ReadSome(int fd, char* data, std::size_t room) {
  for (;;) {
    const ssize_t n = ::read(fd, data, room);
    if (n >= 0 || errno != EINTR) return n;
  }
}

// A read that does not wait for the device (RWF_NOWAIT): EAGAIN when the
// file's first bytes are not in the page cache. Where the file system
// cannot tell, an ordinary read.
ssize_t ReadCached(int fd, char* data, std::size_t room) {
  iovec piece{data, room};
  for (;;) {
    const ssize_t n = ::preadv2(fd, &piece, 1, -1, RWF_NOWAIT);
    if (n >= 0 || errno == EAGAIN) return n;
    if (errno != EINTR) return ReadSome(fd, data, room);
  }
}

// Longer than a read from the page cache takes, even on a busy machine;
// shorter than one from a device.
constexpr std::chrono::microseconds kDeviceWait{50};

// Files up to this size that are known to be regular are read without
// asking the system for their size first.
constexpr std::size_t kSmallFile = std::size_t{64} << 10;

// Reads a file known to be regular (from the listing or the question about
// a link's target) into `bytes`, as the first step of ReadAt: a read of up to
// kSmallFile bytes, then the read that finds the end, which costs the system
// less than the size question and the one read it allows. Returns the bytes
// read: all of the file when `complete` is set, else what ReadAt goes on from
// (an empty file, a larger one, a failed read, or an entry no longer a regular
// file: a pipe or device put in its place returns nothing, fails or fills the
// buffer).
std::size_t ReadKnownRegular(int fd, std::string& bytes, bool& complete,
                             int& waits) {
  complete = false;
  if (bytes.size() < kSmallFile && !ResizeForReading(bytes, kSmallFile)) {
    return 0;
  }
  ssize_t first = ReadCached(fd, bytes.data(), kSmallFile);
  if (first < 0 && errno == EAGAIN) {
    // The system also declines at the marks where it would read further
    // ahead, with the data in the cache: only a read that then waits
    // counts.
    const auto start = std::chrono::steady_clock::now();
    first = ReadSome(fd, bytes.data(), kSmallFile);
    if (std::chrono::steady_clock::now() - start > kDeviceWait) ++waits;
  }
  if (first <= 0 || static_cast<std::size_t>(first) == kSmallFile) {
    return first < 0 ? 0 : static_cast<std::size_t>(first);
  }
  const auto size = static_cast<std::size_t>(first);
  const ssize_t more = ReadSome(fd, bytes.data() + size, kSmallFile - size);
  if (more == 0) complete = true;
  return more > 0 ? size + static_cast<std::size_t>(more) : size;
}

Error NotRegular(std::string_view path) {
  std::string message = "read ";
  message.append(path).append(": not a regular file");
  return Error{std::move(message)};
}

// The failure for an entry of type `mode` that is not a regular file, or
// nothing for a regular file.
std::optional<Error> Refusal(mode_t mode, std::string_view path) {
  if (S_ISREG(mode)) return std::nullopt;
  if (S_ISDIR(mode)) return SystemError("read", path, EISDIR);
  return NotRegular(path);
}

// Reads the file `name` relative to the directory open at `directory` (or
// the current one for AT_FDCWD); `path` names it in failures.
std::expected<void, Error> ReadAt(int directory, const char* name,
                                  std::string_view path, std::string& bytes,
                                  unsigned char listedType, int& waits) {
  bytes.clear();
  // Only a regular file is opened: opening a named pipe would release a
  // writer waiting on it, and a socket or a terminal is no document either.
  // The listing's type says what the entry is; a symbolic link, or an entry
  // of no known type, is asked about what it leads to.
  if (listedType != DT_REG) {
    mode_t mode = DTTOIF(listedType);
    if (listedType == DT_LNK || listedType == DT_UNKNOWN) {
      struct stat target;
      if (::fstatat(directory, name, &target, 0) != 0) {
        return std::unexpected(SystemError("open", path, errno));
      }
      mode = target.st_mode;
    }
    if (auto refused = Refusal(mode, path)) {
      return std::unexpected(std::move(*refused));
    }
  }

  // O_NONBLOCK: an entry swapped for a named pipe since it was examined
  // must not make the open wait for a writer.
  const int fd =
      ::openat(directory, name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(SystemError("open", path, errno));
  FileCloser closer(fd);

  // A file known to be regular is read at once; what it gives is where the
  // reading goes on from, after the checks below.
  bool complete = false;
  std::size_t size = ReadKnownRegular(fd, bytes, complete, waits);
  if (complete) {
    bytes.resize(size);
    return {};
  }

  struct stat info;
  if (::fstat(fd, &info) != 0) {
    bytes.clear();
    return std::unexpected(SystemError("stat", path, errno));
  }
  if (auto refused = Refusal(info.st_mode, path)) {
    bytes.clear();
    return std::unexpected(std::move(*refused));
  }

  // A file larger than memory can address (a 1 TiB sparse image where
  // size_t has 32 bits) is refused before any buffer grows for it.
  if (static_cast<std::uintmax_t>(info.st_size) >= bytes.max_size()) {
    bytes.clear();
    return std::unexpected(SystemError("read", path, ENOMEM));
  }

  // The buffer holds one byte more than the file's size, so one short read
  // that returns exactly that size is the whole file. Anything else (a file
  // that grew or shrank meanwhile, a file system that returns less) is read
  // on to the end.
  const std::size_t expected = static_cast<std::size_t>(info.st_size);
  std::size_t want = expected >= size ? expected - size + 1 : 1;
  for (bool sized = false;; sized = true) {
    // A file larger than memory can hold (a sparse disk image, say) is a
    // read failure of its own, not the end of the run; one that cannot be
    // held at its own size yields nothing, however much was read first.
    if (bytes.size() < size + want && !ResizeForReading(bytes, size + want)) {
      bytes.resize(sized ? size : 0);
      return std::unexpected(SystemError("read", path, ENOMEM));
    }
    const std::size_t room = bytes.size() - size;
    const ssize_t n = ReadSome(fd, bytes.data() + size, room);
    if (n == 0) break;
    if (n < 0) {
      const int err = errno;
      bytes.resize(size);
      return std::unexpected(SystemError("read", path, err));
    }
    size += static_cast<std::size_t>(n);
    if (static_cast<std::size_t>(n) < room && size == expected) break;
    if (size == bytes.size()) want = size;  // Grew past its size: double.
  }
  bytes.resize(size);
  return {};
}

}  // namespace

std::expected<void, Error> ReadWholeFile(const std::string& path,
                                         std::string& bytes) {
  int waits = 0;
  return ReadAt(AT_FDCWD, path.c_str(), path, bytes, DT_UNKNOWN, waits);
}

std::expected<void, Error> SourceReader::Read(std::string_view path,
                                              std::string& bytes,
                                              unsigned char listedType) {
  const DirectoryCache::Base base = directory_.For(path);
  auto read = ReadAt(base.directory, path.data() + base.nameAt, path, bytes,
                     listedType, deviceWaits_);
  // Out of descriptors (the feed's replacement holds some too): the
  // directory kept open is let go, and the whole path tried.
  if (!read && errno == EMFILE && base.directory != AT_FDCWD) {
    directory_.Release();
    // The path is followed by a NUL byte, as Read's contract requires.
    // NOLINTNEXTLINE(bugprone-suspicious-stringview-data-usage)
    read = ReadAt(AT_FDCWD, path.data(), path, bytes, listedType, deviceWaits_);
  }
  return read;
}

}  // namespace driver
