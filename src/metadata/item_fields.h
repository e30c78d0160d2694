// Filling an RssItem's fields from front matter: from the mapping
// (DecodeRssItem, metadata.h), or straight from the simple reader's events.
#pragma once

#include <span>

#include "metadata/yaml/event.h"
#include "rss_item.h"

namespace metadata {

// Fills `item` from the events of front matter as DecodeFrontMatter followed
// by DecodeRssItem would, and returns true, when that fills each field with
// a text or leaves it; returns false, `item` unchanged, when a field would
// get a value of another kind (a field error that DecodeRssItem reports).
// The events are the simple reader's (fast_scanner.h): a root mapping of
// plain keys, no anchors, aliases, tags or merge keys.
[[nodiscard]] bool FillItemFromEvents(std::span<const Event> events,
                                      RssItem& item);

}  // namespace metadata
