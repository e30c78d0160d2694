// Asking the system to read source files ahead of the reader.
#pragma once

#include <sys/resource.h>

#include <atomic>
#include <cstddef>
#include <thread>

#include "driver/sources/discovery.h"

namespace driver {

// On a cold page cache the reader would wait for the device one file at a
// time. Once the reader says its reads wait for the device, a helper
// thread (every signal blocked in it) opens the files that come next, a
// bounded number ahead of the reader, and asks the system to read them in
// (posix_fadvise WILLNEED), so that the device works on many while the
// documents are handled in order. It reads nothing itself, prints nothing,
// opens only entries listed as regular files, holds three descriptors at
// most (and none under a limit of fewer than kFewestFiles open files), and
// gives up on a file it cannot open: what the run does and says stays the
// reader's alone.
class ReadAhead {
 public:
  // Files asked for ahead of the reader at most.
  static constexpr std::size_t kAhead = 256;
  // The limit on open files below which no helper starts.
  static constexpr rlim_t kFewestFiles = 64;
  // Files found in the page cache in a row past which the helper looks at
  // one in kLookEvery only, until one is not there: a tree cold in parts
  // (evicted in the order it was read) is read ahead where it is cold, and
  // its warm rest costs the helper little.
  static constexpr std::size_t kCachedRun = 256;
  static constexpr std::size_t kLookEvery = 16;

  // `paths` must not change until Stop.
  explicit ReadAhead(const SourcePaths& paths) : paths_(paths) {}
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;
  ~ReadAhead() { Stop(); }

  // The reader has come to path `index`. `readsCold`: its reads so far
  // waited for the device; the first time it says so, the helper starts
  // at the next path, unless no thread can be had. From the reader's
  // thread alone.
  void Reached(std::size_t index, bool readsCold) {
    if (readsCold && !started_) Start(index + 1);
    reached_.store(index, std::memory_order_release);
    if (index % 16 == 0) reached_.notify_one();  // wakes the helper's wait
  }
  // Ends the helper and waits for it.
  void Stop();

 private:
  void Start(std::size_t from);
  void Run(std::size_t from);

  const SourcePaths& paths_;
  bool started_ = false;  // or tried to
  std::atomic<std::size_t> reached_{0};
  std::atomic<bool> stop_{false};
  std::thread helper_;
};

}  // namespace driver
