// Reading an item's date text as wall-clock time of the local zone.
#include "feed/item_date.h"

#include <cstdint>
#include <string>
#include <utility>

#include "feed/calendar.h"

namespace feed {

namespace {

// The date reader's failure texts, all of the shape
// `cannot read date "<text>": <what failed>`.
Error DateError(std::string_view text, std::string_view what) {
  std::string message = "cannot read date \"";
  message.append(text);
  message.append("\": ");
  message.append(what);
  return Error{std::move(message)};
}

std::string Quoted(std::string_view text) {
  std::string quoted = "\"";
  quoted.append(text);
  quoted.push_back('"');
  return quoted;
}

std::string Missing(std::string_view part) {
  return "the " + std::string(part) + " is missing";
}

// `rest` is quoted even when empty, so a text that ends too early reads as: found "".
std::string Expected(std::string_view what, std::string_view rest) {
  return "expected " + std::string(what) + ", found " + Quoted(rest);
}

std::string NeedsDigits(std::string_view part, std::string_view count,
                        std::string_view rest) {
  return "the " + std::string(part) + " needs " + std::string(count) +
         ", found " + Quoted(rest);
}

// Takes the value as text so that the caller decides on padding: day 0 is reported as "00", the
// way it was written.
std::string OutOfRange(std::string_view part, std::string_view value,
                       std::string_view range) {
  return std::string(part) + " " + std::string(value) + " is out of range (" +
         std::string(range) + ")";
}

// Accepts ASCII digits only, and negative char values such as UTF-8 bytes need no cast, unlike
// with std::isdigit.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads a date text from left to right; every step either consumes its part
// or leaves a failure text in `problem`.
class DateReader {
 public:
  // Keeps only a view, so the text must outlive the reader.
  explicit DateReader(std::string_view text) : text_(text) {}

  bool AtEnd() const { return pos_ == text_.size(); }
  std::string_view Rest() const { return text_.substr(pos_); }
  const std::string& Problem() const { return problem_; }

  // Consumes `sep` in front of `part`.
  bool Separator(char sep, std::string_view sepName, std::string_view after,
                 std::string_view part) {
    // Tested before text_[pos_] is read. A text ending here is reported by the part that should
    // follow: "2023" gives "the month is missing".
    if (AtEnd()) return Fail(Missing(part));
    if (text_[pos_] != sep) {
      return Fail(Expected(
          std::string(sepName) + " after the " + std::string(after), Rest()));
    }
    ++pos_;
    return true;
  }

  // Consumes exactly `count` digits into `value`.
  bool Fixed(int count, std::string_view countName, std::string_view part,
             int& value) {
    if (AtEnd()) return Fail(Missing(part));
    value = 0;
    for (int i = 0; i < count; ++i) {
      // Looks ahead without moving pos_, so a failure quotes the whole part: "2023-1-1 10:00:00"
      // reports "1-1 10:00:00" for the month, not just the "-" that stopped it. `value` may hold a
      // partial number by then.
      const std::size_t at = pos_ + static_cast<std::size_t>(i);
      if (at >= text_.size() || !IsDigit(text_[at])) {
        return Fail(NeedsDigits(part, countName, Rest()));
      }
      value = value * 10 + (text_[at] - '0');
    }
    pos_ += static_cast<std::size_t>(count);
    return true;
  }

  // Consumes one or two digits into `value`.
  bool Short(std::string_view part, int& value) {
    if (AtEnd()) return Fail(Missing(part));
    if (!IsDigit(text_[pos_])) {
      return Fail(NeedsDigits(part, "one or two digits", Rest()));
    }
    value = text_[pos_++] - '0';
    // Stops after two digits whatever follows. In "012:54:28" the hour becomes 1 and the "2" is
    // left for the separator check to reject.
    if (!AtEnd() && IsDigit(text_[pos_])) {
      value = value * 10 + (text_[pos_++] - '0');
    }
    return true;
  }

  // Consumes an optional "." or "," and one or more digits; digits after
  // the ninth are read but do not change the nanoseconds.
  bool Fraction(std::int32_t& nanosecond) {
    nanosecond = 0;
    // No mark is a success with zero nanoseconds; any other character stays unread for the
    // caller's end check.
    if (AtEnd() || (text_[pos_] != '.' && text_[pos_] != ',')) return true;
    const char mark = text_[pos_++];
    if (AtEnd() || !IsDigit(text_[pos_])) {
      return Fail("the fraction needs at least one digit after \"" +
                  std::string(1, mark) + "\", found " + Quoted(Rest()));
    }
    // The weight of the first digit in nanoseconds: ".25" gives 2 * 100000000 + 5 * 10000000 =
    // 250000000. After nine digits integer division brings it to 0, so further digits add nothing
    // and the sum stays within 999999999.
    std::int32_t scale = 100000000;
    while (!AtEnd() && IsDigit(text_[pos_])) {
      nanosecond += (text_[pos_++] - '0') * scale;
      scale /= 10;
    }
    return true;
  }

  // Returns false so that a step can store its problem and fail in one statement. Also called from
  // outside for range errors, which are found after a part was consumed.
  bool Fail(std::string problem) {
    problem_ = std::move(problem);
    return false;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  std::string problem_;
};

// For 0 to 99 only; 7 gives "07". The braces matter: with parentheses the two chars would be taken
// as a count and a fill character.
std::string TwoDigits(int value) {
  return std::string{static_cast<char>('0' + value / 10),
                     static_cast<char>('0' + value % 10)};
}

// For 0 to 9999; year 1 gives "0001".
std::string FourDigits(int value) {
  return TwoDigits(value / 100) + TwoDigits(value % 100);
}

// The wall-clock time read from `text`, in the local zone.
std::expected<Time, Error> InLocalZone(std::string_view text, int year,
                                       int month, int day, int secondOfDay,
                                       std::int32_t nanosecond,
                                       LocalZoneCache& zone) {
  // Counts the wall clock as if it were UTC, and the zone then turns that into the instant and its
  // offset. 2023-11-11 12:54:28 is day 19672, so 19672 * 86400 + 46468 = 1699707268; at offset
  // 28800 the instant is 1699678468. The day count is 64-bit, which keeps the product from
  // overflowing an int.
  const auto local =
      zone.ToUtc(DaysFromCivil(year, month, day) * 86400 + secondOfDay);
  if (!local) {
    return std::unexpected(DateError(
        text, "the time cannot be represented in the local time zone"));
  }
  return Time{local->first, nanosecond, local->second};
}

// The date of nearly every document, "YYYY-MM-DD HH:MM:SS" with every part
// in range, read at once; false for any other text, which the reader then
// reads part by part and explains.
bool ReadUsualDate(std::string_view text, int& year, int& month, int& day,
                   int& secondOfDay) {
  constexpr std::string_view kShape = "0000-00-00 00:00:00";
  // Turns away one-digit hours and fractions, and makes text[i] below valid for every i in the
  // shape.
  if (text.size() != kShape.size()) return false;
  int digits[14];
  int count = 0;
  for (std::size_t i = 0; i < kShape.size(); ++i) {
    const char c = text[i];
    if (kShape[i] == '0') {
      if (!IsDigit(c)) return false;
      digits[count++] = c - '0';
    } else if (c != kShape[i]) {
      return false;
    }
  }
  // Indexes count digits, not characters, as separators were skipped: year at 0, month 4, day 6,
  // hour 8, minute 10, second 12.
  auto two = [&](int at) { return digits[at] * 10 + digits[at + 1]; };
  year = two(0) * 100 + two(2);
  month = two(4);
  day = two(6);
  const int hour = two(8);
  const int minute = two(10);
  const int second = two(12);
  // The month is tested first because DaysInMonth uses it as an array index. On false the outputs
  // may already be written, so callers must not use them.
  if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) ||
      hour > 23 || minute > 59 || second > 59) {
    return false;
  }
  secondOfDay = hour * 3600 + minute * 60 + second;
  return true;
}

}  // namespace

std::expected<Time, Error> ParseItemDate(std::string_view text) {
  // A fresh cache for each call, so no zone days carry over to the next one.
  LocalZoneCache zone;
  return ParseItemDate(text, zone);
}

std::expected<Time, Error> ParseItemDate(std::string_view text,
                                         LocalZoneCache& zone) {
  // These variables live only in this if statement; the slow path below starts again from zero
  // with its own.
  if (int year = 0, month = 0, day = 0, secondOfDay = 0;
      ReadUsualDate(text, year, month, day, secondOfDay)) {
    return InLocalZone(text, year, month, day, secondOfDay, 0, zone);
  }
  DateReader r(text);
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  std::int32_t nanosecond = 0;
  // Reads the problem when called, so a step or r.Fail must have stored one before.
  const auto fail = [&] {
    return std::unexpected(DateError(text, r.Problem()));
  };

  if (!r.Fixed(4, "four digits", "year", year)) return fail();
  if (!r.Separator('-', "\"-\"", "year", "month")) return fail();
  if (!r.Fixed(2, "two digits", "month", month)) return fail();
  // Must come before the day is checked, since DaysInMonth accepts only 1 to 12.
  if (month < 1 || month > 12) {
    r.Fail(OutOfRange("month", TwoDigits(month), "01 to 12"));
    return fail();
  }
  if (!r.Separator('-', "\"-\"", "month", "day")) return fail();
  if (!r.Fixed(2, "two digits", "day", day)) return fail();
  // The last day depends on the year too: 2023-02-29 fails with "01 to 28 in 2023-02", while
  // 2024-02-29 passes.
  if (const int last = DaysInMonth(year, month); day < 1 || day > last) {
    r.Fail(OutOfRange("day", TwoDigits(day),
                      "01 to " + std::to_string(last) + " in " +
                          FourDigits(year) + "-" + TwoDigits(month)));
    return fail();
  }
  if (!r.Separator(' ', "a space", "day", "hour")) return fail();
  if (!r.Short("hour", hour)) return fail();
  if (hour > 23) {
    r.Fail(OutOfRange("hour", std::to_string(hour), "0 to 23"));
    return fail();
  }
  if (!r.Separator(':', "\":\"", "hour", "minute")) return fail();
  if (!r.Fixed(2, "two digits", "minute", minute)) return fail();
  if (minute > 59) {
    r.Fail(OutOfRange("minute", TwoDigits(minute), "00 to 59"));
    return fail();
  }
  if (!r.Separator(':', "\":\"", "minute", "second")) return fail();
  if (!r.Fixed(2, "two digits", "second", second)) return fail();
  if (second > 59) {
    r.Fail(OutOfRange("second", TwoDigits(second), "00 to 59"));
    return fail();
  }
  if (!r.Fraction(nanosecond)) return fail();
  // Without this check a suffix such as " +0800" would be dropped silently and the time read in
  // the wrong zone.
  if (!r.AtEnd()) {
    r.Fail("unexpected text " + Quoted(r.Rest()) + " after the time");
    return fail();
  }

  // The ranges checked above keep the second of the day within 0 to 86399; 12:54:28 gives 43200 +
  // 3240 + 28 = 46468.
  return InLocalZone(text, year, month, day, hour * 3600 + minute * 60 + second,
                     nanosecond, zone);
}

}  // namespace feed
