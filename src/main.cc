// The process around the run: the standard descriptors, signals and
// streams it needs, and its one answer to running out of memory. The run
// itself is driver::Run.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

#include "driver/descriptor_stream.h"
#include "driver/run.h"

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

// Whether the memory the C++ runtime needs to throw out of memory was there
// as the process started. The runtime sets a block aside then for the
// exceptions it throws when memory has run out; under an address-space
// limit just above what loading the program takes, even that block could
// not be had, and the first failed allocation would end the process with
// SIGABRT instead of the answer below. Such a process has no room for a
// run either, so it is told now, before anything is opened or written: a
// block larger than the runtime's (some 71 KiB on 64 bits), had and given
// back at once, says the runtime's could be had a moment before.
bool RoomToThrow() {
  constexpr std::size_t kAboveTheRuntimesReserve = std::size_t{256} << 10;
  // Volatile, so that the compiler keeps a block that is never used.
  void* volatile probe = std::malloc(kAboveTheRuntimesReserve);
  if (probe == nullptr) return false;
  std::free(probe);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (!RoomToThrow()) {
    WriteToError("out of memory\n");
    return 1;
  }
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
    return driver::Run(args, out, err);
  } catch (const std::bad_alloc&) {
    // Out of memory outside the reading of one document (a file too large
    // to be held is that file's read failure): the run stops before the
    // feed is touched (a replacement under way is dropped on the way out).
    WriteToError("out of memory\n");
    return 1;
  }
}
