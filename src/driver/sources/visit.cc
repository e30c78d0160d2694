/*
 * Builds a walk callback that records every non-directory entry in the caller's paths, sets their
 * root from the first entry if that is a directory, and returns false on a failure, keeping the
 * earliest one.
 */
#include <utility>

#include "driver/sources/discovery.h"

namespace driver {

WalkCallback visit(SourcePaths& paths, std::optional<Error>& failure) {
  return [&paths, &failure, atRoot = true](std::string_view path,
                                           const struct stat* info,
                                           const Error* walkFailure) mutable {
    // Cleared on the very first call, whatever it reports, so no later directory can replace the
    // root.
    const bool root = std::exchange(atRoot, false);
    if (walkFailure != nullptr) {
      if (!failure) failure = *walkFailure;
      return false;
    }
    if (!S_ISDIR(info->st_mode)) {
      paths.push_back(path, IFTODT(info->st_mode));
    } else if (root) {
      paths.SetRoot(CleanPath(path));
    }
    return true;
  };
}

}  // namespace driver
