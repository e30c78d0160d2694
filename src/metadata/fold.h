// Comparing a key with a field name under Unicode simple case folding.
#pragma once

#include <string_view>

namespace metadata {

// Whether `key` (UTF-8) equals the ASCII `name` under Unicode simple case
// folding. Only characters whose simple folding is an ASCII letter can match
// an ASCII name: the ASCII letters themselves, U+212A KELVIN SIGN (k) and
// U+017F LATIN SMALL LETTER LONG S (s). (U+0130 and U+0131 have only full
// or Turkic foldings and match nothing; any other non-ASCII character,
// malformed UTF-8 included, matches nothing.)
bool EqualFoldAscii(std::string_view key, std::string_view name);

}  // namespace metadata
