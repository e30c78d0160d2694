// The process around the run: the signals and streams it needs, and its
// one answer to running out of memory. The run itself is driver::RunFrame.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <new>
#include <string_view>
#include <vector>

#include "driver/frame.h"

namespace {

// Writes `text` to descriptor 2 directly, without the streams, which may
// need memory.
void WriteToError(std::string_view text) {
  (void)!::write(2, text.data(), text.size());
}

}  // namespace

int main(int argc, char** argv) {
  // A reader of the messages that goes away (a pipe into head, say) must not
  // cost the feed: writes to it fail quietly and the run goes on.
  std::signal(SIGPIPE, SIG_IGN);
  // Messages reach the streams as they are written, in the order met.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  std::setvbuf(stderr, nullptr, _IONBF, 0);
  try {
    const std::vector<std::string_view> args(argv, argv + argc);
    return driver::RunFrame(args, std::cout, std::cerr);
  } catch (const std::bad_alloc&) {
    // Out of memory outside the reading of one document (a file too large
    // to be held is that file's read failure): the run stops before the
    // feed is touched (a replacement under way is dropped on the way out).
    WriteToError("out of memory\n");
    return 1;
  }
}
