// The conversion of the local zone's wall-clock times to instants, with the
// zone's steady days kept for the run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "feed/zone_rules.h"

namespace feed {

// Most days of a zone have one offset throughout. Their offsets are kept,
// per zone, so that a run over many dates converts each day's once. A day
// is taken as steady from the offsets a day before and two days after it
// only where the zone's rules never change twice within a week; elsewhere
// every time is converted by itself. The zone is named by TZ; a change of
// it (tests switch zones) starts afresh.
class LocalZoneCache {
 public:
  // The instant (seconds since the epoch) and the offset in force then for
  // `wall`, a wall-clock time of the local zone given as seconds since
  // 1970-01-01 00:00:00 of that wall clock; nothing when it cannot be
  // converted.
  std::optional<std::pair<std::int64_t, std::int32_t>> ToUtc(std::int64_t wall);

 private:
  // The steady days kept, each in the slot of its number modulo the
  // count: any run of that many days (45 years) fills distinct slots, and
  // a day met later takes the slot of an earlier one.
  static constexpr std::size_t kDaySlots = 1 << 14;
  struct SteadyDay {
    std::int64_t day;  // kNoDay in a slot not yet filled
    std::int32_t offset;
  };
  static constexpr std::int64_t kNoDay = INT64_MIN;

  void SelectZone();

  bool selected_ = false;
  std::optional<std::string> zone_;
  ZoneOutlook outlook_;
  std::vector<SteadyDay> steadyDays_;  // empty, or kDaySlots slots
};

}  // namespace feed
