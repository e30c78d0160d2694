// Arbitrary text as the date of a document. The date reader must accept
// exactly the texts that a reference reading of the layout accepts, and an
// accepted date must come back unchanged: as the point in time, and as the
// pubDate of a rendered feed.
#include "feed/item_date.h"

#include <libxml/parser.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "feed/feed.h"
#include "feed/rss_document.h"
#include "feed_reader.h"
#include "require.h"

using fuzzing::Require;

namespace {

// A zone with a fixed offset that is not a whole number of hours.
constexpr const char* kZone = "<+0530>-5:30";
constexpr std::int64_t kOffsetSeconds = 5 * 3600 + 30 * 60;

struct Fields {
  int year, month, day, hour, minute, second;
  std::int64_t nanosecond;  // the fraction cut after nine digits
  std::size_t fractionDigits;
};

bool IsLeap(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysIn(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30,
                                  31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

// "YYYY-MM-DD H:MM:SS" or "YYYY-MM-DD HH:MM:SS", then optionally a period or
// comma and digits, and nothing else.
std::optional<Fields> ReferenceRead(std::string_view text) {
  std::size_t at = 0;
  const auto digits = [&](std::size_t count) -> std::optional<int> {
    int value = 0;
    for (std::size_t i = 0; i < count; ++i, ++at) {
      if (at >= text.size() || text[at] < '0' || text[at] > '9') {
        return std::nullopt;
      }
      value = value * 10 + (text[at] - '0');
    }
    return value;
  };
  const auto literal = [&](char c) {
    if (at >= text.size() || text[at] != c) return false;
    ++at;
    return true;
  };
  Fields f{};
  auto year = digits(4);
  if (!year || !literal('-')) return std::nullopt;
  auto month = digits(2);
  if (!month || *month < 1 || *month > 12 || !literal('-')) return std::nullopt;
  auto day = digits(2);
  if (!day || *day < 1 || *day > DaysIn(*year, *month) || !literal(' ')) {
    return std::nullopt;
  }
  // The hour takes a second digit when there is one.
  const bool twoDigitHour =
      at + 1 < text.size() && text[at + 1] >= '0' && text[at + 1] <= '9';
  auto hour = digits(twoDigitHour ? 2 : 1);
  if (!hour || *hour > 23 || !literal(':')) return std::nullopt;
  auto minute = digits(2);
  if (!minute || *minute > 59 || !literal(':')) return std::nullopt;
  auto second = digits(2);
  if (!second || *second > 59) return std::nullopt;
  f = {*year, *month, *day, *hour, *minute, *second, 0, 0};
  if (at < text.size() && (text[at] == '.' || text[at] == ',')) {
    ++at;
    std::int64_t scale = 100000000;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      f.nanosecond += (text[at] - '0') * scale;
      scale /= 10;
      ++at;
      ++f.fractionDigits;
    }
    if (f.fractionDigits == 0) return std::nullopt;
  }
  if (at != text.size()) return std::nullopt;
  return f;
}

// Days from 1970-01-01 to the given civil date of the Gregorian calendar.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

std::string Two(int n) { return {char('0' + n / 10), char('0' + n % 10)}; }

// The RFC 1123 form of the fields, in the zone above.
std::string Rfc1123(const Fields& f) {
  static constexpr const char* kWeekdays[] = {"Thu", "Fri", "Sat", "Sun",
                                              "Mon", "Tue", "Wed"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr",
                                            "May", "Jun", "Jul", "Aug",
                                            "Sep", "Oct", "Nov", "Dec"};
  const std::int64_t days = DaysFromCivil(f.year, f.month, f.day);
  const std::int64_t weekday = ((days % 7) + 7) % 7;  // 1970-01-01 a Thursday
  return std::string(kWeekdays[weekday]) + ", " + Two(f.day) + " " +
         kMonths[f.month - 1] + " " + Two(f.year / 100) + Two(f.year % 100) +
         " " + Two(f.hour) + ":" + Two(f.minute) + ":" + Two(f.second) +
         " +0530";
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ::setenv("TZ", kZone, 1);
  ::tzset();
  xmlInitParser();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // Kept across inputs, as a run keeps it for its dates.
  static feed::LocalZoneCache zones;
  const auto parsed = feed::ParseItemDate(text, zones);
  const std::optional<Fields> reference = ReferenceRead(text);
  Require(parsed.has_value() == reference.has_value(),
          parsed ? "accepted a text outside the layout"
                 : "refused a text in the layout");
  if (!parsed) {
    Require(!parsed.error().message.empty(), "the failure has a message");
    return 0;
  }
  const Fields& f = *reference;
  const std::int64_t local = DaysFromCivil(f.year, f.month, f.day) * 86400 +
                             f.hour * 3600 + f.minute * 60 + f.second;
  Require(parsed->UtcOffset == kOffsetSeconds, "read in the local zone");
  Require(parsed->UnixSeconds == local - kOffsetSeconds, "the same instant");
  // Digits past the ninth are below a nanosecond: cut or rounded.
  const bool exact = parsed->Nanosecond == f.nanosecond;
  const bool rounded =
      f.fractionDigits > 9 && parsed->Nanosecond == f.nanosecond + 1;
  Require(exact || rounded, "the same fraction of a second");

  feed::FeedChannel channel;
  channel.Created = *parsed;
  channel.Entries.push_back({"", "", "", *parsed});
  const auto document = feed::RenderRssDocument(channel);
  Require(document.has_value(), "the feed is rendered");
  const auto feed = fuzzing::ReadFeedText(*document);
  if (!feed) fuzzing::Fail(feed.error());
  Require(feed->items.size() == 1 && feed->items[0].pubDate.has_value(),
          "the item has a pubDate");
  Require(*feed->items[0].pubDate == Rfc1123(f), "pubDate shows the fields");
  Require(feed->pubDate == Rfc1123(f), "channel pubDate shows the fields");
  return 0;
}
