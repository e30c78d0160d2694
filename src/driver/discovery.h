// Collecting the path of every entry below the scanned root that is not a
// directory, in one fixed order.
#pragma once

#include <sys/stat.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"

namespace driver {

using SourcePaths = std::vector<std::string>;

// Called once for every entry the walk meets, directories included. `info`
// is null when the entry's information could not be read; `failure` is
// null when nothing failed. Returns whether the walk goes on. The path is
// handed over, so that keeping it costs no copy.
using WalkCallback = std::function<bool(
    std::string path, const struct stat* info, const Error* failure)>;

// Visits `root` and everything below it, depth first, a directory before
// its contents, names sorted bytewise at every level. Symbolic links are
// never followed. The root's path is passed on as given; the paths below it
// are joined with "/" and cleaned lexically.
void Walk(const std::string& root, const WalkCallback& callback);

// The callback that appends every non-directory path to `paths`. The first
// failure it is given is kept in `failure` and stops the walk: any failure
// of discovery ends the run before a file is read.
WalkCallback visit(SourcePaths& paths, std::optional<Error>& failure);

// Lexical cleaning: repeated separators collapsed, "." elements removed,
// ".." resolved against the element before it where there is one, no
// trailing separator. The empty path cleans to ".".
std::string CleanPath(std::string_view path);

}  // namespace driver
