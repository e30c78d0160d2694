// A reader of our own for the shape nearly all front matter has, many times
// faster than the libyaml reader, which stays the reader of everything else.
//
// The shape: a block mapping at column 0 whose keys are simple plain
// scalars, each with a one-line plain, single-quoted or double-quoted
// scalar, an empty value, a one-line flow sequence of such scalars, a block
// sequence of them ("- x" lines, indented or at column 0), or a mapping
// nested one level in whose keys are again simple and whose values are
// scalars, empty or flow sequences; blank lines and whole-line comments
// between.
#pragma once

#include <string_view>

#include "metadata/builder.h"
#include "rss_item.h"

namespace metadata {

// When `text` has the shape above, feeds `builder` exactly the node calls
// ReadYaml would for it (same texts, styles and lines) and returns true.
// Otherwise returns false at once, without a call to `builder`: tabs, CR,
// bytes that are not printable UTF-8, anchors, aliases, tags, flow
// mappings, nested flow collections, block scalars, escapes in double
// quotes other than a backslash or a quote after a backslash, scalars over
// several lines, ": " or " #" in a plain scalar, an indicator starting a
// scalar, deeper nesting, a sequence in a nested mapping, a root that is not a
// mapping, keys that are quoted, long or "<<", comments after a value, document
// markers.
[[nodiscard]] bool ScanSimpleFrontMatter(std::string_view text,
                                         TreeBuilder& builder);

enum class SimpleItem {
  kFilled,       // the item is filled
  kNeedsTree,    // of the shape, but a field gets neither text nor null
  kNotTheShape,  // not of the shape: only libyaml reads it
};

// When `text` has the shape above and each field of `item` that the front
// matter fills gets a text or null, fills `item` exactly as DecodeFrontMatter
// followed by DecodeRssItem would (neither fails on such a text), without
// building the value tree. Otherwise leaves `item` as it was and says why.
[[nodiscard]] SimpleItem ReadSimpleRssItem(std::string_view text,
                                           RssItem& item);

}  // namespace metadata
