#include "feed/feed.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "feed/calendar.h"
#include "feed/zone_rules.h"
#include "settings.h"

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

std::string Expected(std::string_view what, std::string_view rest) {
  return "expected " + std::string(what) + ", found " + Quoted(rest);
}

std::string NeedsDigits(std::string_view part, std::string_view count,
                        std::string_view rest) {
  return "the " + std::string(part) + " needs " + std::string(count) +
         ", found " + Quoted(rest);
}

std::string OutOfRange(std::string_view part, std::string_view value,
                       std::string_view range) {
  return std::string(part) + " " + std::string(value) + " is out of range (" +
         std::string(range) + ")";
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads a date text from left to right; every step either consumes its part
// or leaves a failure text in `problem`.
class DateReader {
 public:
  explicit DateReader(std::string_view text) : text_(text) {}

  bool AtEnd() const { return pos_ == text_.size(); }
  std::string_view Rest() const { return text_.substr(pos_); }
  const std::string& Problem() const { return problem_; }

  // Consumes `sep` in front of `part`.
  bool Separator(char sep, std::string_view sepName, std::string_view after,
                 std::string_view part) {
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
    if (!AtEnd() && IsDigit(text_[pos_])) {
      value = value * 10 + (text_[pos_++] - '0');
    }
    return true;
  }

  // Consumes an optional "." or "," and one or more digits; digits after
  // the ninth are read but do not change the nanoseconds.
  bool Fraction(std::int32_t& nanosecond) {
    nanosecond = 0;
    if (AtEnd() || (text_[pos_] != '.' && text_[pos_] != ',')) return true;
    const char mark = text_[pos_++];
    if (AtEnd() || !IsDigit(text_[pos_])) {
      return Fail("the fraction needs at least one digit after \"" +
                  std::string(1, mark) + "\", found " + Quoted(Rest()));
    }
    std::int32_t scale = 100000000;
    while (!AtEnd() && IsDigit(text_[pos_])) {
      nanosecond += (text_[pos_++] - '0') * scale;
      scale /= 10;
    }
    return true;
  }

  bool Fail(std::string problem) {
    problem_ = std::move(problem);
    return false;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  std::string problem_;
};

std::string TwoDigits(int value) {
  return std::string{static_cast<char>('0' + value / 10),
                     static_cast<char>('0' + value % 10)};
}

std::string FourDigits(int value) {
  return TwoDigits(value / 100) + TwoDigits(value % 100);
}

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

// Most days of a zone have one offset throughout. Their offsets are kept,
// per zone, so that a run over many dates converts each day's once. A day
// is taken as steady from the offsets a day before and two days after it
// only where the zone's rules never change twice within a week; elsewhere
// every time is converted by itself.
class LocalDays {
 public:
  std::optional<std::pair<std::int64_t, std::int32_t>> ToUtc(
      std::int64_t wall) {
    SelectZone();
    const std::int64_t day = FloorDiv(wall, 86400);
    if (const auto found = steadyDays_.find(day); found != steadyDays_.end()) {
      return std::pair{wall - found->second, found->second};
    }
    if (outlook_.Certain(day * 86400)) {
      const auto early = OffsetAt((day - 1) * 86400);
      const auto late = OffsetAt((day + 2) * 86400);
      if (early && late && *early == *late) {
        if (steadyDays_.size() < kMaxDays) steadyDays_.emplace(day, *early);
        return std::pair{wall - *early, *early};
      }
    }
    return ConvertLocal(wall);
  }

 private:
  static constexpr std::size_t kMaxDays = 1 << 16;

  // The zone is named by TZ; a change of it (tests switch zones) starts
  // afresh.
  void SelectZone() {
    const char* tz = std::getenv("TZ");
    const bool same =
        selected_ && (tz == nullptr ? !zone_.has_value()
                                    : zone_.has_value() && *zone_ == tz);
    if (same) return;
    selected_ = true;
    zone_ = tz == nullptr ? std::nullopt : std::optional<std::string>(tz);
    outlook_ = ExamineZone(tz);
    steadyDays_.clear();
  }

  bool selected_ = false;
  std::optional<std::string> zone_;
  ZoneOutlook outlook_;
  std::unordered_map<std::int64_t, std::int32_t> steadyDays_;
};

std::optional<std::pair<std::int64_t, std::int32_t>> LocalToUtc(
    std::int64_t wall) {
  static LocalDays days;
  return days.ToUtc(wall);
}

}  // namespace

std::expected<Time, Error> ParseItemDate(std::string_view text) {
  DateReader r(text);
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  std::int32_t nanosecond = 0;
  const auto fail = [&] {
    return std::unexpected(DateError(text, r.Problem()));
  };

  if (!r.Fixed(4, "four digits", "year", year)) return fail();
  if (!r.Separator('-', "\"-\"", "year", "month")) return fail();
  if (!r.Fixed(2, "two digits", "month", month)) return fail();
  if (month < 1 || month > 12) {
    r.Fail(OutOfRange("month", TwoDigits(month), "01 to 12"));
    return fail();
  }
  if (!r.Separator('-', "\"-\"", "month", "day")) return fail();
  if (!r.Fixed(2, "two digits", "day", day)) return fail();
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
  if (!r.AtEnd()) {
    r.Fail("unexpected text " + Quoted(r.Rest()) + " after the time");
    return fail();
  }

  const int secondOfDay = hour * 3600 + minute * 60 + second;
  const auto local =
      LocalToUtc(DaysFromCivil(year, month, day) * 86400 + secondOfDay);
  if (!local) {
    r.Fail("the time cannot be represented in the local time zone");
    return fail();
  }
  return Time{local->first, nanosecond, local->second};
}

FeedEntry MakeFeedEntry(const RssItem& item, const std::optional<Time>& created,
                        TextPool& texts) {
  return FeedEntry{texts.Add(item.Title), texts.Add(BaseUrl, item.Permalink),
                   texts.Add(item.Description), created};
}

}  // namespace feed
