/*
 * Checks the feed that GenerateRss begins, rendered into memory under a chosen TZ. Generated
 * drives the stream in document order, entries and then End, and returns the text. The channel's
 * pubDate follows the clock, so CutChannelDate takes that line out: the rest can be compared
 * exactly, the date only against a pattern. Each test sets its ScopedTz before generating, because
 * GenerateRss reads the zone as it runs.
 */
#include "driver/channel.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "feed/rss_document.h"
#include "settings.h"
#include "support/scoped_tz.h"

namespace driver {
namespace {

using testing_support::ScopedTz;

std::string Escaped(std::string_view text) {
  std::string out;
  feed::AppendEscapedText(out, text);
  return out;
}

// The document with the channel's pubDate line cut out, and that line.
struct Split {
  std::string rest;
  std::string pubDateLine;
};

// The search text holds a newline and exactly four spaces, so an item's pubDate, indented by six,
// does not match. The newline before the line is cut and the one after it stays, which leaves the
// neighbouring lines joined correctly. With no such line, the document comes back whole and
// pubDateLine is empty.
Split CutChannelDate(const std::string& document) {
  const std::string start = "\n    <pubDate>";
  const std::size_t at = document.find(start);
  if (at == std::string::npos) return {document, ""};
  const std::size_t end = document.find('\n', at + 1);
  return {document.substr(0, at) + document.substr(end),
          document.substr(at + 1, end - at - 1)};
}

// The whole feed that GenerateRss begins, given `entries` one by one.
std::string Generated(const std::vector<feed::FeedEntry>& entries = {}) {
  feed::TextDestination whole;
  auto stream = GenerateRss(whole);
  // The message is evaluated only when the check fails, so error() is not called on a stream that
  // holds a value.
  EXPECT_TRUE(stream.has_value()) << stream.error().message;
  if (!stream) return "";
  for (const feed::FeedEntry& entry : entries) stream->Item(entry);
  stream->End();
  return std::move(whole.text);
}

TEST(GenerateRssTest, ChannelComesFromTheSettingsAndIsDatedNow) {
  const ScopedTz tz("Asia/Shanghai");
  // 1699678468 is 04:54:28 UTC, and the entry's own offset of 28800 seconds shows it as 12:54:28
  // +0800. The second entry has no date and must get no pubDate line.
  const Split split = CutChannelDate(Generated({
      feed::FeedEntry{"第二篇", "https://pelmora.example.org/b/", "B",
                      feed::Time{1699678468, 0, 28800}},
      feed::FeedEntry{"第一篇", "https://pelmora.example.org/a/", "A",
                      std::nullopt},
  }));

  const std::string managingEditor =
      AuthorName.empty()
          ? Escaped(AuthorEmail)
          : Escaped(AuthorEmail) + " (" + Escaped(AuthorName) + ")";
  EXPECT_EQ(split.rest,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<rss version=\"2.0\" "
            "xmlns:content=\"http://purl.org/rss/1.0/modules/content/\">\n"
            "  <channel>\n"
            "    <title>" +
                Escaped(ChannelTitle) +
                "</title>\n"
                "    <link>" +
                Escaped(BaseUrl) +
                "/pelmora/</link>\n"
                "    <description>" +
                Escaped(ChannelDescription) +
                "</description>\n"
                "    <managingEditor>" +
                managingEditor +
                "</managingEditor>\n"
                "    <item>\n"
                "      <title>第二篇</title>\n"
                "      <link>https://pelmora.example.org/b/</link>\n"
                "      <description>B</description>\n"
                "      <pubDate>Sat, 11 Nov 2023 12:54:28 +0800</pubDate>\n"
                "    </item>\n"
                "    <item>\n"
                "      <title>第一篇</title>\n"
                "      <link>https://pelmora.example.org/a/</link>\n"
                "      <description>A</description>\n"
                "    </item>\n"
                "  </channel>\n"
                "</rss>");

  // The current time, shown in the local zone (TZ above).
  const std::regex form(
      "    <pubDate>(Mon|Tue|Wed|Thu|Fri|Sat|Sun), [0-3][0-9] "
      "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [0-9]{4} "
      "[0-2][0-9]:[0-5][0-9]:[0-5][0-9] \\+0800</pubDate>");
  EXPECT_TRUE(std::regex_match(split.pubDateLine, form)) << split.pubDateLine;
}

TEST(GenerateRssTest, TheChannelDateIsInTheLocalZone) {
  struct Case {
    const char* zone;
    const char* pattern;
  };
  // POSIX zone texts count westward, so CST-8 lies east of UTC and gives +0800. New York matches
  // -0500 or -0400, since the season of the run decides.
  const Case cases[] = {
      {"UTC", " \\+0000</pubDate>$"},
      {"", " \\+0000</pubDate>$"},
      {"CST-8", " \\+0800</pubDate>$"},
      {"America/New_York", " -0[45]00</pubDate>$"},
      {"Asia/Kolkata", " \\+0530</pubDate>$"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("TZ=") + c.zone);
    const ScopedTz tz(c.zone);
    const std::string line = CutChannelDate(Generated()).pubDateLine;
    EXPECT_TRUE(std::regex_search(line, std::regex(c.pattern))) << line;
  }
}

TEST(GenerateRssTest, TwoRunsDifferOnlyInTheChannelDate) {
  const ScopedTz tz("UTC");
  const std::string first = Generated();
  const std::string second = Generated();
  EXPECT_EQ(CutChannelDate(first).rest, CutChannelDate(second).rest);
  // An empty line would mean that nothing was cut above.
  EXPECT_FALSE(CutChannelDate(first).pubDateLine.empty());
  EXPECT_EQ(first.find("<item>"), std::string::npos);
}

}  // namespace
}  // namespace driver
