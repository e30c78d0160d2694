// Collecting the path of every entry below the scanned root that is not a
// directory, in one fixed order.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "driver/sources/clean_path.h"
#include "driver/sources/source_paths.h"
#include "error.h"

namespace driver {

// Called once for every entry the walk meets, directories included. `info`
// is null when the entry's information could not be read; `failure` is
// null when nothing failed. Returns whether the walk goes on. The path's
// text is valid during the call only, and is followed by a NUL byte.
using WalkCallback = std::function<bool(
    std::string_view path, const struct stat* info, const Error* failure)>;

// Visits `root` and everything below it, depth first, a directory before
// its contents, names sorted bytewise at every level. Symbolic links are
// never followed. The root's path is passed on as given; the paths below it
// are joined with "/" and cleaned lexically. A directory moved while the
// walk is inside it is climbed out of to the directory it was entered
// from, never to the one it was moved into. Up to `helpers` threads walk
// folders ahead of it where the limit on open files leaves room; what
// the callback is given, and in what order, is the same with any number.
void Walk(const std::string& root, const WalkCallback& callback,
          std::size_t helpers = 0);

// The callback that appends every non-directory path to `paths`, and notes
// the root of a walk below a directory (the first entry). The first
// failure it is given is kept in `failure` and stops the walk: any failure
// of discovery ends the run before a file is read.
WalkCallback visit(SourcePaths& paths, std::optional<Error>& failure);

}  // namespace driver
