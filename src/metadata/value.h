// The generic value tree that front matter is decoded into.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace metadata {

// Placeholder until the YAML reader lands.
struct Mapping {
  std::vector<std::pair<std::string, std::string>> entries;
};

}  // namespace metadata
