#include "settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "feed/settings_probe.h"

namespace feed {
namespace {

// The number of Unicode code points of a well-formed UTF-8 text.
std::size_t CodePoints(std::string_view text) {
  std::size_t count = 0;
  for (const char c : text) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  }
  return count;
}

TEST(SettingsTest, TheDefaultDescriptionHasThreeParagraphs) {
#ifndef PELMORA_DEFAULT_CHANNEL_DESCRIPTION
  GTEST_SKIP() << "PELMORA_CHANNEL_DESCRIPTION is not the default";
#endif
  constexpr std::string_view kSeparator = "\n\n\t\t";
  std::vector<std::string_view> paragraphs;
  std::string_view rest = ChannelDescription;
  for (std::size_t at; (at = rest.find(kSeparator)) != rest.npos;) {
    paragraphs.push_back(rest.substr(0, at));
    rest.remove_prefix(at + kSeparator.size());
  }
  paragraphs.push_back(rest);

  ASSERT_EQ(paragraphs.size(), 3u) << ChannelDescription;
  EXPECT_EQ(CodePoints(paragraphs[0]), 124u) << paragraphs[0];
  EXPECT_EQ(CodePoints(paragraphs[1]), 89u) << paragraphs[1];
  EXPECT_EQ(CodePoints(paragraphs[2]), 80u) << paragraphs[2];
  for (const std::string_view p : paragraphs) {
    SCOPED_TRACE(p);
    EXPECT_FALSE(p.empty());
    // No other line break or tab, none at either end of a paragraph.
    EXPECT_EQ(p.find_first_of("\n\t\r"), p.npos);
    EXPECT_NE(p.front(), ' ');
    EXPECT_NE(p.back(), ' ');
  }
}

TEST(SettingsTest, TheValuesHaveTheirShape) {
  EXPECT_TRUE(BaseUrl.starts_with("https://") || BaseUrl.starts_with("http://"))
      << BaseUrl;
  EXPECT_FALSE(BaseUrl.ends_with('/')) << BaseUrl;
  EXPECT_EQ(ChannelPath, "/pelmora/");
  EXPECT_NE(ChannelTitle.find('-'), ChannelTitle.npos) << ChannelTitle;
  // Configure lets through only an address with one @ between a non-empty
  // name and domain.
  EXPECT_EQ(std::ranges::count(AuthorEmail, '@'), 1) << AuthorEmail;
  EXPECT_FALSE(AuthorEmail.starts_with('@') || AuthorEmail.ends_with('@'))
      << AuthorEmail;
}

TEST(SettingsTest, AwkwardTextsReachTheLiteralByteForByte) {
  // settings_probe.h comes from a CMake value holding the setting escapes
  // \n \t \r \\, real tabs, line feeds and control characters, quotes,
  // trigraph-like question marks, CMake's own ${...}, @...@ and ; and UTF-8.
  constexpr std::string_view kExpected =
      "a\n\n\t\tb \r \\ \\n \"q\" 'a' ?\?= ?? ; ${NOPE} @PELMORA_BASE_URL@ "
      "x\ty\nz\x01"
      "1\x7f"
      "7 中文";
  EXPECT_EQ(kSettingsProbe, kExpected);
}

}  // namespace
}  // namespace feed
