// The texts of the YAML layer's failures, built here only.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "error.h"
#include "metadata/yaml/kind.h"

namespace metadata {

// "yaml: line N: <problem>", or "yaml: <problem>" when `line` is 0 (not
// known).
Error YamlFailure(std::uint32_t line, std::string_view problem);

// A scalar's text as failures show it: between backquotes, cut to its first
// seven bytes and "..." when longer than ten bytes.
std::string Excerpt(std::string_view text);

// "line %d: cannot unmarshal %s%s into %s" for a node of `kind` whose text
// as written is `text` (not shown for collections), filling `target`.
std::string UnmarshalError(std::uint32_t line, Kind kind, std::string_view text,
                           std::string_view target);

// "yaml: unmarshal errors:" and each of `errors` on a line of its own.
Error UnmarshalErrors(std::span<const std::string> errors);

}  // namespace metadata
