// Filling an RssItem's fields from front matter: from the mapping
// (DecodeRssItem), or straight from the simple reader's events
// (FillItemFromEvents).
#pragma once

#include <expected>
#include <span>

#include "error.h"
#include "metadata/yaml/event.h"
#include "metadata/yaml/value.h"
#include "rss_item.h"

namespace metadata {

// Fills the fields of `item` from `mapping`: for each field the key equal to
// its name (Title, ...), failing that one equal under Unicode simple case
// folding. Null leaves the field, text fills it, any other value leaves it
// and is reported; the other fields are still filled. The failure lists the
// reports sorted: "%d error(s) decoding:\n\n* ...".
[[nodiscard]] std::expected<void, Error> DecodeRssItem(const Mapping& mapping,
                                                       RssItem& item);

// Fills `item` from the events of front matter as DecodeFrontMatter followed
// by DecodeRssItem would, and returns true, when that fills each field with
// a text or leaves it; returns false, `item` unchanged, when a field would
// get a value of another kind (a field error that DecodeRssItem reports).
// The events are the simple reader's (simple_reader.h): a root mapping of
// plain keys, no anchors, aliases, tags or merge keys.
[[nodiscard]] bool FillItemFromEvents(std::span<const Event> events,
                                      RssItem& item);

}  // namespace metadata
