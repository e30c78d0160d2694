#include "driver/main.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <new>
#include <string_view>
#include <vector>

#include "driver/frame.h"
#include "driver/pipeline.h"

namespace driver {

int Main(int argc, char** argv) {
  // A reader of the messages that goes away (a pipe into head, say) must not
  // cost the feed: writes to it fail quietly and the run goes on.
  std::signal(SIGPIPE, SIG_IGN);
  // Messages reach the streams as they are written, in the order met.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  std::setvbuf(stderr, nullptr, _IONBF, 0);
  try {
    const std::vector<std::string_view> args(argv, argv + argc);
    metadata::Scratch scratch;  // the run's, for every document in turn
    const auto perDocument = [&scratch](std::string_view bytes,
                                        feed::EntryList& entries,
                                        std::ostream& out) {
      HandleDocument(bytes, entries, out, scratch);
    };
    return RunFrame(args, std::cout, std::cerr,
                    RunSteps{perDocument, BeginFeed});
  } catch (const std::bad_alloc&) {
    // Out of memory outside the reading of one document: the run stops
    // before the feed is touched (a replacement under way is dropped on
    // the way out). Written directly, since the streams may need memory.
    constexpr std::string_view kMessage = "out of memory\n";
    (void)!::write(2, kMessage.data(), kMessage.size());
    return 1;
  }
}

}  // namespace driver
