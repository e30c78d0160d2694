// Replacing the output file.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "error.h"

namespace driver {

// Replaces the file at `path` with `text` so that the file holds either its
// old or its new content, never a part: the text goes to a temporary file
// beside the target, which is flushed and renamed over it. An existing
// file keeps its permission bits (a new one gets 0644 less the umask), a
// symbolic link keeps pointing at the file that receives the text, and a
// file the process may not write is left alone. When no temporary file can
// be made beside a writable target, the target is written in place.
[[nodiscard]] std::expected<void, Error> ReplaceFile(const std::string& path,
                                                     std::string_view text);

}  // namespace driver
