// The feed model: the channel, its entries and their times, the run's entry
// list, and how one document's metadata becomes one entry.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "feed/local_zone_cache.h"
#include "feed/text_pool.h"
#include "rss_item.h"

namespace feed {

// A point in time together with the zone it is shown in.
struct Time {
  std::int64_t UnixSeconds = 0;  // seconds since 1970-01-01 00:00:00 UTC
  std::int32_t Nanosecond = 0;   // fraction of the second, 0 to 999999999
  std::int32_t UtcOffset = 0;    // seconds east of UTC of the zone
};

// One entry of the feed. Its texts are views, most often into the
// TextPool of the run's EntryList.
struct FeedEntry {
  std::string_view Title;
  std::string_view Link;
  std::string_view Description;
  std::optional<Time> Created;
};

// The run's entry list: its entries in document order, the pool that
// holds their texts for as long as the list lives, and the local zone's
// days met in their dates, kept for the whole run.
struct EntryList {
  std::vector<FeedEntry> entries;
  TextPool texts;
  LocalZoneCache zone;
};

struct FeedAuthor {
  std::string Name;
  std::string Email;
};

struct FeedChannel {
  std::string Title;
  std::string Link;
  std::string Description;
  FeedAuthor Author;
  Time Created;
  std::vector<FeedEntry> Entries;  // in document order, never re-sorted
};

// The entry for one document, its texts copied into `texts`: title and
// description as they are, the link BaseUrl followed directly by the
// permalink (no separator added or removed), created as given.
FeedEntry MakeFeedEntry(const RssItem& item, const std::optional<Time>& created,
                        TextPool& texts);

}  // namespace feed
