// The run: command line, discovery, reading every source file, and writing
// the feed; and the program's entry point, which runs it with the
// program's own steps.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "feed/feed.h"

namespace driver {

// Receives the feed's text piece by piece, in order.
using PieceSink = std::function<void(std::string_view piece)>;

// The feed's text in the making: begun before the first document, given
// the entries of every document as they are made, and ended after the
// last, so that no more of it is held than a piece.
class FeedRendering {
 public:
  virtual ~FeedRendering() = default;
  // Renders `entries` and empties the list for the next document.
  virtual void Add(feed::EntryList& entries) = 0;
  // Renders the end. False after a failure reported on `out`: then no feed
  // is written and the run fails.
  virtual bool End(std::ostream& out) = 0;
};

// What the run does with the documents it reads.
struct RunSteps {
  // Turns the bytes read for one path into one entry appended to `entries`;
  // called for every path, whether its reading failed or not.
  std::function<void(std::string_view bytes, feed::EntryList& entries,
                     std::ostream& out)>
      perDocument;
  // Begins the feed, whose text goes to `sink`.
  std::function<std::unique_ptr<FeedRendering>(PieceSink sink)> beginFeed;
};

// Runs the program for `args` (the program name first) and returns its exit
// status: 0 after a complete run or a help request, 1 when discovery fails
// or the feed is not written, 2 after a command-line error. Document
// messages go to `out`; usage, command-line errors and the walk failure's
// log line to `err`. The feed is written to the output file in the current
// directory.
int RunFrame(std::span<const std::string_view> args, std::ostream& out,
             std::ostream& err, const RunSteps& steps);

// Runs the program with the given command line, its messages on the
// standard streams, and returns its exit status.
int Main(int argc, char** argv);

}  // namespace driver
