#include "feed/zone_rules.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>

namespace feed {
namespace {

constexpr std::int64_t kDay = 86400;
constexpr std::int64_t kWeek = 7 * kDay;
constexpr std::int64_t kForever = std::numeric_limits<std::int64_t>::max();

// Reads a POSIX TZ rule from left to right, as the C library does.
class RuleReader {
 public:
  explicit RuleReader(std::string_view text) : text_(text) {}

  bool AtEnd() const { return pos_ == text_.size(); }
  bool Take(char c) {
    if (AtEnd() || text_[pos_] != c) return false;
    ++pos_;
    return true;
  }
  bool Peek(char c) const { return !AtEnd() && text_[pos_] == c; }
  bool PeekDigitOrSign() const {
    return !AtEnd() &&
           (IsDigit(text_[pos_]) || text_[pos_] == '+' || text_[pos_] == '-');
  }

  // A zone name: three or more letters, or any text between < and >.
  bool Name() {
    if (Take('<')) {
      const std::size_t end = text_.find('>', pos_);
      if (end == std::string_view::npos || end - pos_ < 3) return false;
      pos_ = end + 1;
      return true;
    }
    const std::size_t start = pos_;
    while (!AtEnd() && IsLetter(text_[pos_])) ++pos_;
    return pos_ - start >= 3;
  }

  // [+-]hh[:mm[:ss]] in seconds, hours up to `maxHours`.
  bool Clock(int maxHours, std::int64_t& seconds) {
    const bool negative = Take('-');
    if (!negative) Take('+');
    std::int64_t hours = 0;
    if (!Number(0, maxHours, hours)) return false;
    std::int64_t minutes = 0;
    std::int64_t secs = 0;
    if (Take(':') &&
        (!Number(0, 59, minutes) || (Take(':') && !Number(0, 59, secs)))) {
      return false;
    }
    seconds = hours * 3600 + minutes * 60 + secs;
    if (negative) seconds = -seconds;
    return true;
  }

  bool Number(std::int64_t lo, std::int64_t hi, std::int64_t& value) {
    const std::size_t start = pos_;
    value = 0;
    while (!AtEnd() && IsDigit(text_[pos_]) && pos_ - start < 4) {
      value = value * 10 + (text_[pos_++] - '0');
    }
    return pos_ > start && value >= lo && value <= hi;
  }

 private:
  static bool IsDigit(char c) { return c >= '0' && c <= '9'; }
  static bool IsLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

// The days of the year (counted from 0, as in a common year) on which a
// change by the rule can fall, its time of day included: [first, last].
bool ChangeDays(RuleReader& r, std::int64_t& first, std::int64_t& last) {
  static constexpr std::int64_t kMonthStart[13] = {
      0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};
  std::int64_t n = 0;
  if (r.Take('J')) {
    if (!r.Number(1, 365, n)) return false;
    first = n - 1;
    last = n;  // after February of a leap year
  } else if (r.Take('M')) {
    std::int64_t week = 0;
    std::int64_t weekday = 0;
    if (!r.Number(1, 12, n) || !r.Take('.') || !r.Number(1, 5, week) ||
        !r.Take('.') || !r.Number(0, 6, weekday)) {
      return false;
    }
    first = kMonthStart[n - 1];
    last = kMonthStart[n] + 1;
  } else {
    if (!r.Number(0, 365, n)) return false;
    first = n - 1;
    last = n;
  }
  std::int64_t time = 7200;  // 02:00, when the rule gives no time
  if (r.Take('/') && !r.Clock(167, time)) return false;
  first += time >= 0 ? time / kDay : -((-time + kDay - 1) / kDay);
  last += time >= 0 ? (time + kDay - 1) / kDay : -(-time / kDay);
  return true;
}

std::int64_t Mod(std::int64_t a, std::int64_t b) { return (a % b + b) % b; }

std::int64_t BigEndian(const unsigned char* p, int bytes) {
  std::uint64_t value = 0;
  for (int i = 0; i < bytes; ++i) value = value << 8 | p[i];
  if (bytes == 4) return static_cast<std::int32_t>(value);
  return static_cast<std::int64_t>(value);
}

// The transitions and the rule for the times after them of a TZif file.
struct ZoneFile {
  std::vector<std::int64_t> transitions;
  std::string rule;  // empty: the last offset stays
  bool leapSeconds = false;
};

std::optional<ZoneFile> ReadZoneFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  const std::string data{std::istreambuf_iterator<char>(in), {}};
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  const std::size_t size = data.size();

  // A header and its block of data, whose times take `timeBytes` each.
  struct Block {
    std::int64_t counts[6];  // UT/local, standard/wall, leap, time, type, char
    std::size_t data;        // where the data begin
    std::size_t end;
  };
  auto readBlock = [&](std::size_t at, int timeBytes) -> std::optional<Block> {
    if (size < at + 44 || data.compare(at, 4, "TZif") != 0) return std::nullopt;
    Block block{};
    for (std::size_t i = 0; i < 6; ++i) {
      block.counts[i] = BigEndian(bytes + at + 20 + 4 * i, 4);
      if (block.counts[i] < 0 || block.counts[i] > 100000) return std::nullopt;
    }
    const auto [ut, standard, leap, times, types, chars] = block.counts;
    block.data = at + 44;
    block.end = block.data + static_cast<std::size_t>(
                                 times * (timeBytes + 1) + types * 6 + chars +
                                 leap * (timeBytes + 4) + standard + ut);
    if (block.end > size) return std::nullopt;
    return block;
  };
  auto first = readBlock(0, 4);
  if (!first) return std::nullopt;
  ZoneFile zone;
  Block block = *first;
  int timeBytes = 4;
  if (data[4] != '\0') {
    auto second = readBlock(first->end, 8);
    if (!second) return std::nullopt;
    block = *second;
    timeBytes = 8;
    // The rule stands between two line feeds after the data.
    if (block.end < size && data[block.end] == '\n') {
      const std::size_t close = data.find('\n', block.end + 1);
      if (close == std::string::npos) return std::nullopt;
      zone.rule = data.substr(block.end + 1, close - block.end - 1);
    }
  }
  zone.leapSeconds = block.counts[2] != 0;
  for (std::int64_t i = 0; i < block.counts[3]; ++i) {
    zone.transitions.push_back(
        BigEndian(bytes + block.data + static_cast<std::size_t>(i * timeBytes),
                  timeBytes));
  }
  if (!std::is_sorted(zone.transitions.begin(), zone.transitions.end())) {
    return std::nullopt;
  }
  return zone;
}

// The outlook of a zone file: uncertain around every two transitions less
// than a week apart, and after the last one when the rule that follows it
// cannot be told far apart (otherwise for a year after it, where the
// rule's first change may follow the table's last closely).
ZoneOutlook ExamineZoneFile(const ZoneFile& zone) {
  ZoneOutlook outlook;
  if (zone.leapSeconds) return outlook;
  outlook.known = true;
  const auto& t = zone.transitions;
  for (std::size_t i = 1; i < t.size(); ++i) {
    if (t[i] - t[i - 1] < kWeek) {
      outlook.uncertain.emplace_back(t[i - 1] - kWeek, t[i] + kWeek);
    }
  }
  if (!zone.rule.empty()) {
    const std::int64_t last =
        t.empty() ? std::numeric_limits<std::int64_t>::min() / 2 : t.back();
    outlook.uncertain.emplace_back(last - kWeek, RuleChangesFarApart(zone.rule)
                                                     ? last + 54 * kWeek
                                                     : kForever);
  }
  return outlook;
}

}  // namespace

bool ZoneOutlook::Certain(std::int64_t seconds) const {
  if (!known) return false;
  return std::none_of(uncertain.begin(), uncertain.end(), [&](const auto& u) {
    return seconds >= u.first && seconds <= u.second;
  });
}

bool RuleChangesFarApart(std::string_view rule) {
  RuleReader r(rule);
  std::int64_t standard = 0;
  if (!r.Name() || !r.Clock(24, standard)) return false;
  if (r.AtEnd()) return true;  // no daylight saving time
  if (!r.Name()) return false;
  std::int64_t daylight = standard - 3600;
  if (r.PeekDigitOrSign() && !r.Clock(24, daylight)) return false;
  // Without its own dates the rule's changes come from elsewhere.
  if (!r.Take(',')) return false;
  std::int64_t startFirst = 0;
  std::int64_t startLast = 0;
  std::int64_t endFirst = 0;
  std::int64_t endLast = 0;
  if (!ChangeDays(r, startFirst, startLast) || !r.Take(',') ||
      !ChangeDays(r, endFirst, endLast) || !r.AtEnd()) {
    return false;
  }
  // The days are local ones; the changes' instants move by up to the
  // difference of the two offsets against each other.
  const std::int64_t shift =
      (std::abs(standard - daylight) + kDay - 1) / kDay + 1;
  startFirst -= shift;
  startLast += shift;
  endFirst -= shift;
  endLast += shift;
  // On the circle of a year, both stretches between the two sets of days
  // must be a week or more long.
  constexpr std::int64_t kYear = 365;
  const std::int64_t after = Mod(endFirst - startLast, kYear);
  const std::int64_t before = Mod(startFirst - endLast, kYear);
  const bool apart =
      (startLast - startFirst) + after + (endLast - endFirst) + before == kYear;
  return apart && after >= 7 && before >= 7;
}

ZoneOutlook ExamineZone(const char* tz) {
  ZoneOutlook outlook;
  std::string name = tz == nullptr ? std::string() : std::string(tz);
  if (tz != nullptr && name.empty()) {
    outlook.known = true;  // UTC
    return outlook;
  }
  std::string path;
  if (tz == nullptr) {
    path = "/etc/localtime";
  } else {
    if (name.front() == ':') name.erase(0, 1);
    if (name.empty()) {
      outlook.known = true;
      return outlook;
    }
    if (name.front() == '/') {
      path = name;
    } else {
      const char* dir = std::getenv("TZDIR");
      path = std::string(
                 dir != nullptr && *dir != '\0' ? dir : "/usr/share/zoneinfo") +
             "/" + name;
    }
  }
  if (auto zone = ReadZoneFile(path)) return ExamineZoneFile(*zone);
  if (tz != nullptr && RuleChangesFarApart(name)) outlook.known = true;
  return outlook;
}

}  // namespace feed
