#include "feed/calendar.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace feed {
namespace {

TEST(CalendarTest, NamesKnownDays) {
  const struct {
    std::int64_t days;
    CivilDate date;
    int weekday;  // 0 for Sunday
  } cases[] = {
      {0, {1970, 1, 1}, 4},
      {-1, {1969, 12, 31}, 3},
      {11016, {2000, 2, 29}, 2},
      {11017, {2000, 3, 1}, 3},
      {19672, {2023, 11, 11}, 6},
      {-25508, {1900, 3, 1}, 4},  // 1900 is no leap year
      {-719468, {0, 3, 1}, 3},    // the start of the calendar's first era
      {-719469, {0, 2, 29}, 2},   // year 0 is a leap year
      {-719834, {-1, 3, 1}, 1},   // before year 0
      {2932896, {9999, 12, 31}, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.days);
    const CivilDate date = CivilFromDays(c.days);
    EXPECT_EQ(date.year, c.date.year);
    EXPECT_EQ(date.month, c.date.month);
    EXPECT_EQ(date.day, c.date.day);
    EXPECT_EQ(WeekdayFromDays(c.days), c.weekday);
    EXPECT_EQ(DaysFromCivil(c.date.year, c.date.month, c.date.day), c.days);
  }
}

// Day after day over four centuries from 1970 and four from the year -30
// (across year 0), each day follows the one before it in the calendar and
// numbers back to itself.
TEST(CalendarTest, CountsEveryDayOnce) {
  constexpr std::int64_t kEra = 146097;  // the days of 400 years
  for (const std::int64_t start : {-5 * kEra, std::int64_t{0}}) {
    CivilDate previous = CivilFromDays(start - 1);
    for (std::int64_t days = start; days < start + kEra; ++days) {
      const CivilDate date = CivilFromDays(days);
      ASSERT_EQ(DaysFromCivil(date.year, date.month, date.day), days);
      ASSERT_GE(date.day, 1);
      ASSERT_LE(date.day, DaysInMonth(date.year, date.month));
      if (date.day > 1) {
        ASSERT_EQ(date.day, previous.day + 1) << days;
      } else {
        ASSERT_EQ(previous.day, DaysInMonth(previous.year, previous.month));
      }
      ASSERT_EQ(WeekdayFromDays(days), (WeekdayFromDays(days - 1) + 1) % 7);
      previous = date;
    }
  }
}

}  // namespace
}  // namespace feed
