// Choosing how a file is replaced: each route a value that owns what its
// commit uses.
#pragma once

#include <string>
#include <variant>

#include "driver/replace/buffered_text.h"
#include "driver/replace/in_place_route.h"
#include "driver/replace/opened_target.h"
#include "driver/replace/rename_route.h"
#include "driver/replace/system_fault.h"

namespace driver {

// Nothing opened or made yet: the text is kept until the route is chosen
// again, once it is complete.
struct UndecidedRoute {
  BufferedText text;
};

// A pipe or device, written into once the text is complete.
struct StreamRoute {
  OpenedTarget target;
  BufferedText text;
};

using Route =
    std::variant<UndecidedRoute, RenameRoute, InPlaceRoute, StreamRoute>;

// When the choice is made: with the first write of the text, or once the
// text is complete and must be put in place.
enum class Moment { kFirstWrite, kCommit };

// Opens `path` and chooses its route, with no text in it yet. A rename's
// new file is already given the old file's identity. At the first write,
// nothing that a signal or SIGKILL could leave behind is made: a dangling
// link's file is not created, and a new file that would need a name (only
// named ones `allowed`, or no unnamed files here) is not made; the route
// is then undecided.
Faultable<Route> ChooseRoute(const std::string& path, NewFileKinds allowed,
                             Moment moment);

}  // namespace driver
