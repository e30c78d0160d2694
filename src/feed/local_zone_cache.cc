#include "feed/local_zone_cache.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "feed/calendar.h"

namespace feed {

namespace {

// What localtime_r makes of the count `seconds`: how far the wall clock's
// reading, as seconds since 1970-01-01 00:00:00 of that wall clock, is
// ahead of the count (`shift`), and the zone's offset from UTC. The two are
// one number except in a zone that counts leap seconds, whose counts run
// ahead of UTC by the leap seconds so far: there the shift is the offset
// less those, and a wall-clock time stands for the count less the shift.
struct LocalReading {
  std::int64_t shift;
  std::int32_t offset;
};

std::optional<LocalReading> ReadingAt(std::int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  if (::localtime_r(&t, &tm) == nullptr) return std::nullopt;
  // A leap second reads as second 60, the wall clock's next minute.
  const std::int64_t wall = DaysFromCivil(std::int64_t{tm.tm_year} + 1900,
                                          tm.tm_mon + 1, tm.tm_mday) *
                                86400 +
                            std::int64_t{tm.tm_hour} * 3600 +
                            std::int64_t{tm.tm_min} * 60 + tm.tm_sec;
  return LocalReading{wall - seconds, static_cast<std::int32_t>(tm.tm_gmtoff)};
}

// The instant (seconds since the epoch, leap seconds not counted) and the
// offset in force then for a wall-clock time of the local zone, given as
// seconds since 1970-01-01 00:00:00 of that wall clock, found with
// localtime_r alone so that it holds for any rules, however close their
// changes. (localtime_r reads the zone's rules once and then only converts,
// unlike mktime, which re-examines the zone on every call; with TZ unset it
// even stats /etc/localtime each time.)
//
// The shifts that can be in force are gathered from the counts the wall
// clock stands for under each shift met so far, starting from those a day
// before, a day after and at the wall clock's own number: a shift that
// gives back itself is one under which the time exists. A time met twice
// (when clocks go back) is its later instant, so New York's 2023-11-05
// 01:30:00 is 01:30:00 EST; a time in a gap (skipped when clocks go
// forward) is read with the offset before the gap, so New York's 2023-03-12
// 02:30:00 becomes 03:30:00 EDT.
std::optional<std::pair<std::int64_t, std::int32_t>> ConvertLocal(
    std::int64_t wall) {
  constexpr std::size_t kMaxShifts = 8;
  std::int64_t shifts[kMaxShifts];
  std::size_t count = 0;
  auto add = [&](const std::optional<LocalReading>& reading) {
    if (!reading) return false;
    if (std::find(shifts, shifts + count, reading->shift) != shifts + count) {
      return true;
    }
    if (count < kMaxShifts) shifts[count++] = reading->shift;
    return true;
  };
  if (!add(ReadingAt(wall - 86400)) || !add(ReadingAt(wall + 86400)) ||
      !add(ReadingAt(wall))) {
    return std::nullopt;
  }
  std::optional<LocalReading> existing;  // the smallest shift that gives itself
  for (std::size_t i = 0; i < count; ++i) {
    const auto actual = ReadingAt(wall - shifts[i]);
    if (!actual) return std::nullopt;
    if (actual->shift == shifts[i]) {
      if (!existing || actual->shift < existing->shift) existing = actual;
    } else {
      add(actual);
    }
  }
  if (existing) return std::pair{wall - existing->offset, existing->offset};
  // In a gap: the shift before it is the smaller of those around it.
  const std::int64_t before = wall - *std::min_element(shifts, shifts + count);
  const auto reading = ReadingAt(before);
  if (!reading) return std::nullopt;
  return std::pair{before + reading->shift - reading->offset, reading->offset};
}

}  // namespace

std::optional<std::pair<std::int64_t, std::int32_t>> LocalZoneCache::ToUtc(
    std::int64_t wall) {
  SelectZone();
  const std::int64_t day = FloorDiv(wall, 86400);
  if (!steadyDays_) {
    steadyDays_.reset(
        static_cast<SteadyDay*>(std::calloc(kDaySlots, sizeof(SteadyDay))));
  }
  SteadyDay unkept{};  // where a day goes without a table
  SteadyDay& slot =
      steadyDays_
          ? steadyDays_[static_cast<std::uint64_t>(day) & (kDaySlots - 1)]
          : unkept;
  const std::int64_t key = KeyOf(day);
  if (slot.key == key) return std::pair{wall - slot.offset, slot.offset};
  if (outlook_.Certain(day * 86400)) {
    // A zone known here counts no leap seconds: its shift is its offset.
    const auto early = ReadingAt((day - 1) * 86400);
    const auto late = ReadingAt((day + 2) * 86400);
    if (early && late && early->offset == late->offset) {
      slot = {key, early->offset};
      return std::pair{wall - early->offset, early->offset};
    }
  }
  return ConvertLocal(wall);
}

void LocalZoneCache::SelectZone() {
  const char* tz = std::getenv("TZ");
  // Compared without a look for the end of `tz` first.
  const bool same =
      selected_ && (tz == nullptr ? !zone_.has_value()
                                  : zone_.has_value() &&
                                        std::strncmp(zone_->c_str(), tz,
                                                     zone_->size() + 1) == 0);
  if (same) return;
  selected_ = true;
  zone_ = tz == nullptr ? std::nullopt : std::optional<std::string>(tz);
  outlook_ = ExamineZone(tz);
  steadyDays_.reset();
}

}  // namespace feed
