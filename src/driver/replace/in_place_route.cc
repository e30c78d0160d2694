/*
 * Rewrites an open file from its first byte, with the refusals that can be foreseen placed before
 * the first change: lock, size limit and block reservation come first, then the write, the cut and
 * the flush. The lock is tied to the open file, so closing the target's descriptor releases it, on
 * success and on failure alike.
 */
#include "driver/replace/in_place_route.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

namespace driver {
namespace {

// Takes the exclusive lock, polling, for at most `wait`.
Faultable<> Lock(int fd, std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int cause = errno;
    if (cause == EINTR) continue;
    if (cause != EWOULDBLOCK) return Fault("lock", cause);
    // The deadline is checked after a failed try, so a wait of zero still makes one attempt.
    if (std::chrono::steady_clock::now() >= deadline) {
      return Fault("lock", cause, "locked by another process");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return {};
}

// Refuses a text the file size limit or the disk would refuse part-way,
// reserving its blocks without changing the size readers see.
Faultable<> Reserve(int fd, std::size_t size) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 &&
      limit.rlim_cur != RLIM_INFINITY && size > limit.rlim_cur) {
    return Fault("write", EFBIG);
  }
  if (size != 0 &&
      ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) != 0) {
    const int cause = errno;
    // File systems without fallocate go on unreserved; there a full disk shows only during the
    // write.
    if (cause != EOPNOTSUPP && cause != ENOSYS) return Fault("write", cause);
  }
  return {};
}

}  // namespace

Faultable<> WriteInPlace(OpenedTarget& target, const BufferedText& text,
                         std::chrono::milliseconds lockWait) {
  const int fd = target.Fd();
  if (auto locked = Lock(fd, lockWait); !locked) return locked;
  if (auto reserved = Reserve(fd, text.Size()); !reserved) return reserved;
  const EndingSignalsBlocked blocked;
  off_t offset = 0;
  if (auto written = WriteAll(fd, text, &offset, Writeback::kLeave); !written) {
    return written;
  }
  // The whole text is in the file, so one created for this run is kept even if a later step fails.
  target.Settle();
  if (::ftruncate(fd, static_cast<off_t>(text.Size())) != 0) {
    return Fault("truncate", errno);
  }
  if (::fsync(fd) != 0) return Fault("sync", errno);
  return target.Close();
}

}  // namespace driver
