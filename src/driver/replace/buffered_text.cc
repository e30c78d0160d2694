#include "driver/replace/buffered_text.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace driver {

void BufferedText::Append(std::string_view more) {
  size_ += more.size();
  while (!more.empty()) {
    if (blocks_.empty() || blocks_.back().size() == kBlock) {
      blocks_.emplace_back().reserve(kBlock);
    }
    std::string& last = blocks_.back();
    const std::size_t part = std::min(more.size(), kBlock - last.size());
    last.append(more.substr(0, part));
    more.remove_prefix(part);
  }
}

Faultable<> WriteAll(int fd, std::string_view text, off_t* offset,
                     Writeback writeback) {
  // A mebibyte a call: one write of tens of megabytes into a new file takes up
  // to ten times as long as the same bytes written a megabyte at a time.
  constexpr std::size_t kMostPerCall = std::size_t{1} << 20;
  while (!text.empty()) {
    const std::size_t size = std::min(text.size(), kMostPerCall);
    const ssize_t n = offset ? ::pwrite(fd, text.data(), size, *offset)
                             : ::write(fd, text.data(), size);
    if (n < 0) {
      const int cause = errno;
      if (cause == EINTR) continue;
      if (cause == EAGAIN) {
        pollfd ready{fd, POLLOUT, 0};
        ::poll(&ready, 1, -1);
        continue;
      }
      return Fault("write", cause);
    }
    if (offset) {
      // A file about to be flushed: the disk takes the first parts while
      // the later ones are written, and the flush then waits for the last
      // only. Its own failures are the flush's to report.
      if (writeback == Writeback::kStart) {
        ::sync_file_range(fd, *offset, n, SYNC_FILE_RANGE_WRITE);
      }
      *offset += n;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Faultable<> WriteAll(int fd, const BufferedText& text, off_t* offset,
                     Writeback writeback) {
  for (const std::string& block : text.Blocks()) {
    if (auto written = WriteAll(fd, block, offset, writeback); !written) {
      return written;
    }
  }
  return {};
}

}  // namespace driver
