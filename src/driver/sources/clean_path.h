// Cleaning a path's text without asking the file system.
#pragma once

#include <string>
#include <string_view>

namespace driver {

// Lexical cleaning: repeated separators collapsed, "." elements removed,
// ".." resolved against the element before it where there is one, no
// trailing separator. The empty path cleans to ".".
std::string CleanPath(std::string_view path);

}  // namespace driver
