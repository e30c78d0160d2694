// The process around the run: the standard descriptors, signals and
// streams it needs, and its one answer to running out of memory. The run
// itself is driver::RunFrame.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

#include "driver/descriptor_stream.h"
#include "driver/frame.h"

namespace {

// Writes `text` to descriptor 2 directly, without the streams, which may
// need memory.
void WriteToError(std::string_view text) {
  (void)!::write(2, text.data(), text.size());
}

// Opens each of the standard descriptors that the process was started
// without (`1>&-`) on /dev/null, before anything else is opened: a file
// opened later would take the lowest free number, and the messages meant
// for standard output or error would be written into it, into the feed
// itself. False when /dev/null cannot be opened, after a message if
// standard error is there.
bool OpenClosedStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The numbers below are taken, so this one gets `fd`.
    if (::open("/dev/null", O_RDWR) != -1) continue;
    const char* cause = std::strerror(errno);
    if (::fcntl(2, F_GETFD) != -1) {
      WriteToError("open /dev/null: ");
      WriteToError(cause);
      WriteToError("\n");
    }
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (!OpenClosedStandardDescriptors()) return 1;
  // A reader of the messages that goes away (a pipe into head, say) must not
  // cost the feed: writes to it fail quietly and the run goes on.
  std::signal(SIGPIPE, SIG_IGN);
  // Messages reach the descriptors as they are written, in the order met,
  // and whole even where they were inherited non-blocking.
  driver::DescriptorStream out(1);
  driver::DescriptorStream err(2);
  try {
    const std::vector<std::string_view> args(argv, argv + argc);
    return driver::RunFrame(args, out, err);
  } catch (const std::bad_alloc&) {
    // Out of memory outside the reading of one document (a file too large
    // to be held is that file's read failure): the run stops before the
    // feed is touched (a replacement under way is dropped on the way out).
    WriteToError("out of memory\n");
    return 1;
  }
}
