#include "feed/zone_rules.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "feed/item_date.h"
#include "support/scoped_tz.h"
#include "support/scratch_dir.h"

namespace feed {
namespace {

using testing_support::ScopedTz;
using testing_support::ScratchDir;

TEST(RuleChangesFarApartTest, TellsRulesWhoseChangesMayCrowd) {
  const struct {
    const char* rule;
    bool farApart;
  } cases[] = {
      {"CST-8", true},
      {"<+0545>-5:45", true},
      {"EST5EDT,M3.2.0,M11.1.0", true},
      {"IST-1GMT0,M10.5.0,M3.5.0/1", true},
      {"AEST-10AEDT,M10.1.0,M4.1.0/3", true},
      {"<-03>3<-02>,M3.5.0/-2,M10.5.0/-1", true},
      // Summer time on one day, or for hours, or within a week.
      {"STD0DST,J60/0,J61/0", false},
      {"STD0DST,J60/13,J60/18", false},
      {"STD0DST,J60,J65", false},
      {"STD0DST,59,63", false},
      // Close by way of the turn of the year, or of the hours added.
      {"AAA-2BBB-3,J365/23,J1/1", false},
      {"STD0DST,J10/0,J20/-167", false},
      {"AAA-14BBB+10,M3.1.0/-20,M3.2.0/50", false},
      // Daylight saving time without dates of its own, or unreadable.
      {"EST5EDT", false},
      {"EST5EDT,M3.2.0", false},
      {"ES5", false},
      {"", false},
      {"EST5EDT,M13.1.0,M11.1.0", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RuleChangesFarApart(c.rule), c.farApart) << c.rule;
  }
}

TEST(ExamineZoneTest, ReadsZoneFilesAndRules) {
  // Changes of the tz database's zones lie months apart, in the table of a
  // zone file and by the rule that follows it.
  const ZoneOutlook york = ExamineZone("America/New_York");
  EXPECT_TRUE(york.Certain(1699660800));  // 2023-11-11
  EXPECT_TRUE(york.Certain(4102444800));  // 2100-01-01
  EXPECT_TRUE(ExamineZone(":Asia/Shanghai").Certain(1699660800));
  EXPECT_TRUE(ExamineZone("").Certain(0));  // UTC
  EXPECT_TRUE(ExamineZone("EST5EDT,M3.2.0,M11.1.0").Certain(1699660800));
  EXPECT_FALSE(ExamineZone("STD0DST,J60/0,J61/0").Certain(1699660800));
  EXPECT_FALSE(ExamineZone("No/Such_Zone").Certain(1699660800));
}

// A zone file (TZif, version 1) whose local time is STD (UTC) until the
// first of `changes`, then DST (an hour east of UTC) and STD by turns.
std::string ZoneFile(std::initializer_list<std::int32_t> changes) {
  std::string bytes;
  auto put32 = [&](std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) {
      bytes.push_back(static_cast<char>(v >> shift & 0xFF));
    }
  };
  bytes.append("TZif");
  bytes.append(16, '\0');  // version 1, then reserved
  // Counts: UT/local and standard/wall flags, leap seconds, transitions,
  // types, designation bytes.
  const std::size_t counts[] = {0, 0, 0, changes.size(), 2, 8};
  for (const std::size_t count : counts) {
    put32(static_cast<std::uint32_t>(count));
  }
  for (const std::int32_t at : changes) put32(static_cast<std::uint32_t>(at));
  for (std::size_t i = 0; i < changes.size(); ++i) {
    bytes.push_back(static_cast<char>(i % 2 == 0 ? 1 : 0));
  }
  put32(0);  // STD: offset, not summer time, designation at 0
  bytes.append({0, 0});
  put32(3600);  // DST: offset, summer time, designation at 4
  bytes.append({1, 4});
  bytes.append(std::string_view("STD\0DST\0", 8));
  return bytes;
}

// Summer time for two days in March (a stretch to distrust: the cache's
// look at a day before and two days after a day sees STD on both sides of
// it), and for eight days in June (more than a week: trusted).
constexpr std::int32_t kMarchOn = 1677672000;   // 2023-03-01 12:00 UTC
constexpr std::int32_t kMarchOff = 1677844800;  // 2023-03-03 12:00 UTC
constexpr std::int32_t kJuneOn = 1685577600;    // 2023-06-01 00:00 UTC
constexpr std::int32_t kJuneOff = 1686268800;   // 2023-06-09 00:00 UTC

class ZoneFileTest : public testing::Test {
 protected:
  ZoneFileTest() {
    dir_.Write("zone", ZoneFile({kMarchOn, kMarchOff, kJuneOn, kJuneOff}));
  }
  std::string Path() const { return dir_ / "zone"; }

 private:
  ScratchDir dir_;
};

TEST_F(ZoneFileTest, DistrustsChangesUnderAWeekApartAndAWeekAroundThem) {
  const ZoneOutlook outlook = ExamineZone(Path().c_str());
  const struct {
    const char* when;
    std::int64_t seconds;
    bool certain;
  } cases[] = {
      {"2023-02-21, over a week before", 1676937600, true},
      {"2023-02-23, under a week before", 1677110400, false},
      {"2023-03-02, between the March changes", 1677715200, false},
      {"2023-03-09, under a week after", 1678320000, false},
      {"2023-03-11, over a week after", 1678492800, true},
      {"2023-06-05, between changes eight days apart", 1685923200, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outlook.Certain(c.seconds), c.certain) << c.when;
  }
}

TEST_F(ZoneFileTest, ReadsDatesBetweenCloseChangesInTheirOwnOffset) {
  const struct {
    const char* input;
    std::int64_t unixSeconds;
    std::int32_t utcOffset;
  } cases[] = {
      {"2023-03-01 11:00:00", 1677668400, 0},
      {"2023-03-02 12:00:00", 1677754800, 3600},  // a day STD on both sides
      {"2023-03-03 12:00:00", 1677844800, 0},
      {"2023-03-04 00:00:00", 1677888000, 0},
      {"2023-06-05 12:00:00", 1685962800, 3600},
      {"2023-06-10 12:00:00", 1686398400, 0},
  };
  const ScopedTz tz(Path().c_str());
  LocalZoneCache zone;
  for (const bool cached : {false, true, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.input) + (cached ? " (cached)" : ""));
      const auto got =
          cached ? ParseItemDate(c.input, zone) : ParseItemDate(c.input);
      ASSERT_TRUE(got.has_value()) << got.error().message;
      EXPECT_EQ(got->UnixSeconds, c.unixSeconds);
      EXPECT_EQ(got->UtcOffset, c.utcOffset);
    }
  }
}

}  // namespace
}  // namespace feed
