// The run: command line, discovery, reading every source file, and writing
// the feed.
#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "feed/feed.h"

namespace driver {

// What the run does with the documents it reads.
struct RunSteps {
  // Turns the bytes read for one path into one entry appended to `entries`;
  // called for every path, whether its reading failed or not.
  std::function<void(std::string_view bytes, feed::EntryList& entries,
                     std::ostream& out)>
      perDocument;
  // Turns all entries into the feed's text; nothing means no feed is
  // written and the run fails.
  std::function<std::optional<std::string>(feed::EntryList entries,
                                           std::ostream& out)>
      endOfRun;
};

// Runs the program for `args` (the program name first) and returns its exit
// status: 0 after a complete run or a help request, 1 when discovery fails
// or the feed is not written, 2 after a command-line error. Document
// messages go to `out`; usage, command-line errors and the walk failure's
// log line to `err`. The feed is written to the output file in the current
// directory.
int RunFrame(std::span<const std::string_view> args, std::ostream& out,
             std::ostream& err, const RunSteps& steps);

}  // namespace driver
