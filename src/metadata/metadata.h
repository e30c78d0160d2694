// Decoding a document's front matter into an RssItem: the first step
// (DecodeFrontMatter, into a mapping) and both steps at once (DecodeItem).
// The second step, DecodeRssItem, is in item_fields.h, beside the filler
// that takes the simple reader's events.
#pragma once

#include <expected>
#include <optional>
#include <string_view>

#include "error.h"
#include "metadata/item_fields.h"
#include "metadata/yaml/builder.h"
#include "metadata/yaml/value.h"
#include "rss_item.h"

namespace metadata {

// What decoding one document leaves for the next to reuse: the item, whose
// texts keep their room, and the tree builder's work lists. The run owns one
// and hands it to each document's decoding.
struct Scratch {
  RssItem item;
  TreeBuilder::Storage tree;
};

// Reads `meta` as one YAML 1.1 document and stores the entries of its
// top-level mapping into `mapping` (keys as written; a repeated key: the
// later wins). Absent or empty front matter, or a null document, adds
// nothing. `meta` starts on the opening delimiter's line, so the line numbers
// in failures are source-file lines. A syntax error (or a nesting, alias,
// merge or tag failure) stores nothing: "yaml: line N: <problem>". Type
// errors (a root that is not a mapping, a key that is a collection) are
// reported together as "yaml: unmarshal errors:\n  line N: ..." and the
// other entries are still stored.
// `scratch`, when given, lends the builder its work lists.
[[nodiscard]] std::expected<void, Error> DecodeFrontMatter(
    std::optional<std::string_view> meta, Mapping& mapping,
    Scratch* scratch = nullptr);

// The failures of the two steps above, each in its place.
struct ItemDecoding {
  std::optional<Error> frontMatter;  // DecodeFrontMatter's
  std::optional<Error> fields;       // DecodeRssItem's
};

// DecodeFrontMatter into a new mapping, then DecodeRssItem from it into
// scratch.item, emptied first, on one reading of `meta`: front matter of the
// simple reader's shape whose fields get texts or nulls fills the item
// straight from the events, building no value tree.
[[nodiscard]] ItemDecoding DecodeItem(std::optional<std::string_view> meta,
                                      Scratch& scratch);

}  // namespace metadata
