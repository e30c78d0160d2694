// The conversion of the local zone's wall-clock times to instants, with the
// zone's steady days kept for the run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>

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
  // The instant (seconds since the epoch, leap seconds not counted, also
  // in a zone that counts them) and the offset in force then for `wall`, a
  // wall-clock time of the local zone given as seconds since 1970-01-01
  // 00:00:00 of that wall clock; nothing when it cannot be converted.
  std::optional<std::pair<std::int64_t, std::int32_t>> ToUtc(std::int64_t wall);

 private:
  // The steady days kept, each in the slot of its number modulo the
  // count: any run of that many days (45 years) fills distinct slots, and
  // a day met later takes the slot of an earlier one. A slot holds the
  // rest of the day's number, biased so that no day gives zero: a slot of
  // zeros is empty, and the table comes from calloc, whose large blocks
  // are the system's zero pages, touched only where days land (filling
  // it first made every run fault in its 64 pages).
  static constexpr int kSlotBits = 14;
  static constexpr std::size_t kDaySlots = std::size_t{1} << kSlotBits;
  static constexpr std::int64_t kKeyBias = std::int64_t{1} << 40;
  struct SteadyDay {
    std::int64_t key;  // KeyOf the day, or 0
    std::int32_t offset;
  };
  static std::int64_t KeyOf(std::int64_t day) {
    return (day >> kSlotBits) + kKeyBias;
  }
  struct FreeTable {
    void operator()(SteadyDay* table) const { std::free(table); }
  };

  void SelectZone();

  bool selected_ = false;
  std::optional<std::string> zone_;
  ZoneOutlook outlook_;
  std::unique_ptr<SteadyDay[], FreeTable> steadyDays_;  // kDaySlots, or none
};

}  // namespace feed
