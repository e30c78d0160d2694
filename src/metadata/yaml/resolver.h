// Resolution of plain (unquoted) YAML scalars by the YAML 1.1 rules. A pure
// function of the text, so that every front end that reads
// front matter (the libyaml reader, the simple reader) resolves alike.
#pragma once

#include <cstdint>
#include <string_view>

#include "metadata/yaml/kind.h"

namespace metadata {

// What a plain scalar reads as: a scalar kind (never a collection) and its
// value.
struct Resolved {
  Kind kind = Kind::kText;
  bool mergeKey = false;  // the text "<<": the merge key where a key stands
  union {
    bool boolean;
    std::int64_t integer;
    std::uint64_t unsignedInteger;
    double floating;
  };

  Resolved() : integer(0) {}
};

// Resolves the text of a plain scalar, the first rule that applies winning:
// the word table (null, booleans, infinities, NaN, merge key: a text); a period
// first: a float if it reads as one; a digit or sign first: with underscores
// removed an integer (decimal, 0x, 0o, leading 0, 0b; optional sign), else
// a float of the shape [-+]?[0-9]*\.?[0-9]+([eE][-+][0-9]+)?; else text.
// Timestamps are text. Never allocates unless the text holds an underscore
// or a float is out of the range of std::from_chars (strtod reads a copy).
Resolved ResolvePlain(std::string_view text);

}  // namespace metadata
