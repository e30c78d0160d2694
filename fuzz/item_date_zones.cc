// Arbitrary text as the date of a document, read in zones with daylight
// saving time and changes of their rules, and under rules of the TZ
// variable that change the offset twice within a day or two, by more than
// a day, or across the turn of the year. The first byte picks the zone.
// Whenever the wall-clock time exists in that zone, the instant read must
// show that same wall-clock time there, and the offset given must be the
// one in force at the instant. (Times in a gap or met twice are left to the
// reader's own rule.)
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "feed/item_date.h"
#include "require.h"

using fuzzing::Require;

namespace {

constexpr const char* kZones[] = {
    "America/New_York",
    "Europe/Dublin",
    "Africa/Casablanca",
    "Pacific/Apia",
    "Australia/Lord_Howe",
    "America/St_Johns",
    "Europe/Moscow",
    "Asia/Tehran",
    "STD0DST,J60/0,J61/0",
    "STD0DST,J60/13,J60/18",
    "<+02>-2<+0330>-3:30,J60/12,J60/12:30",
    "AAA-2BBB-3,J365/23,J1/1",
    "AAA-14BBB+10,M3.1.0/-20,M3.1.0/50",
    "STD0DST,J10/0,J20/-167",
};

struct Wall {
  int year, month, day, hour, minute, second;
};

bool SameWall(const std::tm& tm, const Wall& w) {
  return tm.tm_year + 1900 == w.year && tm.tm_mon + 1 == w.month &&
         tm.tm_mday == w.day && tm.tm_hour == w.hour && tm.tm_min == w.minute &&
         tm.tm_sec == w.second;
}

// The fields of an accepted date text: "YYYY-MM-DD H:MM:SS" or with a
// two-digit hour, then perhaps a fraction.
Wall FieldsOf(std::string_view text) {
  const auto number = [&](std::size_t at, std::size_t count) {
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i)
      value = value * 10 + (text[i] - '0');
    return value;
  };
  const std::size_t hourDigits = text[12] == ':' ? 1 : 2;
  const std::size_t minuteAt = 11 + hourDigits + 1;
  return {number(0, 4),           number(5, 2),        number(8, 2),
          number(11, hourDigits), number(minuteAt, 2), number(minuteAt + 3, 2)};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size == 0) return 0;
  const char* zone = kZones[data[0] % std::size(kZones)];
  ::setenv("TZ", zone, 1);
  ::tzset();
  const std::string_view text(reinterpret_cast<const char*>(data + 1),
                              size - 1);
  // Kept across inputs, as a run keeps it for its dates.
  static feed::LocalZoneCache zones;
  const auto parsed = feed::ParseItemDate(text, zones);
  if (!parsed) return 0;

  const auto instant = static_cast<std::time_t>(parsed->UnixSeconds);
  std::tm shown{};
  Require(::localtime_r(&instant, &shown) != nullptr, "the instant exists");
  Require(parsed->UtcOffset == shown.tm_gmtoff,
          "the offset is the one in force at the instant");

  const Wall wall = FieldsOf(text);
  std::tm asked{};
  asked.tm_year = wall.year - 1900;
  asked.tm_mon = wall.month - 1;
  asked.tm_mday = wall.day;
  asked.tm_hour = wall.hour;
  asked.tm_min = wall.minute;
  asked.tm_sec = wall.second;
  asked.tm_isdst = -1;
  const std::time_t reference = std::mktime(&asked);
  std::tm back{};
  const bool exists =
      ::localtime_r(&reference, &back) != nullptr && SameWall(back, wall);
  if (exists) {
    Require(SameWall(shown, wall), "an existing time is read as itself");
  }
  return 0;
}
