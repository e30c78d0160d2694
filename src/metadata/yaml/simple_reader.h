// The simple reader: a reader of our own for the shape nearly all front matter
// has, many times faster than the libyaml reader, which stays the reader of
// everything else.
//
// The shape: a block mapping at column 0 whose keys are simple plain
// scalars, each with a one-line plain, single-quoted or double-quoted
// scalar, an empty value, a one-line flow sequence of such scalars, a block
// sequence of them ("- x" lines, indented or at column 0), or a mapping
// nested one level in whose keys are again simple and whose values are
// scalars, empty or flow sequences; blank lines and whole-line comments
// between.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "metadata/yaml/event.h"

namespace metadata {

// Room for the events of front matter of the shape: more events than this
// (over a hundred keys or items) are left to libyaml.
inline constexpr std::size_t kMaxSimpleEvents = 256;

struct SimpleEvents {
  SimpleEvents() {}  // the events stay unset (not even zeroed) until stored
  std::span<const Event> view() const { return {events, count}; }

  std::size_t count = 0;
  union {
    Event events[kMaxSimpleEvents];  // the first `count` are set
  };
};

// When `text` has the shape above, stores in `out` exactly the events
// ReadYaml gives for it (same texts, styles and lines, but quoted texts with
// their escapes still in: Style::kSingleEscaped and kDoubleEscaped; and the
// ends of collections on lines of their own) and returns true. Otherwise
// returns false: tabs, CR, bytes that are not printable UTF-8, anchors,
// aliases, tags, flow mappings, nested flow collections, block scalars,
// escapes in double quotes other than a backslash or a quote after a
// backslash, scalars over several lines, ": " or " #" in a plain scalar, an
// indicator starting a scalar, deeper nesting, a sequence in a nested
// mapping, a root that is not a mapping, keys that are quoted, long or "<<",
// comments after a value, document markers.
[[nodiscard]] bool ReadSimpleFrontMatter(std::string_view text,
                                         SimpleEvents& out);

}  // namespace metadata
