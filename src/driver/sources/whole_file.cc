#include "driver/sources/whole_file.h"

#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <exception>

#include "driver/sources/system_calls.h"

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

// A read retried after interruptions: the count read, or the cause. From
// offset 0 with `fromStart`, the file's position left where it was.
std::expected<std::size_t, int> ReadSome(int fd, char* data, std::size_t room,
                                         bool fromStart = false) {
  iovec piece{data, room};
  for (;;) {
    const ssize_t n = fromStart ? PlainReadFromStart(fd, &piece, 1, 0)
                                : PlainRead(fd, data, room);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return std::unexpected(errno);
  }
}

// Longer than a read from the page cache takes, even on a busy machine;
// shorter than one from a device.
constexpr std::chrono::microseconds kDeviceWait{50};

// The first read of a file, which first asks not to wait for the device
// (RWF_NOWAIT): when the file's first bytes are not in the page cache, the
// ordinary read that follows is timed, and one that waited is counted in
// `waits`. Where the file system cannot tell, an ordinary read. From
// offset 0 with `fromStart`, so that a pipe or a socket refuses it.
std::expected<std::size_t, int> ReadFirst(int fd, char* data, std::size_t room,
                                          int& waits, bool fromStart) {
  iovec piece{data, room};
  for (;;) {
    const ssize_t n = fromStart
                          ? PlainReadFromStart(fd, &piece, 1, RWF_NOWAIT)
                          : PlainReadAtPosition(fd, &piece, 1, RWF_NOWAIT);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    if (errno != EAGAIN) return ReadSome(fd, data, room, fromStart);
    // The system also declines at the marks where it would read further
    // ahead, with the data in the cache: only a read that then waits
    // counts.
    const auto start = std::chrono::steady_clock::now();
    auto read = ReadSome(fd, data, room, fromStart);
    if (std::chrono::steady_clock::now() - start > kDeviceWait) ++waits;
    return read;
  }
}

}  // namespace

std::expected<void, int> ReadWholeDescriptor(int fd, std::uintmax_t fileSize,
                                             std::string& bytes,
                                             int* deviceWaits) {
  bytes.clear();
  // A file larger than memory can address (a 1 TiB sparse image where
  // size_t has 32 bits) is refused before any buffer grows for it.
  if (fileSize >= bytes.max_size()) return std::unexpected(ENOMEM);
  const auto size = static_cast<std::size_t>(fileSize);

  // The buffer holds one byte more than the file's size, so one short read
  // that returns exactly that size is the whole file. Anything else (a file
  // that grew or shrank meanwhile, a file system that returns less) is read
  // on to the end.
  std::size_t got = 0;
  std::size_t want = size + 1;
  for (bool first = true;; first = false) {
    // A file larger than memory can hold (a sparse disk image, say) is a
    // read failure of its own, not the end of the run; one that cannot be
    // held at its own size yields nothing, however much was read first.
    if (bytes.size() < got + want && !ResizeForReading(bytes, got + want)) {
      bytes.resize(first ? 0 : got);
      return std::unexpected(ENOMEM);
    }
    const std::size_t room = bytes.size() - got;
    auto read =
        first && deviceWaits != nullptr
            ? ReadFirst(fd, bytes.data() + got, room, *deviceWaits, false)
            : ReadSome(fd, bytes.data() + got, room);
    if (!read) {
      bytes.resize(got);
      return std::unexpected(read.error());
    }
    if (*read == 0) break;
    got += *read;
    if (*read < room && got == size) break;
    if (got == bytes.size()) want = got;  // Grew past its size: double.
  }
  bytes.resize(got);
  return {};
}

std::expected<bool, int> ReadWholeFromStart(int fd, std::string& bytes,
                                            int* deviceWaits) {
  const std::size_t room = std::max(bytes.capacity(), kUnsizedRoom);
  if (!ResizeForReading(bytes, room)) {
    bytes.clear();
    return std::unexpected(ENOMEM);
  }
  const auto read = deviceWaits != nullptr
                        ? ReadFirst(fd, bytes.data(), room, *deviceWaits, true)
                        : ReadSome(fd, bytes.data(), room, true);
  if (!read) {
    bytes.clear();
    return std::unexpected(read.error());
  }
  bytes.resize(*read);
  return *read < room;
}

}  // namespace driver
