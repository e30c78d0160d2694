#include "frontmatter/frontmatter.h"

namespace frontmatter {
namespace {

constexpr std::string_view yamldelim = "---";

}  // namespace

MD NewMD(std::string_view src) {
  if (!src.starts_with(yamldelim)) return MD{std::nullopt, src};
  // Occurrences never overlap: the search for the closing delimiter starts
  // right after the opening one, and need not be at the start of a line.
  const std::size_t close = src.find(yamldelim, yamldelim.size());
  if (close == std::string_view::npos) return MD{std::nullopt, src};
  return MD{src.substr(yamldelim.size(), close - yamldelim.size()),
            src.substr(close + yamldelim.size())};
}

}  // namespace frontmatter
