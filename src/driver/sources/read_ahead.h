// Asking the system to read source files ahead of the reader.
#pragma once

#include <sys/resource.h>

#include <atomic>
#include <cstddef>
#include <thread>

#include "driver/sources/discovery.h"

namespace driver {

// On a cold page cache the reader would wait for the device one file at a
// time. Once started, a helper thread opens the files that come next, a
// bounded number ahead of the reader, and asks the system to read them in
// (posix_fadvise WILLNEED), so that the device works on many while the
// documents are handled in order. It reads nothing itself, prints nothing,
// opens only entries listed as regular files, holds two descriptors at
// most (and none under a limit of fewer than kFewestFiles open files), and
// gives up on a file it cannot open: what the run does and says stays the
// reader's alone.
class ReadAhead {
 public:
  // Files asked for ahead of the reader at most.
  static constexpr std::size_t kAhead = 256;
  // The limit on open files below which no helper starts.
  static constexpr rlim_t kFewestFiles = 64;

  // `paths` must not change until Stop.
  explicit ReadAhead(const SourcePaths& paths) : paths_(paths) {}
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;
  ~ReadAhead() { Stop(); }

  // Starts the helper at path `from`, unless it runs already or no thread
  // can be had.
  void Start(std::size_t from);
  // The reader has come to path `index`.
  void Reached(std::size_t index) {
    reached_.store(index, std::memory_order_release);
    if (index % 16 == 0) reached_.notify_one();
  }
  // Ends the helper and waits for it.
  void Stop();

 private:
  void Run(std::size_t from);

  const SourcePaths& paths_;
  std::atomic<std::size_t> reached_{0};
  std::atomic<bool> stop_{false};
  std::thread helper_;
};

}  // namespace driver
