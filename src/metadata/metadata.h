// Decoding a document's front matter into an RssItem.
#pragma once

#include <expected>
#include <optional>
#include <string_view>

#include "error.h"
#include "metadata/value.h"
#include "rss_item.h"

namespace metadata {

// Reads `meta` as one YAML document and stores the entries of its top-level
// mapping into `mapping`. Absent or empty front matter adds nothing.
[[nodiscard]] std::expected<void, Error> DecodeFrontMatter(
    std::optional<std::string_view> meta, Mapping& mapping);

// Fills the fields of `item` from `mapping`, matching keys to field names
// without regard to case. A value that cannot be used leaves its field
// as it was; the other fields are still filled, and the error says what failed.
[[nodiscard]] std::expected<void, Error> DecodeRssItem(const Mapping& mapping,
                                                       RssItem& item);

}  // namespace metadata
