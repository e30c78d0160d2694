#include "feed/item_date.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iterator>
#include <string>

#include "feed/calendar.h"
#include "support/scoped_tz.h"

namespace feed {
namespace {

using testing_support::ScopedTz;

struct DateCase {
  const char* zone;
  const char* input;
  std::int64_t unixSeconds;
  std::int32_t nanosecond;
  std::int32_t utcOffset;
};

TEST(ParseItemDateTest, ReadsWallClockTimeInTheLocalZone) {
  const DateCase cases[] = {
      {"Asia/Shanghai", "2023-11-11 12:54:28", 1699678468, 0, 28800},
      {"Asia/Shanghai", "2024-01-01 0:00:00", 1704038400, 0, 28800},
      {"America/New_York", "2023-01-15 08:30:00", 1673789400, 0, -18000},
      {"America/New_York", "2023-07-04 9:05:00", 1688475900, 0, -14400},
      // The last second of daylight saving time, then standard time.
      {"America/New_York", "2023-11-05 00:59:59", 1699160399, 0, -14400},
      {"America/New_York", "2023-11-05 03:00:00", 1699171200, 0, -18000},
      // Beyond what a 32-bit time_t holds: summer and winter past 2038,
      // standard time before 1901 (no summer time yet in 1890), and the
      // local mean time of -4:56:02 before time zones.
      {"America/New_York", "2040-07-01 12:00:00", 2224771200, 0, -14400},
      {"America/New_York", "2040-01-15 12:00:00", 2210259600, 0, -18000},
      {"America/New_York", "1890-07-01 12:00:00", -2508822000, 0, -18000},
      {"America/New_York", "1850-07-01 12:00:00", -3771126238, 0, -17762},
      {"Asia/Kolkata", "2023-11-11 12:54:28", 1699687468, 0, 19800},
      {"UTC", "2023-11-11 12:54:28", 1699707268, 0, 0},
      {"UTC", "2024-02-29 23:59:59", 1709251199, 0, 0},
      {"UTC", "1969-12-31 23:59:59", -1, 0, 0},  // mktime's -1, not a failure
      {"UTC", "1900-01-01 00:00:00", -2208988800, 0, 0},
      {"", "2023-11-11 12:54:28", 1699707268, 0, 0},  // empty TZ means UTC
      {"CST-8", "2023-11-11 12:54:28", 1699678468, 0, 28800},  // POSIX rule
      {"UTC", "2023-11-11 12:54:28.5", 1699707268, 500000000, 0},
      {"UTC", "2023-11-11 12:54:28,25", 1699707268, 250000000, 0},
      {"UTC", "2023-11-11 12:54:28.000000001", 1699707268, 1, 0},
      // Digits past the nanosecond are read and dropped.
      {"UTC", "2023-11-11 12:54:28.9999999999", 1699707268, 999999999, 0},
      // Rules whose changes crowd: summer time on one day only, and for
      // four hours in the afternoon.
      {"STD0DST,J60/0,J61/0", "2023-03-01 12:00:00", 1677668400, 0, 3600},
      {"STD0DST,J60/0,J61/0", "2023-02-28 12:00:00", 1677585600, 0, 0},
      {"STD0DST,J60/0,J61/0", "2023-03-02 12:00:00", 1677758400, 0, 0},
      {"STD0DST,J60/13,J60/18", "2023-03-01 15:00:00", 1677679200, 0, 3600},
      {"STD0DST,J60/13,J60/18", "2023-03-01 12:00:00", 1677672000, 0, 0},
  };
  // Each date alone, and all through one cache twice, as a run reads them:
  // the cache starts afresh when the zone changes and serves the days it
  // keeps on the second round.
  LocalZoneCache zone;
  for (const bool cached : {false, true, true}) {
    for (const DateCase& c : cases) {
      SCOPED_TRACE(std::string("TZ=") + c.zone + " " + c.input +
                   (cached ? " (cached)" : ""));
      const ScopedTz tz(c.zone);
      const auto got =
          cached ? ParseItemDate(c.input, zone) : ParseItemDate(c.input);
      ASSERT_TRUE(got.has_value()) << got.error().message;
      EXPECT_EQ(got->UnixSeconds, c.unixSeconds);
      EXPECT_EQ(got->Nanosecond, c.nanosecond);
      EXPECT_EQ(got->UtcOffset, c.utcOffset);
    }
  }
}

TEST(ParseItemDateTest, OneCacheForManyDaysGivesWhatEachDateAloneGives) {
  // Days of summer and of winter time, and pairs of days 16,384 days
  // (about 45 years) apart with different offsets, read through one cache
  // twice over as a run reads them.
  const ScopedTz tz("America/New_York");
  const char* const dates[] = {
      "2023-03-20 12:00:00", "2068-01-27 12:00:00", "2023-01-15 08:30:00",
      "2023-06-01 23:59:59", "1978-07-23 00:00:01", "2068-04-09 06:00:00",
      "2023-03-20 00:00:01", "1969-12-31 12:00:00",
  };
  LocalZoneCache zone;
  for (int round = 0; round < 2; ++round) {
    for (const char* date : dates) {
      SCOPED_TRACE(date);
      const auto alone = ParseItemDate(date);
      const auto cached = ParseItemDate(date, zone);
      ASSERT_TRUE(alone.has_value() && cached.has_value());
      EXPECT_EQ(cached->UnixSeconds, alone->UnixSeconds);
      EXPECT_EQ(cached->UtcOffset, alone->UtcOffset);
    }
  }
}

TEST(ParseItemDateTest, TimesInAGapOrAnOverlapAreStillRead) {
  // 02:30 does not exist in New York on 2023-03-12: it is read with the
  // offset before the gap, which is 03:30 EDT. 01:30 happens twice on
  // 2023-11-05: the later instant, 01:30 EST, is taken.
  struct Case {
    const char* zone;
    const char* input;
    std::int64_t unixSeconds;
    std::int32_t utcOffset;
  };
  const Case cases[] = {
      {"America/New_York", "2023-03-12 02:30:00", 1678606200, -14400},
      {"America/New_York", "2023-11-05 01:30:00", 1699165800, -18000},
      {"America/New_York", "2023-11-05 00:59:59", 1699160399, -14400},
      {"America/New_York", "2023-11-05 02:00:00", 1699167600, -18000},
      {"Europe/Berlin", "2023-03-26 02:15:00", 1679793300, 7200},
      {"Europe/Berlin", "2023-10-29 02:15:00", 1698542100, 3600},
      // Samoa skipped 2011-12-30 altogether: read with the offset before.
      {"Pacific/Apia", "2011-12-30 12:00:00", 1325282400, 50400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + c.input);
    const ScopedTz tz(c.zone);
    const auto got = ParseItemDate(c.input);
    ASSERT_TRUE(got.has_value()) << got.error().message;
    EXPECT_EQ(got->UnixSeconds, c.unixSeconds);
    EXPECT_EQ(got->UtcOffset, c.utcOffset);
  }
}

// Times around changes of offset, each with what the C library's mktime
// makes of it given `isdst` (-1: let it judge; 0: standard time, which is
// the later instant of a time met twice, the one this reader takes) and
// the offset that holds then. West of UTC, Santiago and Asuncion fall back
// at midnight to 23:00 of the day before, Havana and the Azores at 01:00 to
// midnight; each also skips the hour after a midnight in spring.
struct ChangeCase {
  const char* zone;
  const char* input;
  int isdst;
  std::int32_t utcOffset;
};
constexpr ChangeCase kChangeCases[] = {
    {"America/Santiago", "2023-04-01 22:59:59", -1, -10800},
    {"America/Santiago", "2023-04-01 23:00:00", 0, -14400},
    {"America/Santiago", "2023-04-01 23:30:00", 0, -14400},
    {"America/Santiago", "2023-04-01 23:59:59", 0, -14400},
    {"America/Santiago", "2023-04-02 00:00:00", -1, -14400},
    {"America/Santiago", "2023-09-03 00:30:00", -1, -10800},  // 01:30
    {"America/Asuncion", "2023-03-25 23:30:00", 0, -14400},
    {"America/Asuncion", "2023-03-25 22:30:00", -1, -10800},
    {"America/Asuncion", "2023-10-01 00:30:00", -1, -10800},  // 01:30
    {"America/Havana", "2023-11-05 00:30:00", 0, -18000},
    {"America/Havana", "2023-11-04 23:59:59", -1, -14400},
    {"America/Havana", "2023-03-12 00:30:00", -1, -14400},  // 01:30
    {"Atlantic/Azores", "2023-10-29 00:30:00", 0, -3600},
    {"Atlantic/Azores", "2023-10-28 23:59:59", -1, 0},
    {"Atlantic/Azores", "2023-03-26 00:30:00", -1, 0},  // 01:30
    {"Europe/Berlin", "2017-03-26 03:00:10", -1, 7200},
    {"Europe/Berlin", "2017-03-26 01:59:59", -1, 3600},
    {"Europe/Berlin", "2017-03-26 02:30:00", -1, 7200},  // 03:30
    {"Europe/Berlin", "2017-10-29 02:30:00", 0, 3600},
    {"Europe/Berlin", "2017-10-29 03:00:00", -1, 3600},
    // Either side of the leap second at the end of 2016 (00:59:60 here).
    {"Europe/Berlin", "2017-01-01 00:59:59", -1, 3600},
    {"Europe/Berlin", "2017-01-01 01:00:00", -1, 3600},
};

// Each case read as mktime reads it under `prefix` + its zone: the same
// offset and the same wall-clock time (a time skipped is moved as mktime
// moves it), alone and through one cache for all, as a run reads them.
void ReadsChangesAsTheCLibrary(const std::string& prefix) {
  LocalZoneCache zone;
  for (const bool cached : {false, true, true}) {
    for (const ChangeCase& c : kChangeCases) {
      const std::string name = prefix + c.zone;
      SCOPED_TRACE("TZ=" + name + " " + c.input + (cached ? " (cached)" : ""));
      const ScopedTz tz(name.c_str());
      std::tm fields{};
      ASSERT_EQ(std::sscanf(c.input, "%d-%d-%d %d:%d:%d", &fields.tm_year,
                            &fields.tm_mon, &fields.tm_mday, &fields.tm_hour,
                            &fields.tm_min, &fields.tm_sec),
                6);
      fields.tm_year -= 1900;
      fields.tm_mon -= 1;
      fields.tm_isdst = c.isdst;
      ASSERT_NE(std::mktime(&fields), std::time_t{-1});
      ASSERT_EQ(fields.tm_gmtoff, c.utcOffset);
      const auto got =
          cached ? ParseItemDate(c.input, zone) : ParseItemDate(c.input);
      ASSERT_TRUE(got.has_value()) << got.error().message;
      EXPECT_EQ(got->UtcOffset, c.utcOffset);
      // As seconds of the wall clock (timegm would count leap seconds).
      const std::int64_t wall =
          DaysFromCivil(fields.tm_year + 1900, fields.tm_mon + 1,
                        fields.tm_mday) *
              86400 +
          std::int64_t{fields.tm_hour} * 3600 +
          std::int64_t{fields.tm_min} * 60 + fields.tm_sec;
      EXPECT_EQ(got->UnixSeconds + got->UtcOffset, wall);
    }
  }
}

TEST(ParseItemDateTest, ReadsTimesAroundChangesAsTheCLibrary) {
  ReadsChangesAsTheCLibrary("");
}

// Zones that count leap seconds: their clock's counts run ahead of UTC by
// the leap seconds so far, which the wall-clock times must not be.
TEST(ParseItemDateTest, ReadsZonesCountingLeapSecondsAsTheCLibrary) {
  const char* dir = std::getenv("TZDIR");
  const std::string zones = dir != nullptr && *dir != '\0'
                                ? std::string(dir)
                                : std::string("/usr/share/zoneinfo");
  if (::access((zones + "/right/Europe/Berlin").c_str(), R_OK) != 0) {
    GTEST_SKIP() << "no zones counting leap seconds in " << zones
                 << "/right (tools/deps installs them)";
  }
  ReadsChangesAsTheCLibrary("right/");
}

struct RejectCase {
  const char* input;
  const char* message;
};

// A rule of the TZ variable may change the offset twice within a day or
// two, or at any time of day: every time that exists in the zone is read
// as itself, with the offset localtime_r gives for the instant, checked
// every ten minutes of a week around the changes.
TEST(ParseItemDateTest, AnyRuleOfTheZoneVariable) {
  const struct {
    const char* zone;
    std::int32_t offsets[2];  // the rule's two offsets
    std::int64_t around;      // a day of the changes
  } rules[] = {
      {"STD0DST,J60/0,J61/0", {0, 3600}, 1677628800},
      {"STD0DST,J60/13,J60/18", {0, 3600}, 1677628800},
      {"<+02>-2<+0330>-3:30,J60/12,J60/12:30", {7200, 12600}, 1677628800},
      // Summer time across the turn of the year, for two hours.
      {"AAA-2BBB-3,J365/23,J1/1", {7200, 10800}, 1703980800},
      // Clocks going back by a day and a half and coming again.
      {"AAA-14BBB+10,M3.1.0/-20,M3.1.0/50", {50400, -36000}, 1677974400},
      {"America/New_York", {-18000, -14400}, 1678579200},
  };
  for (const auto& rule : rules) {
    SCOPED_TRACE(rule.zone);
    const ScopedTz tz(rule.zone);
    constexpr std::int64_t kDay = 86400;
    for (std::int64_t wall = rule.around - 3 * kDay;
         wall < rule.around + 4 * kDay; wall += 600) {
      auto offsetAt = [](std::int64_t t) {
        const std::time_t instant = static_cast<std::time_t>(t);
        std::tm tm{};
        ::localtime_r(&instant, &tm);
        return tm.tm_gmtoff;
      };
      const bool exists =
          std::any_of(std::begin(rule.offsets), std::end(rule.offsets),
                      [&](std::int32_t o) { return offsetAt(wall - o) == o; });
      const std::time_t asUtc = static_cast<std::time_t>(wall);
      std::tm fields{};
      ::gmtime_r(&asUtc, &fields);
      char text[32];
      std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &fields);
      SCOPED_TRACE(text);
      const auto got = ParseItemDate(text);
      ASSERT_TRUE(got.has_value()) << got.error().message;
      EXPECT_EQ(got->UtcOffset, offsetAt(got->UnixSeconds));
      if (exists) {
        EXPECT_EQ(got->UnixSeconds + got->UtcOffset, wall);
      }
    }
  }
}

TEST(ParseItemDateTest, RejectsEverythingButTheLayout) {
  const RejectCase cases[] = {
      {"", R"(cannot read date "": the year is missing)"},
      {"2023-11-11", R"(cannot read date "2023-11-11": the hour is missing)"},
      {"2023-1-1 10:00:00",
       R"(cannot read date "2023-1-1 10:00:00": the month needs two digits, found "1-1 10:00:00")"},
      {"2023-02-29 10:00:00",
       R"(cannot read date "2023-02-29 10:00:00": day 29 is out of range (01 to 28 in 2023-02))"},
      {"2023-04-31 10:00:00",
       R"(cannot read date "2023-04-31 10:00:00": day 31 is out of range (01 to 30 in 2023-04))"},
      {"1900-02-29 10:00:00",
       R"(cannot read date "1900-02-29 10:00:00": day 29 is out of range (01 to 28 in 1900-02))"},
      {"0001-02-29 10:00:00",
       R"(cannot read date "0001-02-29 10:00:00": day 29 is out of range (01 to 28 in 0001-02))"},
      {"2023-11-00 10:00:00",
       R"(cannot read date "2023-11-00 10:00:00": day 00 is out of range (01 to 30 in 2023-11))"},
      {"2023-11-11T12:54:28",
       R"(cannot read date "2023-11-11T12:54:28": expected a space after the day, found "T12:54:28")"},
      {"2023-11-11 12:54:28 +0800",
       R"(cannot read date "2023-11-11 12:54:28 +0800": unexpected text " +0800" after the time)"},
      {"2023-11-11 12:54:28.5 ",
       R"(cannot read date "2023-11-11 12:54:28.5 ": unexpected text " " after the time)"},
      {"23-11-11 12:54:28",
       R"(cannot read date "23-11-11 12:54:28": the year needs four digits, found "23-11-11 12:54:28")"},
      {"20231-11-11 12:54:28",
       R"(cannot read date "20231-11-11 12:54:28": expected "-" after the year, found "1-11-11 12:54:28")"},
      {"2023/11/11 12:54:28",
       R"(cannot read date "2023/11/11 12:54:28": expected "-" after the year, found "/11/11 12:54:28")"},
      {"2023", R"(cannot read date "2023": the month is missing)"},
      {"2023-00-11 12:54:28",
       R"(cannot read date "2023-00-11 12:54:28": month 00 is out of range (01 to 12))"},
      {"2023-13-11 12:54:28",
       R"(cannot read date "2023-13-11 12:54:28": month 13 is out of range (01 to 12))"},
      {"2023-11-1 12:54:28",
       R"(cannot read date "2023-11-1 12:54:28": the day needs two digits, found "1 12:54:28")"},
      {"2023-11-11  12:54:28",
       R"(cannot read date "2023-11-11  12:54:28": the hour needs one or two digits, found " 12:54:28")"},
      {"2023-11-11 24:00:00",
       R"(cannot read date "2023-11-11 24:00:00": hour 24 is out of range (0 to 23))"},
      {"2023-11-11 012:54:28",
       R"(cannot read date "2023-11-11 012:54:28": expected ":" after the hour, found "2:54:28")"},
      {"2023-11-11 12",
       R"(cannot read date "2023-11-11 12": the minute is missing)"},
      {"2023-11-11 12:5:28",
       R"(cannot read date "2023-11-11 12:5:28": the minute needs two digits, found "5:28")"},
      {"2023-11-11 12:60:28",
       R"(cannot read date "2023-11-11 12:60:28": minute 60 is out of range (00 to 59))"},
      {"2023-11-11 12:54",
       R"(cannot read date "2023-11-11 12:54": the second is missing)"},
      {"2023-11-11 12:54:",
       R"(cannot read date "2023-11-11 12:54:": the second is missing)"},
      {"2023-11-11 12:54:60",
       R"(cannot read date "2023-11-11 12:54:60": second 60 is out of range (00 to 59))"},
      {"2023-11-11 12:54:28.",
       R"(cannot read date "2023-11-11 12:54:28.": the fraction needs at least one digit after ".", found "")"},
      {"2023-11-11 12:54:28,x",
       R"(cannot read date "2023-11-11 12:54:28,x": the fraction needs at least one digit after ",", found "x")"},
      {"2023-11-11 12:54:28Z",
       R"(cannot read date "2023-11-11 12:54:28Z": unexpected text "Z" after the time)"},
      {" 2023-11-11 12:54:28",
       R"(cannot read date " 2023-11-11 12:54:28": the year needs four digits, found " 2023-11-11 12:54:28")"},
  };
  const ScopedTz tz("UTC");
  for (const RejectCase& c : cases) {
    SCOPED_TRACE(c.input);
    const auto got = ParseItemDate(c.input);
    ASSERT_FALSE(got.has_value()) << got->UnixSeconds;
    EXPECT_EQ(got.error().message, c.message);
  }
}

TEST(ParseItemDateTest, AcceptsShortHoursFractionsLeapDaysAndTheYearsEnds) {
  const ScopedTz tz("Asia/Shanghai");
  for (const char* input :
       {"2023-11-11 12:54:28", "2023-11-11 9:05:00", "2023-11-11 12:54:28.5",
        "2024-02-29 10:00:00", "2000-02-29 10:00:00", "0000-01-01 00:00:00",
        "9999-12-31 23:59:59"}) {
    SCOPED_TRACE(input);
    const auto got = ParseItemDate(input);
    EXPECT_TRUE(got.has_value()) << got.error().message;
  }
}

}  // namespace
}  // namespace feed
