// Names for a new file while it is written beside the one it replaces.
#pragma once

#include <string>

namespace driver {

// ".<name>.XXXXXX" with random letters, for a temporary name beside `name`.
std::string TemporaryName(const std::string& name);

}  // namespace driver
