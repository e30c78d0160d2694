// Reading an item's date text ("2023-11-11 12:54:28") as wall-clock time of
// the process's local zone.
#pragma once

#include <expected>
#include <string_view>

#include "error.h"
#include "feed/feed.h"
#include "feed/local_zone_cache.h"

namespace feed {

// Reads "YYYY-MM-DD H:MM:SS" strictly (hour of one or two digits, an
// optional fraction after "." or "," kept to the nanosecond, nothing after)
// as wall-clock time in the process's local zone (TZ, or the system zone;
// TZ set to the empty text means UTC). The failure names the text and the
// part of it that failed. `zone` keeps the local zone's days for the dates
// to come; the form without it converts with a cache of its own.
[[nodiscard]] std::expected<Time, Error> ParseItemDate(std::string_view text,
                                                       LocalZoneCache& zone);
[[nodiscard]] std::expected<Time, Error> ParseItemDate(std::string_view text);

}  // namespace feed
