#include "feed/local_zone_cache.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "feed/calendar.h"

namespace feed {

namespace {

// The local zone's offset from UTC at the instant `seconds`, or nothing
// when the instant cannot be converted.
std::optional<std::int32_t> OffsetAt(std::int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  if (::localtime_r(&t, &tm) == nullptr) return std::nullopt;
  return static_cast<std::int32_t>(tm.tm_gmtoff);
}

// The instant (seconds since the epoch) and the offset in force then for a
// wall-clock time of the local zone, given as seconds since 1970-01-01
// 00:00:00 of that wall clock, found with localtime_r alone so that it
// holds for any rules, however close their changes. (localtime_r reads the
// zone's rules once and then only converts, unlike mktime, which
// re-examines the zone on every call; with TZ unset it even stats
// /etc/localtime each time.)
//
// The offsets that can be in force are gathered from the instants the wall
// clock stands for under each offset met so far, starting from those a day
// before, a day after and at the wall clock's own number: an offset that
// gives back itself is one under which the time exists. A time met twice
// (when clocks go back) is its later instant, so New York's 2023-11-05
// 01:30:00 is 01:30:00 EST; a time in a gap (skipped when clocks go
// forward) is read with the offset before the gap, so New York's 2023-03-12
// 02:30:00 becomes 03:30:00 EDT.
std::optional<std::pair<std::int64_t, std::int32_t>> ConvertLocal(
    std::int64_t wall) {
  constexpr std::size_t kMaxOffsets = 8;
  std::int32_t offsets[kMaxOffsets];
  std::size_t count = 0;
  auto add = [&](std::optional<std::int32_t> offset) {
    if (!offset) return false;
    if (std::find(offsets, offsets + count, *offset) != offsets + count) {
      return true;
    }
    if (count < kMaxOffsets) offsets[count++] = *offset;
    return true;
  };
  if (!add(OffsetAt(wall - 86400)) || !add(OffsetAt(wall + 86400)) ||
      !add(OffsetAt(wall))) {
    return std::nullopt;
  }
  std::optional<std::int32_t> existing;  // the smallest that gives itself
  for (std::size_t i = 0; i < count; ++i) {
    const auto actual = OffsetAt(wall - offsets[i]);
    if (!actual) return std::nullopt;
    if (*actual == offsets[i]) {
      if (!existing || offsets[i] < *existing) existing = offsets[i];
    } else {
      add(actual);
    }
  }
  if (existing) return std::pair{wall - *existing, *existing};
  // In a gap: the offset before it is the smaller of those around it.
  const std::int64_t instant =
      wall - *std::min_element(offsets, offsets + count);
  const auto offset = OffsetAt(instant);
  if (!offset) return std::nullopt;
  return std::pair{instant, *offset};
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
    const auto early = OffsetAt((day - 1) * 86400);
    const auto late = OffsetAt((day + 2) * 86400);
    if (early && late && *early == *late) {
      slot = {key, *early};
      return std::pair{wall - *early, *early};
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
