#include "driver/sources/read_ahead.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <system_error>

#include "driver/sources/directory_cache.h"
#include "driver/sources/source_reader.h"
#include "driver/sources/system_calls.h"
#include "driver/sources/threads_without_signals.h"

namespace driver {

void ReadAhead::Start(std::size_t from) {
  started_ = true;
  if (stop_.load()) return;
  // The helper's three descriptors must never be the ones the reader or the
  // writer then lacks: under a tight limit on open files it stays away.
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 ||
      limit.rlim_cur < kFewestFiles) {
    return;
  }
  try {
    const AllSignalsBlocked blocked;
    helper_ = std::thread([this, from] { Run(from); });
  } catch (const std::system_error&) {
    stop_.store(true);  // no thread: the reader goes on alone
  }
}

void ReadAhead::Stop() {
  stop_.store(true);
  reached_.store(std::numeric_limits<std::size_t>::max());
  reached_.notify_all();  // wakes the helper to see it stop
  if (helper_.joinable()) helper_.join();
}

namespace {

// Whether the first bytes of the file open at `fd` are in the page cache
// (or it has none): a read of one byte that will not wait for the device.
// Where the system cannot tell, no.
bool InPageCache(int fd) {
  char byte;
  iovec piece{&byte, 1};
  for (;;) {
    if (PlainReadFromStart(fd, &piece, 1, RWF_NOWAIT) >= 0) return true;
    if (errno != EINTR) return false;
  }
}

}  // namespace

void ReadAhead::Run(std::size_t from) {
  DirectoryCache directories;
  SourcePaths::Cursor cursor(paths_);
  cursor.Seek(from);
  std::size_t cachedInARow = 0;
  for (std::size_t i = from; i < paths_.size(); ++i) {
    const SourcePath path = cursor.Next();
    for (std::size_t reached = reached_.load(std::memory_order_acquire);
         i >= reached && i - reached >= kAhead;
         reached = reached_.load(std::memory_order_acquire)) {
      if (stop_.load(std::memory_order_relaxed)) return;
      reached_.wait(reached);  // woken by Reached or Stop
    }
    if (stop_.load(std::memory_order_relaxed)) return;
    if (paths_.ListedType(i) != DT_REG) continue;
    // Past a long run of files already in the page cache (the cold part
    // of the tree is behind), only one file in kLookEvery is looked at,
    // until one is not there.
    if (cachedInARow >= kCachedRun && i % kLookEvery != 0) continue;
    const auto base = directories.For(path);
    if (!base) continue;
    // Asked first, so that an entry swapped for a named pipe since it was
    // listed is not opened, which would release a writer waiting on it;
    // what was opened is asked again, in case it was swapped meanwhile.
    const char* const name = path.text.data() + base->nameAt;
    struct stat info;
    if (::fstatat(base->directory, name, &info, 0) != 0 ||
        !S_ISREG(info.st_mode)) {
      continue;
    }
    const int fd = ::openat(base->directory, name, kSourceOpenFlags);
    if (fd < 0) continue;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
      if (InPageCache(fd)) {
        ++cachedInARow;
      } else {
        cachedInARow = 0;
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_WILLNEED);
      }
    }
    ::close(fd);
  }
}

}  // namespace driver
