// Choosing how a file is replaced.
#pragma once

#include <memory>
#include <string>

#include "driver/replace/destination.h"
#include "driver/replace/rename_route.h"
#include "driver/replace/system_fault.h"

namespace driver {

enum class Route {
  kRename,   // a new file, renamed into place
  kInPlace,  // the file itself, rewritten under a lock
  kStream,   // a pipe or device, written into
  kHeld,     // nothing opened or made yet: chosen again at the end
};

// When the choice is made: with the first piece of the text, or once the
// text is complete (and held) and must be put in place.
enum class Moment { kFirstPiece, kCommit };

// Opens `path` into `destination` and chooses the route. For kRename,
// `rename` holds the new file, already given the old file's identity. At
// the first piece, nothing that a signal or SIGKILL could leave behind is
// made: a dangling link's file is not created, and a new file that would
// need a name (`namedOnly`, or no unnamed files here) is not made; the
// route is then kHeld.
Faultable<Route> ChooseRoute(const std::string& path, bool namedOnly,
                             Moment moment, Destination& destination,
                             std::unique_ptr<RenameRoute>& rename);

}  // namespace driver
