#include "feed/zone_rules.h"

#include <gtest/gtest.h>

namespace feed {
namespace {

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

}  // namespace
}  // namespace feed
