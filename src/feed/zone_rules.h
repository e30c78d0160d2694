// What can be told in advance about the local zone's changes of offset.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace feed {

// Where the zone's offset may change twice within a week. Outside these
// stretches, a day whose neighbours a day before and two days after share
// one offset has that offset throughout; inside them, and for a zone whose
// rules cannot be read, only converting each time itself is sure.
struct ZoneOutlook {
  bool known = false;  // false: every stretch is uncertain
  // Uncertain stretches as [first, last] seconds since the epoch (UTC),
  // each already widened by a week on both sides.
  std::vector<std::pair<std::int64_t, std::int64_t>> uncertain;

  bool Certain(std::int64_t seconds) const;
};

// The outlook for the zone the C library takes from `tz` (the value of TZ,
// null when it is unset): a zone file (TZif) of the system's zone directory,
// an absolute one, or a rule in the POSIX form of TZ.
ZoneOutlook ExamineZone(const char* tz);

// Whether the POSIX rule `rule` (such as "EST5EDT,M3.2.0,M11.1.0") is read
// and changes the offset at most at two points a year that always lie a
// week or more apart. A rule without daylight saving time changes nothing.
bool RuleChangesFarApart(std::string_view rule);

}  // namespace feed
